#pragma once
// The base of the in-game side and full-screen panels: the panel chrome (the height the layout
// leaves above the HUD for a side panel, the reference height for a full-screen one; a width of 986
// units against the left or right screen edge, or the whole reference screen; an ornate border, a
// tiled filler, a title bar with icon and a title shrunk to fit, decorations, a close button) and a
// content frame inside it for the panel's own controls. Panels start hidden; the close button
// raises the close event, on which the owner hides the panel.

#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/frame.h"
#include "utility/event.h"

#include <cstdint>
#include <memory>
#include <string>

namespace UI::Controls::InGame
{
    class InGamePanel : public Standard::Frame
    {
    public:
        enum Kind : std::int32_t
        {
            kLeftSide = 0,
            kRightSide = 1,
            kFullScreen = 2,
        };
        static constexpr float kSideWidth = 986.0f;
        static constexpr float kTitleWidth = 242.0f;
        static constexpr std::uint16_t kTitleMinimumSize = 10;

        InGamePanel(std::int32_t kind, const std::wstring& title, const std::wstring& iconImageName, bool plain, bool hasCloseButton,
                    const std::wstring& upperImageName, const std::wstring& bottomImageName);
        ~InGamePanel() override;
        InGamePanel(const InGamePanel&) = delete;

        void DrawBackground(const DrawContext& context) override;
        void DrawOverlay(const DrawContext& context) override;
        // Raises the close event with the panel (the sender is not used).
        virtual void Close(Element* sender);

        std::int32_t GetKind() const { return kind; }
        Standard::Frame* GetContentFrame() const { return contentFrame; }
        Standard::AdvancedLabel* GetTitleLabel() const { return titleLabel; }
        Standard::ImageButton* GetCloseButton() const { return closeButton; }

        Utility::Event<Element*> CloseEvent;

    private:
        // The border's edge thicknesses, 0 without a border.
        float BorderLeft() const;
        float BorderTop() const;
        float BorderRight() const;
        float BorderBottom() const;

        std::int32_t kind;
        std::shared_ptr<Image> iconImage;
        std::shared_ptr<Image> titleBarImage;
        std::shared_ptr<Image> titleBarOverhangImage;
        std::shared_ptr<Image> upperImage;
        std::shared_ptr<Image> bottomImage;
        Standard::Frame* contentFrame = nullptr;
        Standard::AdvancedLabel* titleLabel = nullptr;
        Standard::ImageButton* closeButton = nullptr;
    };
}
