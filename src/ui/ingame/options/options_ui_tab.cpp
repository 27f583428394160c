/*
 * Builds the tab of interface options from tables of check-box rows, with a slider and a combo box
 * placed between them, and keeps them in step with Client::Settings. Two maps tie the boxes to
 * their rows: one finds a box by caption, the other finds the getter and setter by box. User
 * changes go through the handlers into the settings, and SettingChanged brings changes back
 * through Refresh or RebuildCorpseTargeting. The constructor reads no settings and leaves the
 * combo box empty, so Refresh must run before the tab shows real values.
 */
#include "ui/ingame/options/options_ui_tab.h"

#include "settings/client_settings.h"
#include "ui/controls/standard/check_box.h"
#include "ui/controls/standard/combo_box.h"
#include "ui/controls/standard/slider.h"
#include "ui/ingame/options/options_table.h"

#include <algorithm>
#include <cmath>

namespace UI::Controls::InGame
{
    namespace
    {
        // The check-box rows: caption, tooltip (may be empty), getter, setter.
        struct UiCheckRow
        {
            // Also the key of the box in checks_, so it must be unique across the three tables; a
            // second row of the same name would replace the first there, and the destructor would
            // miss its subscription.
            const wchar_t* caption;
            const wchar_t* tooltip;
            // Null makes Refresh pass over the row, and a null setter makes OnCheckChanged do so;
            // such a row needs its own handling in both.
            bool (Client::Settings::*get)() const;
            void (Client::Settings::*set)(bool);
        };
        // The tables are split where the map slider and the corpse combo box go, and their order
        // is the order of the rows on screen.
        const UiCheckRow kUiChecksBeforeMap[] = {
            {L"Show Corner Map", L"Show a small map in the top-right corner of the screen.", &Client::Settings::GetShowCornerMap,
             &Client::Settings::SetShowCornerMap},
            {L"Auto-Center Map", L"Pressing the Open / Close Map key when the map is off center will re-center it, rather than close it.",
             &Client::Settings::GetAutoRecenterMap, &Client::Settings::SetAutoRecenterMap},
        };
        const UiCheckRow kUiChecksAfterMap[] = {
            {L"Always Highlight", L"Items and objects such as chests and waypoints will always be highlighted.",
             &Client::Settings::GetAlwaysHighlight, &Client::Settings::SetAlwaysHighlight},
            {L"Always Show Sockets", L"", &Client::Settings::GetAlwaysShowSockets, &Client::Settings::SetAlwaysShowSockets},
            {L"Key Pickup", L"Items can only be picked up while the item highlight key is down.", &Client::Settings::GetKeyPickup,
             &Client::Settings::SetKeyPickup},
            {L"Auto-equip", L"Automatically equip items you pick up while the inventory panel is closed.", &Client::Settings::GetAutoEquip,
             &Client::Settings::SetAutoEquip},
            // Written through the ground-description mode, not a plain setter.
            {L"Show Full Descriptions", L"When highlighting an item on the ground, its full description will be shown, rather than just its name.",
             nullptr, nullptr},
            {L"Show Life/Mana Levels", L"Life and mana levels will show above the life and mana orbs at all times.",
             &Client::Settings::GetShowLifeLevels, &Client::Settings::SetShowLifeLevels},
        };
        const UiCheckRow kUiChecksAfterCorpse[] = {
            {L"Hide global chat", L"", &Client::Settings::GetHideGlobalChat, &Client::Settings::SetHideGlobalChat},
            {L"Hide trade chat", L"", &Client::Settings::GetHideTradeChat, &Client::Settings::SetHideTradeChat},
            {L"Mouse wheel zoom", L"Enables the ability to zoom in and out using the mouse scroll wheel.", &Client::Settings::GetMouseWheelZoom,
             &Client::Settings::SetMouseWheelZoom},
        };
        // Must equal the row's caption exactly: Refresh uses the box found by this text without a
        // null check.
        constexpr const wchar_t* kFullDescriptions = L"Show Full Descriptions";
        constexpr int kCorpseTargetingAction = 15;
    }

    UIOptionsTab::UIOptionsTab(Client::Settings& settings) : settings_(settings)
    {
        table_ = std::make_unique<OptionsTable>(*this);
        const float side = OptionsButtonHeight();
        // A generic lambda, because the three arrays differ in length and each is passed as its
        // own array type.
        auto addChecks = [&](const auto& rows) {
            for (const UiCheckRow& row : rows)
            {
                auto* box = new Standard::CheckBox();
                // Compared as a wstring, since comparing two const wchar_t pointers would compare
                // addresses. With the fallback height of 58 this box is 427 by 58 and the others
                // are 58 by 58.
                const bool wide = std::wstring(row.caption) == L"Show Corner Map";
                box->SetSizeXY(wide ? OptionsTable::kControlWidth : side, side);
                if (*row.tooltip != 0)
                    OptionsTable::AttachTooltip(*box, row.tooltip);
                table_->AddRow(row.caption, box);
                checks_[row.caption] = box;
                // Keyed by the box itself, so OnCheckChanged gets from its sender to the setter
                // without knowing the caption.
                accessors_[box] = {row.get, row.set};
                box->CheckedChanged.Subscribe(this, &UIOptionsTab::OnCheckChanged);
            }
        };
        addChecks(kUiChecksBeforeMap);
        mapTransparency_ = new Standard::Slider();
        mapTransparency_->SetSizeXY(OptionsTable::kControlWidth, side);
        mapTransparency_->SetRange(20, 100);
        // A placeholder until Refresh; it is set before the handler is subscribed, so it does not
        // reach the settings.
        mapTransparency_->SetValue(25, false);
        table_->AddRow(L"Map Transparency", mapTransparency_);
        addChecks(kUiChecksAfterMap);
        corpseTargeting_ = new Standard::ComboBox();
        corpseTargeting_->SetSizeXY(OptionsTable::kControlWidth, side);
        corpseTargeting_->SetDropHeight(244);
        table_->AddRow(L"Corpse Targeting", corpseTargeting_);
        addChecks(kUiChecksAfterCorpse);

        mapTransparency_->ValueChanged.Subscribe(this, &UIOptionsTab::OnMapTransparencyChanged);
        corpseTargeting_->SelectionChanged.Subscribe(this, &UIOptionsTab::OnCorpseTargetingChanged);
        settings_.SettingChanged.Subscribe(this, &UIOptionsTab::OnSettingChanged);
    }

    UIOptionsTab::~UIOptionsTab()
    {
        // The settings object can outlive the tab, so no handler may stay registered with it.
        settings_.SettingChanged.Unsubscribe(this, &UIOptionsTab::OnSettingChanged);
        for (auto& [caption, box] : checks_)
            box->CheckedChanged.Unsubscribe(this, &UIOptionsTab::OnCheckChanged);
        mapTransparency_->ValueChanged.Unsubscribe(this, &UIOptionsTab::OnMapTransparencyChanged);
        corpseTargeting_->SelectionChanged.Unsubscribe(this, &UIOptionsTab::OnCorpseTargetingChanged);
    }

    Standard::CheckBox* UIOptionsTab::GetCheckBox(const std::wstring& caption) const
    {
        const auto found = checks_.find(caption);
        return found != checks_.end() ? found->second : nullptr;
    }

    void UIOptionsTab::OnCheckChanged(Element* sender)
    {
        // The cast holds because this handler is subscribed to check boxes alone.
        auto* box = static_cast<Standard::CheckBox*>(sender);
        if (box == GetCheckBox(kFullDescriptions))
        {
            // Clearing the box gives 0. Ticking it keeps a mode of 1 and otherwise gives 2, so
            // from the initial 1 a first tick writes 1, while clearing and ticking again writes 0
            // and then 2.
            if (!box->IsChecked())
                groundDescriptionMode_ = 0;
            else if (groundDescriptionMode_ != 1)
                groundDescriptionMode_ = 2;
            settings_.SetGroundItemDescriptions(groundDescriptionMode_);
            return;
        }
        const auto found = accessors_.find(box);
        if (found != accessors_.end() && found->second.second != nullptr)
            (settings_.*(found->second.second))(box->IsChecked());
    }

    // The slider's 20 to 100 is stored as about 0.2 to 1, rounded so that Refresh finds the same
    // position again.
    void UIOptionsTab::OnMapTransparencyChanged(Standard::Slider* slider) { settings_.SetMinimapAlpha(PercentToFraction(slider->GetValue())); }

    void UIOptionsTab::OnCorpseTargetingChanged(Standard::ComboBox* box)
    {
        // The selected index is translated through the map filled by RebuildCorpseTargeting; an
        // index not in it, such as when nothing is selected, stores 0, the value of "Always
        // Enabled".
        const auto found = corpseValues_.find(box->selected);
        settings_.SetCorpseTargeting(found != corpseValues_.end() ? found->second : 0);
    }

    void UIOptionsTab::Refresh()
    {
        for (const auto& [box, access] : accessors_)
            if (access.first != nullptr)
                box->SetChecked((settings_.*(access.first))(), false);
        // An alpha outside the slider's range is shown at the nearest end, so 0.1 appears as 20;
        // the stored setting is not altered here.
        const std::int32_t value = FractionToPercent(settings_.GetMinimapAlpha(), 20, 100);
        if (value != mapTransparency_->GetValue())
            mapTransparency_->SetValue(value, false);
        const std::int32_t descriptions = settings_.GetGroundItemDescriptions();
        // Modes 1 and 2 both show as ticked, so the box alone cannot tell them apart.
        GetCheckBox(kFullDescriptions)->SetChecked(descriptions == 1 || descriptions == 2, false);
        RebuildCorpseTargeting();
    }

    void UIOptionsTab::RebuildCorpseTargeting()
    {
        std::wstring keyName;
        // When no key name is found the name is emptied, and the second entry reads "When key held
        // ()".
        if (!settings_.GetActionKeyName(kCorpseTargetingAction, keyName))
            keyName.clear();
        // The list is rebuilt from nothing because the key's name is part of an entry's text. Both
        // maps hold indices into this list, so they are cleared and refilled along with it.
        corpseTargeting_->ClearItems();
        corpseTexts_.clear();
        corpseValues_.clear();
        const std::int32_t always = corpseTargeting_->AddItem(L"Always Enabled", 0);
        // One map leads from the settings text to the index, for restoring the selection; the
        // other leads from the index to the number that is stored when the user picks an entry.
        corpseTexts_[L"always"] = always;
        corpseValues_[always] = 0;
        const std::int32_t key = corpseTargeting_->AddItem(L"When key held (" + keyName + L")", 1);
        corpseTexts_[L"key"] = key;
        corpseValues_[key] = 1;
        const auto found = corpseTexts_.find(settings_.GetCorpseTargetingText());
        // Selected last, when both maps are complete, so a SelectionChanged raised from here would
        // find its value. A text other than "always" or "key" selects nothing here.
        if (found != corpseTexts_.end())
            corpseTargeting_->SetSelectedIndex(found->second);
    }

    void UIOptionsTab::OnSettingChanged(const std::wstring& section, const std::wstring& key)
    {
        if (section == L"UI")
            Refresh();
        else if (section == L"ACTION_KEYS" && key == L"enable_corpse_targeting")
            RebuildCorpseTargeting();
    }
}
