#pragma once
// A yes-or-no answer: two buttons on a framed background, each raising its own event. The owner
// decides what an answer means; disabling the control disables both buttons.

#include <memory>
#include <string>

#include "ui/controls/standard/button.h"
#include "ui/controls/standard/frame.h"
#include "utility/event.h"

namespace UI
{
    class Image;
}

namespace UI::Controls::InGame
{
    class AcceptDeclineControl : public Standard::Frame
    {
    public:
        bool HasUpdateWork() const override { return FrameUpdateWork<AcceptDeclineControl>(); }
        static constexpr const wchar_t* kBackgroundImage = L"Art/2DArt/UIImages/Social/ButtonFrame";
        static constexpr float kButtonWidth = 261.0f;
        static constexpr float kAcceptX = 10.0f, kDeclineX = 313.0f, kButtonY = 4.0f;

        // An empty caption reads "Accept" or "Decline".
        AcceptDeclineControl(const std::wstring& acceptCaption, const std::wstring& declineCaption);
        AcceptDeclineControl(const AcceptDeclineControl&) = delete;
        ~AcceptDeclineControl() override;
        // Not cloned: a copy's buttons would raise the original's events.
        Element* Clone() const override { return nullptr; }

        void Draw(const DrawContext& context) override;
        void OnEnabledChanged() override;

        Standard::Button* GetAcceptButton() const { return accept_; }
        Standard::Button* GetDeclineButton() const { return decline_; }

        Utility::Event<> Accepted;
        Utility::Event<> Declined;

    private:
        void OnClicked(Element* sender);

        std::shared_ptr<Image> background_;
        Standard::Button* accept_ = nullptr;
        Standard::Button* decline_ = nullptr;
    };
}
