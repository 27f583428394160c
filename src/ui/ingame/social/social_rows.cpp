/*
 * Builds the two kinds of row that show one player: a stretchable account line with a status
 * message, and a character bar with class, level and area. Both remember the account name as their
 * key and read a PlayerInfo through record_, which points at a private copy until a session is
 * bound and at the session's own record afterwards. Session events refresh or drop that pointer,
 * and Layout then fills the controls from it or blanks them when it is null. FitWithEllipsis
 * shortens a status message that is too wide for its label.
 */
#include "ui/ingame/social/social_rows.h"

#include <exception>

#include "data/level_tables.h"
#include "data/monster_world_tables.h"
#include "game/character_class_keys.h"
#include "ui/controls/ui_root.h"
#include "ui/drawing.h"
#include "ui/image_library.h"
#include "ui/ingame/common/hud_services.h"
#include "ui/ingame/common/hud_support.h"
#include "utility/log.h"
#include "utility/string_conversion.h"

namespace UI::Controls::InGame
{
    namespace
    {
        constexpr const wchar_t* kSocial = L"Art/2DArt/UIImages/Social/";
        constexpr std::uint32_t kGlow = 0xFF000000u;
        constexpr std::int32_t kMiddleLeft = 4;
        // The class id that Layout treats as no class to name.
        constexpr std::uint8_t kNoClass = 7;

        std::shared_ptr<Image> SocialImage(const std::wstring& name) { return ImageLibrary::Get().Find(kSocial + name); }

        // Reads the child's current height, so text, font or image must be set before this is
        // called.
        void CentreIn(Element& child, float height) { child.SetY((height - child.GetHeight()) * 0.5f); }
    }

    // Always appends the dots, even to text that would fit whole, so the caller checks the full
    // text first. If no character fits beside the dots the result is the dots alone, which may
    // still be wider than the given width.
    std::wstring FitWithEllipsis(const FontDescriptor& font, const std::wstring& text, float width)
    {
        auto fits = [&](std::size_t length) { return font.MeasureText(0, text.substr(0, length) + L"...", 0.0f).width <= width; };
        // The widest prefix that fits: fits(low) holds (or low is 0), fits(high + 1) does not.
        std::size_t low = 0, high = text.size();
        while (low < high)
        {
            // Rounds up so that the range shrinks each time: with low 3 and high 4 rounding down
            // would test 3 again and never end. For ten characters of which six fit, the lengths
            // tried are 5, 8, 6 and 7, and low ends at 6.
            const std::size_t middle = low + (high - low + 1) / 2;
            if (fits(middle))
                low = middle;
            else
                high = middle - 1;
        }
        return text.substr(0, low) + L"...";
    }

    // ---- account line

    AccountLine::AccountLine(const Sessions::PlayerInfo& record, Sessions::InstanceSession* session, std::uint32_t options)
        : accountName_(record.accountName), copy_(record), record_(&*copy_), options_(options)
    {
        mouseEnabled = true;
        SetPropagateProperties(false);

        name_ = new Standard::Label();
        children.Append(name_);
        name_->SetFont(StyleFont(L"$fontNameSmallcaps", L"$globalFontSizeNormal"));
        name_->SetGlowColour(kGlow);

        text_ = new Standard::Label();
        children.Append(text_);
        text_->SetPropagateProperties(false);
        text_->SetTextAlign(kMiddleLeft);
        // The size is not taken from the text: OnSizeChanged sets the width and Layout the height,
        // and FitText cuts the message to suit.
        text_->SetAutoSize(false, false);
        text_->SetClipping(true);
        text_->SetFont(StyleFont(L"$fontName", L"$globalFontSizeSmall"));
        text_->SetForegroundColour(StyleColour(L"$characterInfoColour"));
        text_->SetGlowColour(kGlow);
        text_->MouseDown.Subscribe(this, &AccountLine::OnTextMouseDown);

        popup_ = new Standard::Label();
        popup_->SetMaxWidth(kPopupMaxWidth);
        popup_->SetFont(StyleFont(L"$fontName", L"$globalFontSizeNormal"));
        popup_->SetBackgroundColour(StyleColour(L"$globalBackgroundColour"));
        popup_->SetForegroundColour(0xFFFFFFFFu);
        popup_->SetPadding({5.0f, 5.0f, 5.0f, 5.0f});
        // The popup holds the full message and hangs on the text label, so it depends on that
        // label taking the mouse, which FitText switches.
        text_->SetAttachedControl(kAttachCursor, popup_);

        if ((options_ & kOptionsButton) != 0)
        {
            optionsButton_ = new Standard::ImageButton(true);
            children.Append(optionsButton_);
            ImageLibrary& images = ImageLibrary::Get();
            for (auto [state, image] : {std::pair{Standard::ButtonBase::kNormal, L"Art/2DArt/UIImages/Buttons/ContextMenuButtonNormal"},
                                        {Standard::ButtonBase::kHover, L"Art/2DArt/UIImages/Buttons/ContextMenuButtonHover"},
                                        {Standard::ButtonBase::kPressed, L"Art/2DArt/UIImages/Buttons/ContextMenuButtonPressed"}})
            {
                Standard::ImageButton::ImageSet& set = optionsButton_->GetImageSet(state);
                // Emptied first, so that only the middle piece of the set holds an image.
                set = {};
                set.middle = images.Find(image);
            }
            const std::shared_ptr<Image>& normal = optionsButton_->GetImage(Standard::ButtonBase::kNormal);
            optionsButton_->SetSizeXY(ImageWidth(normal), ImageHeight(normal));
            optionsButton_->SetHorizontalAnchor(kAnchorInsideRight, 23.0f);
            auto* tip = new Standard::ThemedLabel();
            tip->SetText(L"Click to open options menu");
            optionsButton_->SetAttachedControl(kAttachAbove, tip);
            optionsButton_->Click.Subscribe(this, &AccountLine::OnOptionsClicked);
        }
        // Comes last because it runs Layout, which needs the controls made above. With a null
        // session the row is filled from the copy.
        SetSession(session);
    }

    AccountLine::~AccountLine()
    {
        // Runs Layout once more, so it has to come while the labels and the button still exist.
        SetSession(nullptr);
        text_->MouseDown.Unsubscribe(this, &AccountLine::OnTextMouseDown);
        if (optionsButton_ != nullptr)
            optionsButton_->Click.Unsubscribe(this, &AccountLine::OnOptionsClicked);
    }

    // Moves the row from one session to another and lays it out again. Unbinding clears record_,
    // so a row that had a session goes blank and does not return to its first copy. The old
    // session must still be alive, as it is unsubscribed from here.
    void AccountLine::SetSession(Sessions::InstanceSession* session)
    {
        if (session_ != nullptr)
        {
            session_->PlayerInfoChanged.Unsubscribe(this, &AccountLine::OnPlayerInfoChanged);
            session_->PlayerRemoved.Unsubscribe(this, &AccountLine::OnPlayerRemoved);
            record_ = nullptr;
        }
        session_ = session;
        if (session_ != nullptr)
        {
            session_->PlayerInfoChanged.Subscribe(this, &AccountLine::OnPlayerInfoChanged);
            session_->PlayerRemoved.Subscribe(this, &AccountLine::OnPlayerRemoved);
            // Null when the session does not know the account; Layout then blanks the row until
            // OnPlayerInfoChanged finds it.
            record_ = session_->FindPlayerByAccountName(accountName_);
            // The session's record from now on; the copy was only for the unbound row.
            copy_.reset();
        }
        Layout();
    }

    // Changes to other accounts are ignored. A null record_ also differs from the address of the
    // new record, so a player who was removed and comes back is looked up again here.
    void AccountLine::OnPlayerInfoChanged(const Sessions::PlayerInfo& now, const Sessions::PlayerInfo&)
    {
        if (now.accountName != accountName_)
            return;
        if (record_ != &now)
            record_ = session_->FindPlayerByAccountName(accountName_);
        Layout();
    }

    void AccountLine::OnPlayerRemoved(const Sessions::PlayerInfo& removed)
    {
        // Only the pointer is dropped, so that nothing reads a record the session has removed. The
        // account name stays as the key for a later lookup.
        if (record_ != nullptr && record_->accountName == removed.accountName)
            record_ = nullptr;
    }

    // Fills the row from record_ in a fixed order: images give the height, the name gives the
    // start of the text, and then the message is fitted. A null record empties the labels and
    // disables the menu button, which is enabled again once a record is back.
    void AccountLine::Layout()
    {
        if (record_ == nullptr)
        {
            name_->SetText(L"");
            text_->SetText(L"");
            popup_->SetText(L"");
            if (optionsButton_ != nullptr)
                optionsButton_->SetEnabled(false);
            return;
        }
        if (optionsButton_ != nullptr)
            optionsButton_->SetEnabled(true);
        const bool online = record_->online != 0;
        const std::wstring state = online ? L"Online" : L"Offline";
        left_ = SocialImage(L"AccountLine" + state + L"Left");
        middle_ = SocialImage(L"AccountLine" + state + L"Middle");
        // Without the right cap option right_ stays null, and Draw lets the middle run to the
        // right edge.
        right_ = (options_ & kRightCap) != 0 ? SocialImage(L"AccountLine" + state + L"Right") : nullptr;
        icon_ = SocialImage(L"AccountIcon" + state);
        const float height = ImageHeight(middle_);
        SetHeight(height);

        name_->SetText(record_->accountName);
        name_->SetX(kNameX);
        CentreIn(*name_, height);

        text_->SetHeight(height);
        // Uses the name's new width, so the name's text has to be set first. A longer name pushes
        // the message further right.
        text_->SetX(name_->GetPosition().x + name_->GetWidth() + kTextGap);
        CentreIn(*text_, height);
        FitText();

        const std::uint32_t nameColour = online ? StyleColour(L"$characterNameColour") : StyleColour(L"$offlineColour");
        const std::uint32_t textColour = online ? StyleColour(L"$characterInfoColour") : StyleColour(L"$offlineColour");
        name_->SetForegroundColour(nameColour);
        text_->SetForegroundColour(textColour);
        if (optionsButton_ != nullptr)
            CentreIn(*optionsButton_, height);
    }

    // Shows the status message whole or shortened. Rows with kCustomText keep whatever text was
    // put there, and a width of zero means the row has no usable size yet; OnSizeChanged calls
    // this again when it gets one.
    void AccountLine::FitText()
    {
        if ((options_ & kCustomText) != 0 || record_ == nullptr || text_->GetWidth() == 0.0f)
            return;
        const std::wstring& message = record_->statusMessage;
        popup_->SetText(message);
        const FontDescriptor& font = text_->GetFont();
        if (font.MeasureText(0, message, 0.0f).width <= text_->GetWidth())
        {
            text_->SetText(message);
            // The label takes the mouse only when the message was cut. A whole message needs no
            // popup, and clicks are then left to the row itself.
            text_->mouseEnabled = false;
            return;
        }
        text_->SetText(FitWithEllipsis(font, message, text_->GetWidth()));
        text_->mouseEnabled = true;
    }

    void AccountLine::OnSizeChanged()
    {
        Frame::OnSizeChanged();
        // A size change can come while the constructor is still running, before the text label
        // exists.
        if (text_ == nullptr)
            return;
        const float width = GetWidth() - text_->GetPosition().x - kTextRightInset;
        // Held at zero or above for a row too narrow to reach past the name; FitText then returns
        // at once.
        text_->SetWidth(width > 0.0f ? width : 0.0f);
        FitText();
    }

    // The base class goes first, so the message is measured again after its own changes for the
    // new screen size.
    void AccountLine::OnScreenResized(FloatSize size)
    {
        Frame::OnScreenResized(size);
        FitText();
    }

    // Draws the caps at their own width and stretches the middle between them: a row 500 wide with
    // caps of 20 and 30 gets a middle of 450 starting at x = 20. The icon is drawn last so that it
    // lies on top.
    void AccountLine::Draw(const DrawContext& context)
    {
        Frame::Draw(context);
        const float leftWidth = ImageWidth(left_);
        const float rightWidth = right_ ? ImageWidth(right_) : 0.0f;
        DrawImageAt(left_, context, {0.0f, 0.0f});
        const float middleWidth = GetWidth() - leftWidth - rightWidth;
        // Skipped when the caps alone fill the row, since the remaining width would be zero or
        // negative.
        if (middleWidth > 0.0f)
            DrawImageScaled(middle_, context, {leftWidth, 0.0f}, {middleWidth, ImageHeight(middle_)});
        if (right_)
            DrawImageAt(right_, context, {GetWidth() - rightWidth, 0.0f});
        DrawImageAt(icon_, context, {kIconX, 0.0f});
    }

    void AccountLine::OpenMenu() { OpenPlayerMenu(accountName_, std::wstring(), false, false); }

    void AccountLine::OnMouseDown(MouseEventArgs& args)
    {
        Frame::OnMouseDown(args);
        if (args.button == 2)
            OpenMenu();
        // Raised for whichever button was pressed, including the one that opened the menu.
        Clicked.Raise(this);
    }

    // Gives a shortened message the same menu as the rest of the row, because its label takes the
    // mouse for the popup. Buttons other than 2 are ignored.
    void AccountLine::OnTextMouseDown(Element*, MouseEventArgs* args)
    {
        if (args == nullptr || args->button != 2)
            return;
        // The popup is hidden and the root forgets its owner before the menu opens, so the message
        // popup does not stay up beside the menu. The owner is cleared only if it is this label,
        // to leave another control's popup alone.
        text_->HideAttachedControls();
        if (UIRoot* root = GetUIRoot(); root != nullptr && root->attachedPopupOwner == text_)
            root->attachedPopupOwner = nullptr;
        OpenMenu();
    }

    void AccountLine::OnOptionsClicked(Element*) { OpenMenu(); }

    // ---- character bar

    CharacterBar::CharacterBar(const Sessions::PlayerInfo& record, Sessions::InstanceSession* session, std::uint32_t options)
        : accountName_(record.accountName), copy_(record), record_(&*copy_), options_(options)
    {
        SetPropagateProperties(false);
        nameFont_ = StyleFont(L"$fontName", L"$globalFontSizeNormal");
        infoFont_ = StyleFont(L"$fontName", L"$globalFontSizeSmall");
        areaFont_ = StyleFont(L"$fontName", L"$globalFontSizeSmall");

        container_ = new Standard::Frame();
        children.Append(container_);
        container_->SetAutoSize(true, true);
        middlePiece_ = new Standard::Frame();
        container_->children.Append(middlePiece_);

        name_ = new Standard::AdvancedLabel();
        middlePiece_->children.Append(name_);
        name_->SetFont(nameFont_);
        name_->SetForegroundColour(StyleColour(L"$characterNameColour"));
        // Set before the two Clone calls below, so that the info and area labels start with the
        // same glow.
        name_->GetOwnFormat().GetDefaultStyle().glow = kGlow;
        info_ = static_cast<Standard::AdvancedLabel*>(name_->Clone());
        middlePiece_->children.Append(info_);
        info_->SetFont(infoFont_);
        info_->SetForegroundColour(StyleColour(L"$characterInfoColour"));
        area_ = static_cast<Standard::AdvancedLabel*>(name_->Clone());
        middlePiece_->children.Append(area_);
        area_->SetFont(areaFont_);
        area_->SetForegroundColour(kAreaColour);

        onlineIcon_ = new Standard::Picture();
        middlePiece_->children.Append(onlineIcon_);
        onlineIcon_->SetPosition(34.0f, 20.0f);
        difficultyIcon_ = new Standard::Picture();
        middlePiece_->children.Append(difficultyIcon_);
        difficultyIcon_->SetPosition(35.0f, 58.0f);

        if ((options_ & kLeftCap) != 0)
        {
            // Appended after the middle piece although it stands to its left; the places are
            // worked out in Layout and not by the order of children.
            leftPiece_ = new Standard::Frame();
            container_->children.Append(leftPiece_);
            classIcon_ = new Standard::Picture();
            leftPiece_->children.Append(classIcon_);
            classIcon_->SetY(6.0f);
        }
        if ((options_ & kRightCap) != 0)
        {
            rightPiece_ = new Standard::Picture();
            container_->children.Append(rightPiece_);
            // A blank cap to begin with. Layout replaces it only if kLeagueIcon is set, so that
            // option has no effect without kRightCap.
            rightPiece_->SetSource(std::wstring(kSocial) + L"CharacterBarRightBlank", true);
        }
        mouseEnabled = (options_ & kTakesMouse) != 0;
        SetSession(session);
    }

    // Ends the subscriptions and blanks the labels while they still exist.
    CharacterBar::~CharacterBar() { SetSession(nullptr); }

    // Follows the same steps as AccountLine::SetSession: the first copy serves only until a
    // session is bound, and afterwards a null record_ means a blank bar.
    void CharacterBar::SetSession(Sessions::InstanceSession* session)
    {
        if (session_ != nullptr)
        {
            session_->PlayerInfoChanged.Unsubscribe(this, &CharacterBar::OnPlayerInfoChanged);
            session_->PlayerRemoved.Unsubscribe(this, &CharacterBar::OnPlayerRemoved);
            record_ = nullptr;
        }
        session_ = session;
        if (session_ != nullptr)
        {
            session_->PlayerInfoChanged.Subscribe(this, &CharacterBar::OnPlayerInfoChanged);
            session_->PlayerRemoved.Subscribe(this, &CharacterBar::OnPlayerRemoved);
            record_ = session_->FindPlayerByAccountName(accountName_);
            copy_.reset();
        }
        Layout();
    }

    void CharacterBar::OnPlayerInfoChanged(const Sessions::PlayerInfo& now, const Sessions::PlayerInfo&)
    {
        if (now.accountName != accountName_)
            return;
        // Looked up by name and not taken from the event's address, so record_ refers to what the
        // session itself holds. This also finds a player again after a removal.
        if (record_ != &now)
            record_ = session_->FindPlayerByAccountName(accountName_);
        Layout();
    }

    void CharacterBar::OnPlayerRemoved(const Sessions::PlayerInfo& removed)
    {
        // Stops Layout from reading a removed record; the next layout without a new record blanks
        // the bar.
        if (record_ != nullptr && record_->accountName == removed.accountName)
            record_ = nullptr;
    }

    // Fills the controls first and then places the pieces, since the places depend on image and
    // text sizes. Without a record it empties the labels and icons but leaves size and visibility
    // as they were.
    void CharacterBar::Layout()
    {
        if (record_ == nullptr)
        {
            for (Standard::AdvancedLabel* label : {name_, info_, area_})
                label->SetText(L"");
            for (Standard::Picture* picture : {classIcon_, onlineIcon_, difficultyIcon_})
                if (picture != nullptr)
                    picture->SetImage(nullptr, false);
            return;
        }
        const Sessions::PlayerInfo& record = *record_;
        if (!record.characterName.empty())
        {
            // Shrinks a copy, so nameFont_ keeps its full size and a short name after a long one
            // is not drawn small.
            FontDescriptor font = nameFont_;
            font.ShrinkToFit(kMinimumNameSize, record.characterName, kNameWidth);
            name_->SetFont(font);
            name_->SetText(record.characterName);
            name_->SetVisible(true);
        }
        else
            name_->SetVisible(false);

        // Level 0 counts as unknown. Level 34 with a known class reads "Level 34, " and the class
        // name, level alone "Level 34", and a class alone "Class " and its name; with neither the
        // label is hidden.
        const std::wstring level = record.level != 0 ? std::to_wstring(record.level) : std::wstring();
        const std::wstring className = record.classId != kNoClass ? Data::GetClassName(record.classId) : std::wstring();
        if (!level.empty() && !className.empty())
            info_->SetText(L"Level " + level + L", " + className);
        else if (!level.empty())
            info_->SetText(L"Level " + level);
        else if (!className.empty())
            info_->SetText(L"Class " + className);
        info_->SetVisible(!level.empty() || !className.empty());

        // The reference holds the table while its row is read.
        Data::RowReference area;
        // A failed lookup costs the bar only its area text and the difficulty choice. The error is
        // logged, area stays empty, and the rest of the layout goes on.
        try
        {
            area = Data::GetWorldAreasRow(record.worldAreaIndex, Data::GetWorldAreasTable());
        }
        catch (const std::exception& error)
        {
            LOG_WARN(L"No area for " << record.accountName << L": " << Utility::ToWideStringReplacingInvalid(error.what()));
        }
        // Null when the lookup failed, which is tested both for the label here and for the
        // difficulty further down.
        const auto* areaRow = area.Get<Data::WorldAreas_Row>();
        if (areaRow != nullptr)
            area_->SetText(std::wstring(areaRow->Name()));
        area_->SetVisible(areaRow != nullptr);

        if (classIcon_ != nullptr)
        {
            const wchar_t* key = Game::GetCharacterClassKey(record.classId);
            std::shared_ptr<Image> icon = key != nullptr ? ImageLibrary::Get().Find(std::wstring(kSocial) + L"Icon" + key) : nullptr;
            // Covers both a class id without a key and a key whose image is not found.
            if (!icon)
                icon = SocialImage(L"IconUnannounced");
            classIcon_->SetImage(icon, icon && icon->texture);
        }
        if (leftPiece_ != nullptr)
        {
            std::shared_ptr<Image> image = SocialImage(L"CharacterBarLeft");
            leftPiece_->SetBackground(image);
            leftPiece_->SetSizeXY(ImageWidth(image), ImageHeight(image));
        }
        std::shared_ptr<Image> middle = SocialImage(L"CharacterBarMiddle");
        middlePiece_->SetBackground(middle);
        middlePiece_->SetSizeXY(ImageWidth(middle), ImageHeight(middle));
        if (rightPiece_ != nullptr && (options_ & kLeagueIcon) != 0)
            rightPiece_->SetSource(std::wstring(kSocial) + (record.isHardcore != 0 ? L"LeagueHardcore" : L"LeagueDefault"), true);
        onlineIcon_->SetSource(std::wstring(kSocial) + (record.online != 0 ? L"CharacterIconOnline" : L"CharacterIconOffline"), true);
        if (areaRow != nullptr)
        {
            // The difficulty is reached through the area's row, so it needs one. The row index
            // picks the image name, with row 1 giving DifficultyCruel, and an index of 3 or more
            // is refused because it would read past the array.
            const Data::RowReference difficulty = areaRow->GetDifficulty();
            static constexpr const wchar_t* kDifficulties[] = {L"DifficultyNormal", L"DifficultyCruel", L"DifficultyMerciless"};
            if (!difficulty.IsNull() && difficulty.RowIndex() < 3)
                difficultyIcon_->SetSource(std::wstring(kSocial) + kDifficulties[difficulty.RowIndex()], true);
        }

        const float leftWidth = leftPiece_ != nullptr ? leftPiece_->GetWidth() : 0.0f;
        const float rightWidth = rightPiece_ != nullptr ? rightPiece_->GetWidth() : 0.0f;
        // The total is the sum of the pieces present. Widths of 80, 400 and 60 give a bar of 540,
        // with the middle at x = 80 and the right piece at 480.
        SetSizeXY(leftWidth + middlePiece_->GetWidth() + rightWidth, middlePiece_->GetHeight());
        if (leftPiece_ != nullptr)
            middlePiece_->SetX(leftPiece_->GetPosition().x + leftWidth);
        if (rightPiece_ != nullptr)
            rightPiece_->SetX(middlePiece_->GetPosition().x + middlePiece_->GetWidth());
        // Centres the name in a band 37 high that starts at y = 20. A name 25 high goes to (37 -
        // 25) * 0.5 + 20 = 26.
        name_->SetPosition(74.0f, (37.0f - name_->GetHeight()) * 0.5f + 20.0f);
        info_->SetHorizontalAnchor(kAnchorInsideRight, 25.0f);
        // Lines up the centres of the two labels, as their heights differ: with the name at 26 and
        // 25 high, an info label 17 high goes to 26 + 12.5 - 8.5 = 30.
        info_->SetY(name_->GetPosition().y + name_->GetHeight() * 0.5f - info_->GetHeight() * 0.5f);
        area_->SetPosition(74.0f, 66.0f);
        // A bar for an offline player is laid out in full but hidden, and the next change that
        // reports the player online shows it again.
        SetVisible(record.online != 0);
    }

    void CharacterBar::OnMouseDown(MouseEventArgs& args)
    {
        Frame::OnMouseDown(args);
        // The menu opens only if the session still knows the account, so a bar without a session,
        // or one whose player has left the list, does nothing here.
        if (args.button == 2 && session_ != nullptr && session_->FindPlayerByAccountName(accountName_) != nullptr)
            OpenPlayerMenu(accountName_, std::wstring(), false, false);
    }
}
