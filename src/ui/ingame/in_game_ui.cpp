#include "ui/ingame/in_game_ui.h"

#include "session/instance_session.h"

#include "ui/controls/element.h"
#include "ui/controls/standard/frame.h"

namespace UI::Controls::InGame
{
    InGameUI::InGameUI(Element& root) : root_(root)
    {
        for (Element** frame : {&worldFrame_, &lifeOrbFrame_, &manaOrbFrame_})
        {
            *frame = new Standard::Frame();
            root_.children.Append(*frame);
        }
    }

    InGameUI::~InGameUI()
    {
        Unbind();
        for (Element* frame : {manaOrbFrame_, lifeOrbFrame_, worldFrame_})
            root_.children.Remove(frame);
    }

    void InGameUI::Bind(Sessions::InstanceSession* session, Client::ClientWorld* world, Renderer::Camera* camera)
    {
        if (session_ != nullptr)
            session_->LogoutCountdownStarted.Unsubscribe(this, &InGameUI::OnLogoutCountdown);
        if (session != nullptr)
            session->LogoutCountdownStarted.Subscribe(this, &InGameUI::OnLogoutCountdown);
        session_ = session;
        world_ = world;
        camera_ = camera;
    }

    void InGameUI::Unbind() { Bind(nullptr, nullptr, nullptr); }

    bool InGameUI::IsWorldFrame(const Element* element) const
    {
        return element != nullptr && (element == worldFrame_ || element == lifeOrbFrame_ || element == manaOrbFrame_);
    }
}
