#pragma once
// The lines above the social panel's pages. The status line: the account icon, the player's own
// status message (or a faint italic hint without one) to edit, and a send button. The party line:
// the party's description, whose presence makes a party public, with the one button that creates a
// public party, makes a party public or private, or renames it. The search line: keywords that
// narrow the public parties page as they are typed, and a button that asks for a fresh list.

#include <string>

#include "ui/controls/standard/frame.h"
#include "utility/event.h"

namespace Sessions
{
    class InstanceSession;
}

namespace UI::Controls::Standard
{
    class Button;
    class ImageButton;
    class Label;
    class TextBox;
}

namespace UI::Controls::InGame
{
    class StatusMessageInput : public Standard::Frame
    {
    public:
        bool HasUpdateWork() const override { return FrameUpdateWork<StatusMessageInput>(); }
        static constexpr const wchar_t* kHint = L"Type your status message here...";
        static constexpr std::uint32_t kMaximumLength = 120;

        StatusMessageInput();
        StatusMessageInput(const StatusMessageInput&) = delete;
        ~StatusMessageInput() override;
        Element* Clone() const override { return nullptr; }

        void SetSession(Sessions::InstanceSession* session);
        void Refresh();
        // Sends the box's text as the new status message unless it is the hint.
        void Send();

        Standard::TextBox& GetEditBox() const { return *edit_; }
        Standard::ImageButton& GetSendButton() const { return *send_; }
        Standard::Frame& GetIcon() const { return *icon_; }

    private:
        std::wstring Current() const;
        std::wstring Trimmed() const;
        void SetFaint(bool faint);
        void OnTextChanged(Standard::TextBox*);
        void OnFocusGained(Element*);
        void OnFocusLost(Element*);
        void OnKeyDown(Element*, KeyEventArgs* args);
        void OnKeyUp(Element*, KeyEventArgs* args);
        void OnSendClicked(Element*) { Send(); }

        Sessions::InstanceSession* session_ = nullptr;
        Standard::Frame* icon_ = nullptr;
        Standard::TextBox* edit_ = nullptr;
        Standard::ImageButton* send_ = nullptr;
    };

    class CreatePartyInput : public Standard::Frame
    {
    public:
        bool HasUpdateWork() const override { return FrameUpdateWork<CreatePartyInput>(); }
        static constexpr const wchar_t* kPlaceholder = L"Type a description here to make a public party...";
        static constexpr std::uint32_t kMaximumLength = 120;
        enum Mode : std::uint32_t
        {
            kNoParty = 0,
            kPrivateParty = 1,
            kPublicParty = 2,
        };

        CreatePartyInput();
        CreatePartyInput(const CreatePartyInput&) = delete;
        ~CreatePartyInput() override;
        Element* Clone() const override { return nullptr; }

        void SetSession(Sessions::InstanceSession* session);
        void Commit();

        std::uint32_t GetMode() const { return mode_; }
        bool CanEdit() const { return canEdit_; }
        Standard::TextBox& GetDescriptionBox() const { return *box_; }
        Standard::Button& GetCommitButton() const { return *button_; }
        // The button's tooltip text, empty when it has none.
        std::wstring GetTooltip() const;

    private:
        std::wstring Current() const;
        std::wstring Trimmed() const;
        void UpdateTooltip();
        void OnCurrentPartyChanged(Sessions::InstanceSession&);
        void OnTextChanged(Standard::TextBox*);
        void OnFocusGained(Element*);
        void OnFocusLost(Element*);
        void OnKeyDown(Element*, KeyEventArgs* args);
        void OnKeyUp(Element*, KeyEventArgs* args);
        void OnCommitClicked(Element*) { Commit(); }

        std::uint32_t mode_ = kNoParty;
        bool canEdit_ = false;
        Sessions::InstanceSession* session_ = nullptr;
        Standard::TextBox* box_ = nullptr;
        Standard::Button* button_ = nullptr;
        Standard::Label* tooltip_ = nullptr;
        std::wstring tooltipTemplate_;
    };

    class PartySearchInput : public Standard::Frame
    {
    public:
        bool HasUpdateWork() const override { return FrameUpdateWork<PartySearchInput>(); }
        static constexpr const wchar_t* kPlaceholder = L"Type keywords here to refine your results...";
        static constexpr std::uint32_t kMaximumLength = 120;

        PartySearchInput();
        PartySearchInput(const PartySearchInput&) = delete;
        ~PartySearchInput() override;
        Element* Clone() const override { return nullptr; }

        void SetSession(Sessions::InstanceSession* session) { session_ = session; }

        Standard::TextBox& GetSearchBox() const { return *box_; }
        Standard::Button& GetUpdateButton() const { return *button_; }

        // The trimmed keywords, or nothing while the box shows the placeholder.
        Utility::Event<const std::wstring&> SearchChanged;

    private:
        void OnTextChanged(Standard::TextBox*);
        void OnFocusGained(Element*);
        void OnFocusLost(Element*);
        void OnKeyDown(Element*, KeyEventArgs* args);
        void OnKeyUp(Element*, KeyEventArgs* args);
        void OnUpdateClicked(Element*);

        Sessions::InstanceSession* session_ = nullptr;
        Standard::TextBox* box_ = nullptr;
        Standard::Button* button_ = nullptr;
    };
}
