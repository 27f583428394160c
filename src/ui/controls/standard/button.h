#pragma once
// The image button (one image set per press state: stretched, tiled or three pieces, optionally
// turned) and the text button (an image button with a centred rich label named "label").

#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/button_base.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace UI::Controls::Standard
{
    class ImageButton : public ButtonBase
    {
    public:
        enum DrawMode : std::int32_t
        {
            kStretched = 0,
            kTiled = 1,
            kThreeImages = 2,
        };
        enum Orientation : std::int32_t
        {
            kUpright = 0,
            kHalfTurn = 1,
            kThreeQuarterTurn = 2,
            kQuarterTurn = 3,
        };
        struct ImageSet
        {
            std::shared_ptr<Image> left, middle, right;
        };

        static constexpr const wchar_t* kPressSoundPath = L"Audio/Sound Effects/UI/click_02_down.ogg";
        static constexpr const wchar_t* kReleaseSoundPath = L"Audio/Sound Effects/UI/click_02_up.ogg";

        // useGenericImages: the standard button art, and the height of its middle piece.
        explicit ImageButton(bool useGenericImages);
        ImageButton() : ImageButton(true) {}
        ~ImageButton() override = default;
        Element* Clone() const override { return new ImageButton(*this); }
        bool HasUpdateWork() const override { return ButtonUpdateWork<ImageButton>(); }

        std::shared_ptr<Image>& GetImage(std::int32_t state) override;
        void SetImage(std::int32_t state, const std::wstring& name) override;
        void SetDrawMode(std::int32_t mode) override { drawMode = mode; }
        std::int32_t GetDrawMode() const override { return drawMode; }
        void DrawBackground(const DrawContext& context) override;

        // The whole set of a state (0 normal, 1 hover, 2 pressed; others normal).
        ImageSet& GetImageSet(std::int32_t state);

        std::int32_t orientation = kUpright;

    protected:
        ImageButton(const ImageButton& other) = default;

    private:
        std::int32_t drawMode = kStretched;
        ImageSet normal, pressed, hover;
    };

    class Button : public ImageButton, public TextSource, public TextAlignment
    {
    public:
        explicit Button(bool useGenericImages);
        Button() : Button(true) {}
        ~Button() override;
        Element* Clone() const override { return new Button(*this); }
        bool HasUpdateWork() const override { return ButtonUpdateWork<Button>(); }

        TextSource* GetTextSource() override { return this; }
        TextAlignment* GetTextAlignment() override { return this; }
        // The label's text; capitals A to Z are shown in lower case.
        std::wstring GetText() const override { return label ? label->GetText() : std::wstring(); }
        void SetText(const std::wstring& text) override;
        void SetTextAlign(std::int32_t alignment) override
        {
            if (label)
                label->SetTextAlign(alignment);
        }
        std::int32_t GetTextAlign() const override { return label ? label->GetTextAlign() : 0; }

        void SetEnabled(bool enabled) override;
        void OnSizeChanged() override;
        void OnFontChanged() override;
        void ApplyAutoSize(bool width, bool height) override;
        void OnAutoSizeChanged() override;
        // Forgets the label when something takes it out of the button.
        void OnChildRemoved(Element* child) override;

        // The child named "label"; null once it has been taken out.
        AdvancedLabel* GetLabel() const { return label; }

        // Around the label when the button sizes itself.
        FloatRect textMargins;
        std::uint32_t glowColour = 0;

    protected:
        Button(const Button& other);

    private:
        void CentreLabel();
        void OnLabelSizeChanged(Element*) { CentreLabel(); }
        void AttachLabel(AdvancedLabel* child);

        AdvancedLabel* label = nullptr;
    };

    namespace
    {
        [[maybe_unused]] const bool kImageButtonRegistered = ControlFactory::Register<ImageButton>(L"ImageButton");
        [[maybe_unused]] const bool kButtonRegistered = ControlFactory::Register<Button>(L"Button");
    }
}
