#pragma once
// A frame that behaves as a button without drawing anything of its own: pointer hover and press
// (0 normal, 1 hover, 2 pressed) with the mouse captured while pressed, a click event, clicks that
// repeat while held, a brightness pulse, press and release sounds, and Enter as a click.

#include "ui/controls/property_interfaces.h"
#include "ui/controls/standard/click_sounds.h"
#include "ui/controls/standard/frame.h"
#include "utility/event.h"

#include <cstdint>
#include <memory>
#include <type_traits>

namespace UI::Controls::Standard
{
    class ButtonBase : public Frame, public ButtonImages
    {
    public:
        enum State : std::int32_t
        {
            kNormal = 0,
            kHover = 1,
            kPressed = 2,
        };
        // Repeating starts this long after the press.
        static constexpr float kRepeatDelay = 0.45f;

        ButtonBase();
        ~ButtonBase() override;
        Element* Clone() const override { return new ButtonBase(*this); }

        ButtonImages* GetButtonImages() override { return this; }
        // The base has no images: every state gives the empty image, setting does nothing.
        std::shared_ptr<Image>& GetImage(std::int32_t state) override;
        void SetImage(std::int32_t, const std::wstring&) override {}
        void SetDrawMode(std::int32_t) override {}
        std::int32_t GetDrawMode() const override { return 0; }

        virtual void OnStateChanged() {}
        virtual void OnClick() { Click.Raise(this); }

        void Update(float time, float elapsed) override;
        bool HasUpdateWork() const override { return ButtonUpdateWork<ButtonBase>(); }
        void OnMouseDown(MouseEventArgs& args) override;
        void OnMouseUp(MouseEventArgs& args) override;
        void OnMouseMove(MouseEventArgs& args) override;
        void OnMouseLeave(MouseEventArgs& args) override;
        void OnKeyDown(KeyEventArgs& args) override;
        void OnKeyUp(KeyEventArgs& args) override;
        void OnEnabledChanged() override;
        void OnVisibilityChanged() override;
        void OnMouseCaptureLost() override { ResetPress(); }

        std::int32_t GetState() const { return state; }
        bool IsRepeating() const { return repeating; }

        // Raised with the button on every click.
        Utility::Event<Element*> Click;

        // Brightness pulsing with the root's clock.
        void SetPulse(bool on);
        bool IsPulsing() const { return pulse; }

        bool repeatEnabled = false;
        float repeatInterval = 0.3f;
        std::shared_ptr<ClickSound> pressSound;
        std::shared_ptr<ClickSound> releaseSound;

    protected:
        ButtonBase(const ButtonBase& other);
        void SetState(std::int32_t value);
        // HasUpdateWork of a class whose update is this one's: at rest unless pressed, repeating,
        // pulsing or laying out.
        template <typename Self>
        bool ButtonUpdateWork() const
        {
            static_assert(std::is_same_v<decltype(&Self::Update), decltype(&ButtonBase::Update)>, "the class updates more than its button does");
            return !IsOneOf<Self>() || LayoutPending() || state == kPressed || repeating || pulse;
        }
        // Back to normal with no press under way (no state notification).
        void ResetPress();
        static void PlaySound(const std::shared_ptr<ClickSound>& sound);

    private:
        std::int32_t state = kNormal;
        bool pulse = false;
        bool repeating = false;
        float repeatStart = 0.0f;
        float nextRepeat = 0.0f;
    };
}
