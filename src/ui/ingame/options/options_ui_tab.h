#pragma once
// The "UI" tab of the options panel: the keys of the UI section (corner map, highlighting, item
// pickup, ground-item descriptions, life and mana levels, corpse targeting, chat filters, wheel
// zoom, map transparency), each written at once.

#include "ui/controls/standard/frame.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace Client
{
    class Settings;
}

namespace UI::Controls::Standard
{
    class CheckBox;
    class ComboBox;
    class Slider;
}

namespace UI::Controls::InGame
{
    class OptionsTable;

    class UIOptionsTab : public Standard::Frame
    {
    public:
        bool HasUpdateWork() const override { return FrameUpdateWork<UIOptionsTab>(); }
        explicit UIOptionsTab(Client::Settings& settings);
        ~UIOptionsTab() override;
        UIOptionsTab(const UIOptionsTab&) = delete;
        Element* Clone() const override { return nullptr; }

        void Refresh();
        void RebuildCorpseTargeting();

        // The check box of a row by its caption; null for another caption.
        Standard::CheckBox* GetCheckBox(const std::wstring& caption) const;
        Standard::ComboBox& GetCorpseTargetingBox() const { return *corpseTargeting_; }
        Standard::Slider& GetMapTransparencySlider() const { return *mapTransparency_; }

    private:
        void OnCheckChanged(Element* sender);
        void OnCorpseTargetingChanged(Standard::ComboBox*);
        void OnMapTransparencyChanged(Standard::Slider*);
        void OnSettingChanged(const std::wstring& section, const std::wstring& key);

        Client::Settings& settings_;
        // 0 "mini", 1 "full", 2 "both": what this tab wrote last, never read back from the settings.
        std::int32_t groundDescriptionMode_ = 1;
        std::map<std::wstring, std::int32_t> corpseTexts_;
        std::map<std::int32_t, std::int32_t> corpseValues_;
        std::unique_ptr<OptionsTable> table_;
        std::map<std::wstring, Standard::CheckBox*> checks_;
        // Each check box's getter and setter; null for the ground-description box.
        std::map<Standard::CheckBox*, std::pair<bool (Client::Settings::*)() const, void (Client::Settings::*)(bool)>> accessors_;
        Standard::ComboBox* corpseTargeting_ = nullptr;
        Standard::Slider* mapTransparency_ = nullptr;
    };
}
