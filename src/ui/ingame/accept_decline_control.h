#pragma once
// Stand-in for the accept/decline pair of the social panels until they are built: two captioned
// buttons side by side, each raising its own event. The terms-of-use frame enables, disables and
// attaches tooltips to the buttons.

#include <string>

#include "ui/controls/standard/button.h"
#include "ui/controls/standard/frame.h"
#include "utility/event.h"

namespace UI::Controls::InGame
{
    class AcceptDeclineControl : public Standard::Frame
    {
    public:
        static constexpr float kButtonWidth = 300.0f;
        static constexpr float kButtonHeight = 60.0f;
        static constexpr float kGap = 40.0f;

        AcceptDeclineControl(const std::wstring& acceptCaption, const std::wstring& declineCaption);
        AcceptDeclineControl(const AcceptDeclineControl&) = delete;
        ~AcceptDeclineControl() override;
        Element* Clone() const override { return nullptr; }

        Standard::Button* GetAcceptButton() const { return accept_; }
        Standard::Button* GetDeclineButton() const { return decline_; }

        Utility::Event<> AcceptEvent;
        Utility::Event<> DeclineEvent;

    private:
        void OnClicked(Element* sender);

        Standard::Button* accept_ = nullptr;
        Standard::Button* decline_ = nullptr;
    };
}
