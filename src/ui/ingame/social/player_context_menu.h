#pragma once
// The menu a right click on another player opens anywhere in the in-game UI (a chat line, a social
// row, a notification, a party member's frame): party, whisper, friend, ignore, trade and report
// actions, and for moderators the names to copy and a mute row. Its entries are made again from the
// session's social records at each opening and whenever those records change.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/controls/standard/context_menu.h"

namespace Sessions
{
    class InstanceSession;
    struct PlayerRecord;
}

namespace UI::Controls::Standard
{
    class AdvancedLabel;
    class AdvancedTextBox;
    class Button;
    class Label;
}

namespace UI::Controls::Layout
{
    class FlowFrame;
}

namespace UI::Controls::InGame
{
    class ChatWindow;

    // The moderator's row: hours and minutes boxes and a "mute" button that sends
    // "/mute <name> <hours> <minutes>" as a chat command.
    class MutePlayerControl : public Standard::Frame
    {
    public:
        MutePlayerControl();
        MutePlayerControl(const MutePlayerControl&) = delete;
        ~MutePlayerControl() override;
        Element* Clone() const override { return nullptr; }

        void SetSession(Sessions::InstanceSession* session) { session_ = session; }
        void SetCharacterName(const std::wstring& name) { characterName_ = name; }
        const std::wstring& GetCharacterName() const { return characterName_; }

        Standard::AdvancedTextBox& GetHoursBox() const { return *hours_; }
        Standard::AdvancedTextBox& GetMinutesBox() const { return *minutes_; }
        Standard::Button& GetMuteButton() const { return *button_; }

        // The number at the start of a box's text, as a wide stream reads it; false when none can
        // be read there (empty, not a number, beyond 32 bits).
        static bool ReadNumber(const std::wstring& text, std::int32_t& value);

    private:
        void OnTextChanged(Standard::AdvancedLabel*) { UpdateButton(); }
        void UpdateButton();
        void SelectAll(Element* box);
        void FillEmpty(Element* box);
        void Mute(Element*);

        Sessions::InstanceSession* session_ = nullptr;
        Layout::FlowFrame* row_ = nullptr;
        Standard::AdvancedTextBox* hours_ = nullptr;
        Standard::AdvancedTextBox* minutes_ = nullptr;
        Standard::Button* button_ = nullptr;
        std::wstring characterName_;
    };

    class PlayerContextMenu : public Standard::ContextMenu
    {
    public:
        using ReportContext = std::array<std::uint8_t, 32>;
        static constexpr const wchar_t* kWaitingText = L"Waiting for player details...";

        PlayerContextMenu();
        PlayerContextMenu(const PlayerContextMenu&) = delete;
        ~PlayerContextMenu() override;
        Element* Clone() const override { return nullptr; }

        void SetSession(Sessions::InstanceSession* session);
        Sessions::InstanceSession* GetSession() const { return session_; }
        // The in-game UI's confirmation box (title, message, action and cancel captions, buttons
        // swapped, the action) and report form (the report's context, the character's name, the
        // reported text). The windows stand above the social panel, so the in-game UI hands them over
        // as calls.
        using ConfirmationOpener = std::function<void(const std::wstring& title, const std::wstring& message, const std::wstring& actionCaption,
                                                      const std::wstring& cancelCaption, bool swapButtons, std::function<void()> action)>;
        using ReportOpener = std::function<void(const ReportContext& context, const std::wstring& characterName, const std::wstring& text)>;
        // The in-game UI's windows that "Whisper this Player", "Unfriend" and "Report" open; any may
        // be null or empty, and its entry then does nothing.
        void SetWindows(ChatWindow* chat, ConfirmationOpener confirmation, ReportOpener report);

        void Open(const std::wstring& accountName, const std::wstring& characterName, bool allowIgnore, bool allowTrade);
        void OpenWithReport(const std::wstring& accountName, const std::wstring& characterName, const std::wstring& reportText,
                            const ReportContext& reportContext, bool allowIgnore, bool allowTrade);
        void Rebuild();

        const std::wstring& GetAccountName() const { return accountName_; }
        const std::wstring& GetCharacterName() const { return characterName_; }
        const std::wstring& GetReportText() const { return reportText_; }
        const ReportContext& GetReportContext() const { return reportContext_; }
        std::uint32_t GetTradeTarget() const { return tradeTarget_; }
        std::wstring GetTitle() const;
        // The entries' texts as given (the buttons show them in lower case), in order.
        std::vector<std::wstring> GetEntryTexts() const;
        // The texts of the labels under the title, in order.
        const std::vector<std::wstring>& GetLabels() const { return labels_; }
        // The moderator's mute row, or null.
        MutePlayerControl* GetMuteControl() const { return mute_; }
        // The entry's button, or null when the menu has no such entry.
        Standard::Button* FindEntryButton(const std::wstring& text) const;

    private:
        struct Item
        {
            std::wstring text;
            std::shared_ptr<Entry> entry;
            std::function<void()> action;
        };

        void AddItem(const std::wstring& text, std::function<void()> action);
        void AddLabel(const std::wstring& text);
        void RunItem(std::size_t index);
        void Attach(bool attach);
        void Whisper();
        void ConfirmUnfriend();
        void Report();
        void Copy(const std::wstring& text);

        void OnPlayerInfoChanged(const Sessions::PlayerRecord& record, const Sessions::PlayerRecord& previous);
        void OnPartyChanged(Sessions::InstanceSession&) { Rebuild(); }
        void OnFriendEntryChanged(const std::wstring&, std::uint8_t, std::uint8_t) { Rebuild(); }
        void OnFriendEntryRemoved(const std::wstring&) { Rebuild(); }

        Sessions::InstanceSession* session_ = nullptr;
        ChatWindow* chat_ = nullptr;
        ConfirmationOpener confirmation_;
        ReportOpener report_;
        std::wstring accountName_;
        std::wstring characterName_;
        std::wstring reportText_;
        ReportContext reportContext_{};
        std::uint32_t tradeTarget_ = 0;
        bool allowTrade_ = false;
        bool allowIgnore_ = false;
        bool contactRequested_ = false;
        std::vector<Item> items_;
        std::vector<std::wstring> labels_;
        MutePlayerControl* mute_ = nullptr;
        std::shared_ptr<ControlEntry> muteEntry_;
    };
}
