/*
 * Turns each vote state from the session into a freshly built set of labels and buttons, and sends
 * the player's answer back. OnVoteState stores the type, the closed flag and the voters, and
 * Rebuild lays the window out from those stored values, which lets a screen resize repeat the
 * layout without a new message. Each rebuild discards the old children first, so the element
 * pointers are valid only until the next one. A null question_ after a rebuild means that nothing
 * could be laid out.
 */
#include "ui/ingame/dialogs/vote_window.h"

#include <exception>

#include "data/monster_world_tables.h"
#include "game/components/player.h"
#include "game/game_object.h"
#include "session/instance_session.h"
#include "client_world/client_world.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/picture.h"
#include "ui/image_library.h"
#include "ui/ingame/common/hud_support.h"
#include "utility/log.h"
#include "utility/string_conversion.h"

namespace UI::Controls::InGame
{
    namespace
    {
        constexpr float kMargin = 8.0f;
        constexpr float kQuestionWidth = 881.0f;
        // The first button spans 17 to 272 and the second 623 to 878 inside the button frame.
        constexpr float kButtonWidth = 255.0f;
        constexpr float kSecondButtonX = 623.0f;
    }

    VoteWindow::VoteWindow()
    {
        SetPropagateProperties(false);
        // The width is fixed at 900 and the height follows the content, which varies with the
        // question and the number of voters.
        SetAutoSize(false, true);
        mouseEnabled = true;
        SetBackgroundColour(StyleColour(L"$globalBackgroundColour"));
        SetWidth(900.0f);
    }

    VoteWindow::~VoteWindow()
    {
        // Ends the session's subscription first, so no vote state can reach a window being
        // destroyed; ForgetLayout then releases the button handlers.
        SetSession(nullptr);
        ForgetLayout();
    }

    void VoteWindow::SetSession(Sessions::InstanceSession* session)
    {
        SetVisible(false);
        if (session_ != nullptr)
            session_->VoteStateReceived.Unsubscribe(this, &VoteWindow::OnVoteState);
        session_ = session;
        if (session_ != nullptr)
            session_->VoteStateReceived.Subscribe(this, &VoteWindow::OnVoteState);
    }

    void VoteWindow::OnVoteState(const Sessions::Server::VoteState& state)
    {
        voteType_ = state.Get<0>();
        closed_ = state.Get<1>();
        // A state carries the full voter list, so the stored one is replaced rather than merged.
        voters_.clear();
        for (const auto& voter : state.Get<2>().items)
            voters_.push_back({std::get<0>(voter.values), std::get<1>(voter.values)});
        // Returns without a rebuild: the old layout stays behind the hidden window until the next
        // rebuild clears it.
        if (voteType_ == 0)
        {
            SetVisible(false);
            return;
        }
        Rebuild();
        // A vote the tables do not know laid nothing out: there is nothing to show.
        SetVisible(question_ != nullptr);
    }

    void VoteWindow::OnScreenResized(FloatSize size)
    {
        Frame::OnScreenResized(size);
        // Before the first vote the type is 0, so this leaves the window empty.
        Rebuild();
    }

    void VoteWindow::ForgetLayout()
    {
        // The handlers are removed through the button pointers, so this has to run while the
        // buttons still exist.
        if (yesButton_ != nullptr)
            yesButton_->Click.Unsubscribe(this, &VoteWindow::OnAnswerClicked);
        if (noButton_ != nullptr)
            noButton_->Click.Unsubscribe(this, &VoteWindow::OnAnswerClicked);
        yesButton_ = noButton_ = nullptr;
        question_ = nullptr;
        voterLabels_.clear();
    }

    void VoteWindow::Rebuild()
    {
        if (session_ == nullptr)
            return;
        Game::GameObject* local = session_->GetWorld().GetLocalPlayer();
        const auto* player = local != nullptr ? local->GetComponent<Game::Components::Player>("Player") : nullptr;
        // Must precede the clear, which takes the buttons out of the window. It also nulls
        // question_, so every early return below reports that nothing was laid out.
        ForgetLayout();
        children.Clear();
        if (voteType_ == 0)
            return;
        try
        {
            // The tables are taken with the first vote, so that a screen without votes needs none.
            if (!voteTypes_)
                Data::GetVoteTypeTable(voteTypes_);
            // Each handle is tested on its own, so a later rebuild fetches only the tables still
            // missing.
            if (!voteStates_)
                Data::GetVoteStateTable(voteStates_);
            if (!rewards_)
                Data::GetQuestStaticRewardsTable(rewards_);
        }
        catch (const std::exception& error)
        {
            LOG_WARN(L"The vote tables cannot be read: " << Utility::ToWideString(error.what()));
            return;
        }
        // Vote types count from 1: with 4 rows, type 4 reads row 3 and type 5 is refused. Type 0
        // has already returned, so the subtraction below cannot wrap.
        if (voteType_ > voteTypes_->RowCount())
        {
            LOG_WARN(L"Vote type " << voteType_ << L" is past the vote table; the vote is not shown");
            return;
        }
        const Data::VoteType_Row& vote = (*voteTypes_)[voteType_ - 1];
        const FontDescriptor font = StyleFont(L"$fontName", L"$globalFontSizeNormal");

        auto* separator = new Standard::Picture();
        children.Append(separator);
        separator->SetImage(ImageLibrary::Get().Find(L"Art/2DArt/UIImages/Separator"), true);
        separator->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        question_ = new Standard::AdvancedLabel();
        children.Append(question_);
        question_->SetFont(font);
        question_->SetAutoSize(false, true);
        question_->SetWidth(kQuestionWidth);
        const Data::WorldAreas_Row* area = session_->GetWorld().GetAreaRow().Get<Data::WorldAreas_Row>();
        // Without an area row the text is built with an empty difficulty reference.
        question_->SetText(Data::VoteText(rewards_, vote, area != nullptr ? area->GetDifficulty() : Data::RowReference()));
        question_->SetPosition(kMargin, kMargin);
        question_->SetForegroundColour(StyleColour(L"$globalTextColour"));
        // Placed only now because it depends on the height of the finished question: 40 high puts
        // the separator at 56, and a separator 4 high starts the voters at 68.
        separator->SetY(question_->GetPosition().y + question_->GetHeight() + kMargin);
        float y = separator->GetPosition().y + separator->GetHeight() + kMargin;

        const std::uint32_t labelColour = StyleColour(L"$globalLabelTextColour");
        for (const Voter& voter : voters_)
        {
            std::wstring choice;
            // Choices also count from 1. A choice of 0 or one past the table keeps the voter's
            // line but leaves the choice blank.
            if (voter.choice >= 1 && voter.choice <= voteStates_->RowCount())
                choice = std::wstring((*voteStates_)[voter.choice - 1].Text());
            else
                LOG_WARN(L"Vote choice " << voter.choice << L" is past the vote states; shown empty");
            // Exactly the local character's name (case and all) is the player's own line.
            const std::uint32_t colour = player != nullptr && voter.name == player->GetName() ? kOwnLineColour : labelColour;
            auto* name = new Standard::AdvancedLabel();
            children.Append(name);
            name->SetFont(font);
            name->SetText(voter.name);
            name->SetPosition(kMargin, y);
            name->SetForegroundColour(colour);
            auto* chosen = new Standard::AdvancedLabel();
            children.Append(chosen);
            chosen->SetFont(font);
            chosen->SetText(choice);
            chosen->SetY(y);
            chosen->SetForegroundColour(colour);
            chosen->SetHorizontalAnchor(kAnchorInsideRight, kMargin);
            voterLabels_.emplace_back(name, chosen);
            // Rows advance by the name's height alone: two names 20 high starting at 68 end at
            // 108, which puts the button frame at 116.
            y += name->GetHeight();
        }

        auto* buttons = new Standard::Frame();
        children.Append(buttons);
        buttons->SetPropagateProperties(false);
        const std::shared_ptr<Image> frameImage = ImageLibrary::Get().Find(L"Art/2DArt/UIImages/ButtonFrame");
        buttons->SetBackground(frameImage);
        buttons->SetSizeXY(ImageWidth(frameImage), ImageHeight(frameImage));
        buttons->SetY(y + kMargin);
        yesButton_ = new Standard::Button();
        buttons->children.Append(yesButton_);
        yesButton_->SetFont(font);
        yesButton_->SetSizeXY(kButtonWidth, StyleNumber(L"$buttonHeight"));
        yesButton_->SetText(std::wstring(vote.FirstButton()));
        yesButton_->SetEnabled(closed_ == 0);
        yesButton_->SetPosition(17.0f, 11.0f);
        yesButton_->Click.Subscribe(this, &VoteWindow::OnAnswerClicked);
        // Only the text, enabled state, x and handler are set on the copy; its font, size and y
        // rest on what Clone carries over.
        noButton_ = static_cast<Standard::Button*>(yesButton_->Clone());
        buttons->children.Append(noButton_);
        noButton_->SetText(std::wstring(vote.SecondButton()));
        noButton_->SetEnabled(closed_ == 0);
        noButton_->SetX(kSecondButtonX);
        noButton_->Click.Subscribe(this, &VoteWindow::OnAnswerClicked);
        // Comes last, once every child has its place, so the height covers them all.
        UpdateAutoSize();
    }

    void VoteWindow::OnAnswerClicked(Element* button)
    {
        if (session_ == nullptr || button == nullptr || !button->IsEnabled())
            return;
        // Sends 1 for the first button and 0 for the second. Nothing changes locally: the player's
        // line is redrawn when the next vote state arrives.
        if (button == yesButton_)
            session_->SendVote(1);
        else if (button == noButton_)
            session_->SendVote(0);
    }
}
