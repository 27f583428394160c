#pragma once
// A titled section of the social pages that folds away: a title bar with an expand/collapse button
// and, below it, a stack of the section's rows. The pages count the rows to title the section;
// folding only hides them, so the counts hold while it is folded.

#include <string>

#include "ui/controls/standard/frame.h"

namespace UI::Controls::Layout
{
    class LayoutFrame;
}

namespace UI::Controls::Standard
{
    class AdvancedLabel;
    class CollapsableFrame;
    class ImageButton;
}

namespace UI::Controls::InGame
{
    class SocialCategory : public Standard::Frame
    {
    public:
        bool HasUpdateWork() const override { return FrameUpdateWork<SocialCategory>(); }
        SocialCategory();
        SocialCategory(const SocialCategory&) = delete;
        ~SocialCategory() override;
        Element* Clone() const override { return nullptr; }

        void SetTitle(const std::wstring& text);
        std::wstring GetTitle() const;
        // The rows, stacked top to bottom.
        Layout::LayoutFrame& GetContent() const { return *content_; }
        bool IsCollapsed() const;
        Standard::ImageButton& GetToggleButton() const { return *toggle_; }

    private:
        void OnToggle(Element*);
        void SetToggleImages();

        Standard::Frame* header_ = nullptr;
        Standard::ImageButton* toggle_ = nullptr;
        Standard::Frame* titleBar_ = nullptr;
        Standard::AdvancedLabel* title_ = nullptr;
        Standard::CollapsableFrame* body_ = nullptr;
        Layout::LayoutFrame* content_ = nullptr;
    };

    // The social pages' scrolling arrangement, added to the page: a frame spanning it with the
    // vertical bar always shown and no horizontal scrolling, holding a stack that sizes itself to
    // its rows. Returns the stack.
    Layout::LayoutFrame& AddScrollingStack(Standard::Frame& page);
}
