#pragma once
// Toggles on the image button's press machine: the check box (box image, check image over it while
// checked; a left click or the space key toggles it) and the radio button (radio images, its own
// event, stricter input). There are no radio groups: owners that want one-of-many clear the others.

#include "ui/controls/standard/button.h"

#include <cstdint>

namespace UI::Controls::Standard
{
    struct BoxRect
    {
        std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    };

    class CheckBox : public ImageButton
    {
    public:
        CheckBox();
        ~CheckBox() override = default;
        Element* Clone() const override { return new CheckBox(*this); }
        bool HasUpdateWork() const override { return ButtonUpdateWork<CheckBox>(); }

        void Draw(const DrawContext& context) override;
        void OnMouseDown(MouseEventArgs& args) override;
        void OnMouseUp(MouseEventArgs& args) override;
        void OnKeyDown(KeyEventArgs& args) override;
        void OnKeyUp(KeyEventArgs& args) override;
        void OnAnchorApplied() override;

        virtual void RaiseCheckedChanged() { CheckedChanged.Raise(this); }
        // Nothing when unchanged; with notify, the release sound and the changed event.
        virtual void SetChecked(bool value, bool notify);
        bool IsChecked() const { return checked; }
        // The box square: only its width and height are used for drawing.
        const BoxRect& GetBoxRect() const { return boxRect; }

        Utility::Event<Element*> CheckedChanged;

    protected:
        CheckBox(const CheckBox& other);
        void SetImages(const std::wstring& box, const std::wstring& check);
        // Press capture and focus as the check box and the radio button take them.
        void BeginPress(MouseEventArgs& args);
        bool checked = false;

    private:
        std::shared_ptr<Image> boxImage;
        std::shared_ptr<Image> checkImage;
        BoxRect boxRect;
    };

    class RadioButton : public CheckBox
    {
    public:
        RadioButton();
        ~RadioButton() override = default;
        Element* Clone() const override { return new RadioButton(*this); }
        bool HasUpdateWork() const override { return ButtonUpdateWork<RadioButton>(); }

        void OnMouseDown(MouseEventArgs& args) override;
        void OnMouseUp(MouseEventArgs& args) override;
        void OnKeyDown(KeyEventArgs& args) override;
        void OnKeyUp(KeyEventArgs& args) override;
        void RaiseCheckedChanged() override { RadioChanged.Raise(this); }
        // Stores the value and raises the event even when it did not change.
        virtual void SetCheckedAndNotify(bool value);

        Utility::Event<Element*> RadioChanged;

    protected:
        RadioButton(const RadioButton& other);
    };

    namespace
    {
        [[maybe_unused]] const bool kCheckBoxRegistered = ControlFactory::Register<CheckBox>(L"CheckBox");
        [[maybe_unused]] const bool kRadioButtonRegistered = ControlFactory::Register<RadioButton>(L"RadioButton");
    }
}
