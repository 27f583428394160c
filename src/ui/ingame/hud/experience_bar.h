#pragma once
// The experience bar along the bottom of the screen: the local player's progress from the start of
// the level to the next, in sections, with a tooltip of the level, percentage and totals written
// with the locale's digit grouping.

#include <cstdint>
#include <memory>
#include <string>

#include "ui/controls/standard/frame.h"

namespace Client
{
    class ClientWorld;
}

namespace UI::Controls::Standard
{
    class Label;
}

namespace UI::Controls::InGame
{
    class ExperienceBar : public Standard::Frame
    {
    public:
        bool HasUpdateWork() const override { return FrameUpdateWork<ExperienceBar>(); }
        ExperienceBar();
        ~ExperienceBar() override;

        void SetFillImage(const std::wstring& name);
        void Relayout();
        void SetWorld(Client::ClientWorld* world);
        void OnExperienceChanged(std::uint32_t total);
        // The ICU locale the tooltip's numbers are grouped for; empty for the environment's.
        void SetNumberLocale(const std::string& locale);

        void Draw(const DrawContext& context) override;

        // Progress through the level: 0 at its start; 0 when the level has no width.
        float GetFraction() const;
        std::uint32_t GetLevel() const { return level_; }
        std::uint32_t GetNextThreshold() const { return next_; }
        std::uint32_t GetSectionCount() const { return sections_; }
        float GetSectionWidth() const { return sectionWidth_; }
        float GetLeftMargin() const { return leftMargin_; }
        float GetRightMargin() const { return rightMargin_; }
        std::wstring GetTooltipText() const;

    private:
        void OnScreenResizedEvent(Element*) { Relayout(); }
        void UpdateTooltip();
        std::wstring Group(std::uint64_t value) const;

        std::shared_ptr<Image> fill_, marker_;
        float leftMargin_ = 0.0f, rightMargin_ = 0.0f;
        std::uint32_t start_ = 0, current_ = 0, next_ = 0, level_ = 0;
        std::uint32_t sections_ = 0;
        float sectionWidth_ = 0.0f;
        Client::ClientWorld* world_ = nullptr;
        std::string locale_;
        Standard::Label* tooltip_ = nullptr;
    };
}
