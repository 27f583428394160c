#pragma once
// A small busy indicator: the "Art/2DArt/UIImages/Loading" picture turning about its centre for as
// long as the spinner is visible. The angle follows the UI root's clock, not the time the spinner
// has been shown, so every spinner on screen turns in step and one shown again jumps to the
// clock's angle. It has no text, takes no input and raises no events.

#include "ui/controls/standard/frame.h"
#include "ui/controls/standard/picture.h"

namespace UI::Controls::InGame
{
    class LoadingSpinner : public Standard::Frame
    {
    public:
        static constexpr const wchar_t* kImage = L"Art/2DArt/UIImages/Loading";
        // Radians per second of clock: one and a half turns.
        static constexpr float kRadiansPerSecond = 9.424778f;

        LoadingSpinner();
        Element* Clone() const override { return new LoadingSpinner(*this); }
        void Update(float totalTime, float elapsed) override;

        Standard::Picture* GetPicture() const { return picture_; }

    protected:
        LoadingSpinner(const LoadingSpinner& other);

    private:
        Standard::Picture* picture_ = nullptr;
    };
}
