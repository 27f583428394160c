#pragma once
// The PvP match list: the matches the server offers the player (message 105), one row each with its
// name, level cap and queue, and a Join button. A match the player may not join (level too high,
// difficulty already completed, team too large) is drawn at half brightness with its Join button
// off, and hovering it tells why. Join asks to queue for that match; Cancel ends the interaction.
// The window never asks for the list: it shows what the server sends.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "session/instance_messages.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/frame.h"
#include "utility/event.h"

namespace Sessions
{
    class InstanceSession;
}

namespace UI::Controls::Standard
{
    class Button;
    class ControlListBox;
    class Picture;
    class ThemedLabel;
}

namespace UI::Controls::Layout
{
    class FlowFrame;
}

namespace UI::Controls::InGame
{
    // Name, level cap, queue and Join, scaled from one base width in single precision; header and
    // rows share them so that they line up.
    inline const std::array<float, 4> PvPColumnWidths{574.0f * 0.5f, 574.0f * 0.2205f, 574.0f * 0.2205f, 574.0f * 0.158f};

    class PvPMatchRow : public Standard::Frame
    {
    public:
        PvPMatchRow(const Sessions::PvPMatchRecord& record, bool joinable, std::uint32_t index);
        ~PvPMatchRow() override;
        PvPMatchRow(const PvPMatchRow&) = delete;
        Element* Clone() const override { return nullptr; }

        // Raised with the match index by a joinable row's Join.
        Utility::Event<std::uint32_t> joinRequested;

        std::uint32_t GetIndex() const { return index_; }
        // The record's team size and difficulty, which no column shows.
        std::uint16_t GetMaxTeamSize() const { return maxTeamSize_; }
        std::uint8_t GetDifficulty() const { return difficulty_; }
        Standard::Button& GetJoinButton() const { return *join_; }
        Layout::FlowFrame& GetCells() const { return *cells_; }

    private:
        void OnJoinClicked(Element*) { joinRequested.Raise(index_); }

        std::wstring name_;
        std::uint32_t playersInQueue_;
        std::uint16_t maxTeamSize_;
        std::uint16_t levelCap_;
        std::uint8_t difficulty_;
        std::uint32_t index_;
        Layout::FlowFrame* cells_ = nullptr;
        Standard::Button* join_ = nullptr;
    };

    class PvPMatchesWindow : public Standard::Frame
    {
    public:
        bool HasUpdateWork() const override { return FrameUpdateWork<PvPMatchesWindow>(); }
        // The quest flag a player gets once a difficulty is completed.
        static constexpr std::uint32_t kDifficultyCompletedFlag = 124;

        PvPMatchesWindow();
        ~PvPMatchesWindow() override;
        PvPMatchesWindow(const PvPMatchesWindow&) = delete;
        Element* Clone() const override { return nullptr; }

        void SetSession(Sessions::InstanceSession* session) { session_ = session; }
        Sessions::InstanceSession* GetSession() const { return session_; }

        // A new list replaces every row; the window shows.
        void ShowMatches(const std::vector<Sessions::PvPMatchRecord>& matches);
        void RebuildRows();
        // Ends the interaction when shown with a session, and hides.
        void OnCancelClicked(Element* sender);

        // Why the player may not join a match: empty when they may.
        std::wstring RefusalText(const Sessions::PvPMatchRecord& match) const;

        const std::vector<Sessions::PvPMatchRecord>& GetMatches() const { return matches_; }
        Standard::ControlListBox& GetList() const { return *list_; }
        PvPMatchRow& GetRow(std::size_t index) const;
        Layout::FlowFrame& GetHeader() const { return *header_; }
        Standard::AdvancedLabel& GetTitle() const { return *title_; }
        Standard::Picture& GetDivider() const { return *divider_; }
        Standard::Button& GetCancelButton() const { return *cancelButton_; }

    private:
        void OnJoinMatch(std::uint32_t index);

        Sessions::InstanceSession* session_ = nullptr;
        std::vector<Sessions::PvPMatchRecord> matches_;
        Standard::AdvancedLabel* title_ = nullptr;
        Layout::FlowFrame* header_ = nullptr;
        Standard::ControlListBox* list_ = nullptr;
        Standard::Picture* divider_ = nullptr;
        Standard::Button* cancelButton_ = nullptr;
    };
}
