#pragma once
// STAND-IN for the loading spinner of the in-game windows, which is not built yet; the in-game
// windows issue replaces this file. It shows the "Art/2DArt/UIImages/Loading" picture and turns it
// while it is visible. Kept in the header so that the library's sources stay as they are.

#include <cmath>
#include <numbers>

#include "ui/controls/standard/picture.h"

namespace UI::Controls::InGame
{
    class LoadingSpinner : public Standard::Picture
    {
    public:
        static constexpr const wchar_t* kImage = L"Art/2DArt/UIImages/Loading";
        static constexpr float kTurnsPerSecond = 1.0f;

        LoadingSpinner() { SetSource(kImage, true); }
        Element* Clone() const override { return new LoadingSpinner(*this); }
        void Update(float totalTime, float elapsed) override
        {
            Picture::Update(totalTime, elapsed);
            if (!IsVisible())
                return;
            const float turn = 2.0f * std::numbers::pi_v<float>;
            SetRotation(std::fmod(GetRotation() + elapsed * kTurnsPerSecond * turn, turn));
        }

    protected:
        LoadingSpinner(const LoadingSpinner& other) = default;
    };
}
