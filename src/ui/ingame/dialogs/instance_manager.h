#pragma once
// The instance manager: when the player is about to enter an area that runs as several instances,
// the server lists the open ones and this window shows them, one row each (the players inside, the
// time until it closes, when it was made, its realm) with an Enter button, and, outside a town, a
// last row that asks for a new instance. The choice goes back to the server; closing the window
// sends nothing. The time left counts down live for an instance nobody is in. The rows are built
// once and refilled in place by the next list, so that a long list opens the window without a
// hitch; a hidden window's countdowns wait until it is shown again.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "data/row_reference.h"
#include "session/instance_messages.h"
#include "ui/controls/standard/table.h"
#include "ui/ingame/common/in_game_window.h"

namespace Sessions
{
    class InstanceSession;
}

namespace UI::Controls::InGame
{
    struct InstanceCountdown
    {
        std::int64_t expiry = 0;
        Standard::AdvancedLabel* label = nullptr;
        Element* button = nullptr;
        // The whole seconds the label shows, so that it is rewritten only when they change.
        std::int64_t shown = INT64_MIN;
    };

    // One open instance as the window shows it.
    struct InstanceRecord
    {
        std::int64_t created = 0;
        std::int32_t secondsLeft = 0;
        std::uint32_t realm = 0;
        std::vector<std::wstring> players;

        static InstanceRecord From(const Sessions::InstanceListEntry& entry);
    };

    class InstanceManagerWindow : public Window
    {
    public:
        static constexpr float kWidth = 1690.0f, kHeight = 1200.0f, kRowHeight = 140.0f;
        static constexpr std::uint32_t kEvenRowColour = 0x64090909u, kOddRowColour = 0x64181818u, kNewRowColour = 0x50F2AB0Au;
        static constexpr std::uint8_t kNewInstance = 255;

        InstanceManagerWindow();
        ~InstanceManagerWindow() override;

        void SetSession(Sessions::InstanceSession* session) { session_ = session; }
        Sessions::InstanceSession* GetSession() const { return session_; }

        // Fills the window with the instances of an area (in the order received) and shows it.
        void Show(const Data::RowReference& area, const std::vector<InstanceRecord>& instances);
        // Empties the countdowns and hides the window; sends nothing. The rows stay built for the
        // next list.
        void Close();

        void Update(float time, float elapsed) override;
        void OnMouseDown(MouseEventArgs& args) override;
        void OnKeyDown(KeyEventArgs& args) override;

        // The time-left text of d seconds: at most two parts of days, hours and minutes (a unit only
        // when strictly exceeded), then the seconds if a part is left; a no-break space after each
        // number.
        static std::wstring CountdownText(double seconds);
        // "Today at 14:03:05", "Mon at 14:03:05", "05 March, 14:03:05" or "05 March 2025, 14:03:05"
        // in local time; empty when either time has no local time.
        static std::wstring CreatedText(std::int64_t created, std::int64_t now);

        // Seconds since 1970 (UTC); tests pin it.
        static std::function<std::int64_t()> wallClock;

        Standard::AdvancedLabel& GetMessageLabel() const { return *messageLabel_; }
        Standard::Table& GetTable() const { return *table_; }
        Standard::Frame& GetHeaderFrame() const { return *headerFrame_; }
        const std::vector<InstanceCountdown>& GetCountdowns() const { return countdowns_; }

    private:
        // What a row's cells hold: an instance that counts down, one with players inside, or the
        // given texts of the New row. A row refilled with the same kind keeps its controls.
        enum class RowKind : std::uint8_t
        {
            Counting,
            Players,
            Given,
        };
        struct RowControls
        {
            RowKind kind = RowKind::Counting;
            Standard::AdvancedLabel* players = nullptr;
            Standard::Frame* playersInner = nullptr;
            Standard::AdvancedLabel* time = nullptr;
            Standard::AdvancedLabel* created = nullptr;
            Standard::AdvancedLabel* realm = nullptr;
        };

        // Row `index` of the table (appended when the table has fewer), filled for the record.
        void FillInstanceRow(std::size_t index, const InstanceRecord& record, std::uint32_t textColour, const std::wstring& caption,
                             const std::wstring& playersText, const std::wstring& timeText, const std::wstring& createdText, std::uint32_t rowColour,
                             std::uint8_t choice, const std::wstring& realmName);
        void BuildRowContents(Standard::Table::Row& row, RowControls& controls, std::uint32_t textColour, const std::wstring& caption);
        Standard::AdvancedLabel* AddCellText(Standard::Frame& cell, const std::wstring& text);
        void AddHeaderLabel(float& x, std::size_t& column, const std::wstring& caption);
        void OnCloseClicked(Element*) { Close(); }
        void OnRowButton(Element* button);
        static std::int64_t Now();

        Sessions::InstanceSession* session_ = nullptr;
        // One per table row, in order.
        std::vector<RowControls> rowControls_;
        Standard::AdvancedLabel* messageLabel_ = nullptr;
        Standard::Table* table_ = nullptr;
        Standard::Frame* headerFrame_ = nullptr;
        std::vector<InstanceCountdown> countdowns_;
        // The choice each row's button sends, by button, one per table row in order.
        std::vector<std::pair<Element*, std::uint8_t>> choices_;

    };
}
