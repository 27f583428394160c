#pragma once
// The vote window: a vote the server runs among players (message 81), with the question and its
// reward, each voter's choice so far and two answer buttons (message 80). Each vote state lays the
// window out afresh; a closed vote shows the buttons disabled; vote type 0 hides the window.

#include <cstdint>
#include <string>
#include <vector>

#include "data/quest_tables.h"
#include "session/instance_messages.h"
#include "ui/controls/standard/frame.h"

namespace Sessions
{
    class InstanceSession;
}

namespace UI::Controls::Standard
{
    class AdvancedLabel;
    class Button;
}

namespace UI::Controls::InGame
{
    class VoteWindow : public Standard::Frame
    {
    public:
        bool HasUpdateWork() const override { return FrameUpdateWork<VoteWindow>(); }
        // The colour of the local player's own line.
        static constexpr std::uint32_t kOwnLineColour = 0xFF9FFBFBu;

        struct Voter
        {
            std::wstring name;
            std::uint32_t choice = 0;
        };

        VoteWindow();
        ~VoteWindow() override;
        VoteWindow(const VoteWindow&) = delete;
        Element* Clone() const override { return nullptr; }

        // Hides the window and follows the new session's votes.
        void SetSession(Sessions::InstanceSession* session);
        Sessions::InstanceSession* GetSession() const { return session_; }
        void OnVoteState(const Sessions::Server::VoteState& state);
        void Rebuild();
        void OnScreenResized(FloatSize size) override;

        std::uint32_t GetVoteType() const { return voteType_; }
        const std::vector<Voter>& GetVoters() const { return voters_; }
        // Null while no vote is laid out.
        Standard::AdvancedLabel* GetQuestion() const { return question_; }
        Standard::Button* GetYesButton() const { return yesButton_; }
        Standard::Button* GetNoButton() const { return noButton_; }
        // The name and choice labels of each voter, in the order received.
        const std::vector<std::pair<Standard::AdvancedLabel*, Standard::AdvancedLabel*>>& GetVoterLabels() const { return voterLabels_; }

    private:
        void OnAnswerClicked(Element* button);
        void ForgetLayout();

        Data::TableHandle<Data::VoteType_Row> voteTypes_;
        Data::TableHandle<Data::VoteState_Row> voteStates_;
        Data::TableHandle<Data::QuestStaticRewards_Row> rewards_;
        Sessions::InstanceSession* session_ = nullptr;
        std::uint32_t voteType_ = 0;
        std::vector<Voter> voters_;
        std::uint8_t closed_ = 0;
        Standard::AdvancedLabel* question_ = nullptr;
        Standard::Button* yesButton_ = nullptr;
        Standard::Button* noButton_ = nullptr;
        std::vector<std::pair<Standard::AdvancedLabel*, Standard::AdvancedLabel*>> voterLabels_;
    };
}
