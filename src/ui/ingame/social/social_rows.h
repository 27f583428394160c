#pragma once
// The two rows that show another player wherever the social side lists one: the account line (the
// account's online state, its name and its status message or an owner's text) and the character
// bar (the character it plays: name, level and class, area, difficulty, league and class icon).
// Both follow one record of the instance session's player map and lay themselves out again when
// the session reports a change to it; a right click opens the player context menu for the account.
//
// Until a row is bound it shows its own copy of the record it was given, never the caller's: the
// caller's record may be gone (a removal in the same frame) by the time the row lays itself out.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "session/instance_session.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/frame.h"
#include "ui/controls/standard/label.h"
#include "ui/controls/standard/picture.h"
#include "utility/event.h"

namespace UI::Controls::InGame
{
    class AccountLine : public Standard::Frame
    {
    public:
        enum Options : std::uint32_t
        {
            kRightCap = 1,
            kOptionsButton = 2,
            // The owner writes the text label; no status message, no fitting.
            kCustomText = 4,
        };
        static constexpr float kNameX = 66.0f, kIconX = 24.0f, kTextGap = 20.0f, kTextRightInset = 62.0f;
        static constexpr float kPopupMaxWidth = 880.0f;

        AccountLine(const Sessions::PlayerInfo& record, Sessions::InstanceSession* session, std::uint32_t options);
        AccountLine(const AccountLine&) = delete;
        ~AccountLine() override;
        Element* Clone() const override { return nullptr; }

        void SetSession(Sessions::InstanceSession* session);
        void Layout();
        void FitText();

        void Draw(const DrawContext& context) override;
        void OnMouseDown(MouseEventArgs& args) override;
        void OnSizeChanged() override;
        void OnScreenResized(FloatSize size) override;

        const std::wstring& GetAccountName() const { return accountName_; }
        const Sessions::PlayerInfo* GetRecord() const { return record_; }
        Standard::Label* GetNameLabel() const { return name_; }
        Standard::Label* GetTextLabel() const { return text_; }
        Standard::Label* GetPopup() const { return popup_; }
        Standard::ImageButton* GetOptionsButton() const { return optionsButton_; }
        const std::shared_ptr<Image>& GetLeftImage() const { return left_; }
        const std::shared_ptr<Image>& GetMiddleImage() const { return middle_; }
        const std::shared_ptr<Image>& GetIcon() const { return icon_; }

        Utility::Event<AccountLine*> Clicked;

    private:
        void OnPlayerInfoChanged(const Sessions::PlayerInfo& now, const Sessions::PlayerInfo& before);
        void OnPlayerRemoved(const Sessions::PlayerInfo& removed);
        void OnTextMouseDown(Element* sender, MouseEventArgs* args);
        void OnOptionsClicked(Element* sender);
        void OpenMenu();

        Sessions::InstanceSession* session_ = nullptr;
        std::wstring accountName_;
        std::optional<Sessions::PlayerInfo> copy_;
        const Sessions::PlayerInfo* record_ = nullptr;
        Standard::Label* name_ = nullptr;
        Standard::Label* text_ = nullptr;
        Standard::Label* popup_ = nullptr;
        Standard::ImageButton* optionsButton_ = nullptr;
        std::shared_ptr<Image> left_, middle_, right_, icon_;
        std::uint32_t options_ = 0;
    };

    class CharacterBar : public Standard::Frame
    {
    public:
        enum Options : std::uint32_t
        {
            kLeftCap = 1,
            kRightCap = 2,
            kLeagueIcon = 4,
            kTakesMouse = 8,
        };
        static constexpr float kNameWidth = 300.0f;
        static constexpr std::uint16_t kMinimumNameSize = 10;
        static constexpr std::uint32_t kAreaColour = 0xFF676968u;

        CharacterBar(const Sessions::PlayerInfo& record, Sessions::InstanceSession* session, std::uint32_t options);
        CharacterBar(const CharacterBar&) = delete;
        ~CharacterBar() override;
        Element* Clone() const override { return nullptr; }

        void SetSession(Sessions::InstanceSession* session);
        void Layout();

        void OnMouseDown(MouseEventArgs& args) override;

        const Sessions::PlayerInfo* GetRecord() const { return record_; }
        Standard::AdvancedLabel* GetNameLabel() const { return name_; }
        Standard::AdvancedLabel* GetInfoLabel() const { return info_; }
        Standard::AdvancedLabel* GetAreaLabel() const { return area_; }
        Standard::Picture* GetClassIcon() const { return classIcon_; }
        Standard::Picture* GetOnlineIcon() const { return onlineIcon_; }
        Standard::Picture* GetDifficultyIcon() const { return difficultyIcon_; }
        Standard::Picture* GetRightPiece() const { return rightPiece_; }

    private:
        void OnPlayerInfoChanged(const Sessions::PlayerInfo& now, const Sessions::PlayerInfo& before);
        void OnPlayerRemoved(const Sessions::PlayerInfo& removed);

        Sessions::InstanceSession* session_ = nullptr;
        std::wstring accountName_;
        std::optional<Sessions::PlayerInfo> copy_;
        const Sessions::PlayerInfo* record_ = nullptr;
        FontDescriptor nameFont_, infoFont_, areaFont_;
        Standard::Frame* container_ = nullptr;
        Standard::Frame* leftPiece_ = nullptr;
        Standard::Picture* classIcon_ = nullptr;
        Standard::Frame* middlePiece_ = nullptr;
        Standard::Picture* onlineIcon_ = nullptr;
        Standard::Picture* difficultyIcon_ = nullptr;
        Standard::AdvancedLabel* name_ = nullptr;
        Standard::AdvancedLabel* info_ = nullptr;
        Standard::AdvancedLabel* area_ = nullptr;
        Standard::Picture* rightPiece_ = nullptr;
        std::uint32_t options_ = 0;
    };

    // The longest start of the text that, followed by "...", measures no wider than the width in
    // the font; "..." alone when not even one character fits. Found by bisection, so a status of
    // 65,535 units costs some twenty measurements, not one per dropped unit.
    std::wstring FitWithEllipsis(const FontDescriptor& font, const std::wstring& text, float width);
}
