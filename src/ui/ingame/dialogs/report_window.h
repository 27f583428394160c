#pragma once
// The report form: the player reports another player (usually for a chat line) with one of four
// abuse types and an optional short explanation. Submit sends the report with the reported line's
// 32-byte key exactly as the context menu gave it and prints "Report sent." in the chat; Cancel,
// the close button and Escape close it without sending.

#include <array>
#include <cstdint>
#include <string>

#include "ui/ingame/common/in_game_window.h"

namespace Sessions
{
    class InstanceSession;
}

namespace UI::Controls::Standard
{
    class AdvancedTextBox;
    class ComboBox;
    class Label;
}

namespace UI::Controls::Layout
{
    class LayoutFrame;
}

namespace UI::Controls::InGame
{
    class AcceptDeclineControl;
    class ChatWindow;

    struct AbuseType
    {
        const wchar_t* name;
        const wchar_t* description;
    };
    // Entry 0 is the prompt, which cannot be submitted; the type sent is the index - 1.
    inline constexpr std::array<AbuseType, 5> AbuseTypeTable{{{L"Choose a type...", L""},
                                                              {L"Hate Speech", L""},
                                                              {L"Offensive Character Name", L""},
                                                              {L"Harassment", L""},
                                                              {L"Spam", L""}}};

    class ReportAbuseWindow : public Window
    {
    public:
        bool HasUpdateWork() const override { return FrameUpdateWork<ReportAbuseWindow>(); }
        using ReportRecord = std::array<std::uint8_t, 32>;
        static constexpr std::uint32_t kExplanationLimit = 500;

        ReportAbuseWindow();
        ~ReportAbuseWindow() override;

        void SetSession(Sessions::InstanceSession* session) { session_ = session; }
        Sessions::InstanceSession* GetSession() const { return session_; }
        // Where "Report sent." is printed (the in-game UI's chat).
        void SetChatWindow(ChatWindow* chat) { chat_ = chat; }

        // Shows a fresh form for that player and line.
        void Show(const ReportRecord& record, const std::wstring& characterName, const std::wstring& message);
        void OnVisibilityChanged() override;

        Standard::Label& GetCharacterValue() const { return *characterValue_; }
        Standard::Label& GetMessageValue() const { return *messageValue_; }
        Standard::ComboBox& GetAbuseTypeBox() const { return *typeBox_; }
        Standard::AdvancedLabel& GetTypeDescription() const { return *typeDescription_; }
        Standard::AdvancedTextBox& GetExplanationBox() const { return *explanation_; }
        AcceptDeclineControl& GetButtons() const { return *buttons_; }
        Layout::LayoutFrame& GetLayout() const { return *layout_; }

    private:
        void ResetForm();
        void OnAbuseTypeChanged(Standard::ComboBox* box);
        void OnSubmit();
        void OnCancel() { SetVisible(false); }

        Sessions::InstanceSession* session_ = nullptr;
        ReportRecord record_{};
        Layout::LayoutFrame* layout_ = nullptr;
        Standard::Label* characterValue_ = nullptr;
        Standard::Label* messageValue_ = nullptr;
        Standard::ComboBox* typeBox_ = nullptr;
        Standard::AdvancedLabel* typeDescription_ = nullptr;
        Standard::AdvancedTextBox* explanation_ = nullptr;
        AcceptDeclineControl* buttons_ = nullptr;
        ChatWindow* chat_ = nullptr;
    };
}
