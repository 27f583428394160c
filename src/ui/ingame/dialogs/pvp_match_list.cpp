/*
 * Lists the offered PvP matches and sends the player's choice to the server. ShowMatches copies
 * the records and has RebuildRows make one row for each; RefusalText decides for each record
 * whether its row can be joined. A click on Join travels from the button to the row, which raises
 * joinRequested with its index, and on to the window's OnJoinMatch, which sends that index. The
 * index is a position in the list as received, so the rows must keep the order of matches_.
 */
#include "ui/ingame/dialogs/pvp_match_list.h"

#include "game/components/player.h"
#include "game/game_object.h"
#include "session/instance_session.h"
#include "client_world/client_world.h"
#include "ui/controls/layout/layout_frame.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/control_list_box.h"
#include "ui/controls/standard/picture.h"
#include "ui/image_library.h"
#include "ui/ingame/common/hud_support.h"
#include "utility/log.h"

namespace UI::Controls::InGame
{
    namespace
    {
        constexpr std::uint32_t kTitleColour = 0xFFE3D7A6u;
        constexpr float kTextColumnsPadding = 40.0f;
        // MiddleLeft.
        constexpr std::int32_t kMiddleLeft = 3;

        // Cells have a fixed size instead of fitting their text, so a long or short value cannot
        // shift the columns to its right. Giving each cell the full row height lets the
        // middle-left alignment centre the text vertically.
        Standard::AdvancedLabel* AddCell(Element& parent, const FontDescriptor& font, std::uint32_t colour, float width, float height, const std::wstring& text)
        {
            auto* cell = new Standard::AdvancedLabel();
            parent.children.Append(cell);
            cell->SetFont(font);
            cell->SetAutoSize(false, false);
            cell->SetTextAlign(kMiddleLeft);
            cell->SetSizeXY(width, height);
            cell->SetForegroundColour(colour);
            cell->SetText(text);
            return cell;
        }

        // Gives null both when the world has no local player object and when that object has no
        // Player component, so callers need a single check.
        Game::Components::Player* LocalPlayer(Sessions::InstanceSession& session)
        {
            Game::GameObject* object = session.GetWorld().GetLocalPlayer();
            return object != nullptr ? object->GetComponent<Game::Components::Player>("Player") : nullptr;
        }
    }

    // ---- a row

    PvPMatchRow::PvPMatchRow(const Sessions::PvPMatchRecord& record, bool joinable, std::uint32_t index)
        : name_(record.name), playersInQueue_(record.playersInQueue), maxTeamSize_(record.maxTeamSize), levelCap_(record.levelCap),
          difficulty_(record.difficulty), index_(index)
    {
        const std::shared_ptr<Image> background = ImageLibrary::Get().Find(L"Art/2DArt/UIImages/HUD/PvPMatchRowBackground");
        SetBackground(background);
        // The row takes its size from the background image. The cells below use that height, so
        // this has to come before they are made.
        SetSizeXY(ImageWidth(background), ImageHeight(background));
        const FontDescriptor font = StyleFont(L"$fontNameSmallcaps", L"$globalFontSizeNormal");

        cells_ = new Layout::FlowFrame();
        children.Append(cells_);
        cells_->SetPropagateProperties(false);
        cells_->SetAutoSize(true, true);
        // The left padding matches the one on the window's header; with the shared column widths
        // it keeps values under their captions. The name starts at 40 and the level cap at 40 +
        // 287 = 327.
        cells_->SetPadding({kTextColumnsPadding, 0.0f, 0.0f, 0.0f});
        cells_->SuspendLayout();
        const float height = GetHeight();
        const std::uint32_t numbers = StyleColour(L"$numberColour");
        AddCell(*cells_, font, StyleColour(L"$globalTitleTextColour"), PvPColumnWidths[0], height, name_);
        // A level cap of 0 means the match has no cap, as in RefusalText, so a dash is shown
        // instead of a zero.
        AddCell(*cells_, font, numbers, PvPColumnWidths[1], height, levelCap_ == 0 ? std::wstring(L"-") : std::to_wstring(levelCap_));
        AddCell(*cells_, font, numbers, PvPColumnWidths[2], height, std::to_wstring(playersInQueue_));

        join_ = new Standard::Button();
        children.Append(join_);
        join_->SetEnabled(joinable);
        join_->SetText(L"Join");
        join_->SetY(5.0f);
        join_->SetHeight(47.0f);
        join_->SetHorizontalAnchor(kAnchorInsideRight, join_->GetWidth() + 5.0f);
        join_->SetWidth(PvPColumnWidths[3]);
        // A refused row never subscribes, so its joinRequested is not raised even if the disabled
        // button were to report a click.
        if (joinable)
            join_->Click.Subscribe(this, &PvPMatchRow::OnJoinClicked);

        cells_->ResumeLayout();
        UpdateAutoSize();
    }

    PvPMatchRow::~PvPMatchRow() { join_->Click.Unsubscribe(this, &PvPMatchRow::OnJoinClicked); }

    // ---- the window

    PvPMatchesWindow::PvPMatchesWindow()
    {
        mouseEnabled = true;
        SetPropagateProperties(false);
        SetAutoSize(false, true);
        SetWidth(701.0f);
        SetBackgroundColour(StyleColour(L"$globalBackgroundColour"));
        SetPadding({0.0f, 0.0f, 0.0f, 15.0f});

        auto* bar = new Standard::Picture();
        children.Append(bar);
        bar->SetImage(ImageLibrary::Get().Find(L"Art/2DArt/UIImages/NPC/speechbar"), true);
        bar->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        title_ = new Standard::AdvancedLabel();
        bar->children.Append(title_);
        title_->SetFont(StyleFont(L"$fontName", L"$globalFontSizeMediumLarge"));
        title_->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        title_->SetForegroundColour(kTitleColour);
        title_->SetText(L"PvP Matches");
        title_->SetY(29.0f - title_->GetHeight() / 2.0f);

        header_ = new Layout::FlowFrame();
        children.Append(header_);
        header_->SetY(title_->GetPosition().y + title_->GetHeight());
        header_->SetPropagateProperties(false);
        header_->SetAutoSize(true, true);
        header_->SetPadding({kTextColumnsPadding, 0.0f, 0.0f, 0.0f});
        header_->SuspendLayout();
        const FontDescriptor small = StyleFont(L"$fontName", L"$globalFontSizeSmall");
        const std::uint32_t labelColour = StyleColour(L"$globalLabelTextColour");
        // Only three captions: the fourth width belongs to the Join button, which has no heading.
        for (auto [width, text] : {std::pair{PvPColumnWidths[0], L"Name"}, {PvPColumnWidths[1], L"Level Cap"}, {PvPColumnWidths[2], L"# in queue"}})
        {
            auto* caption = new Standard::AdvancedLabel();
            header_->children.Append(caption);
            caption->SetFont(small);
            caption->SetForegroundColour(labelColour);
            caption->SetAutoSize(false, true);
            caption->SetWidth(width);
            caption->SetTextAlign(kMiddleLeft);
            caption->SetText(text);
        }
        header_->ResumeLayout();
        // The header's height now, not at the next frame: the list is placed below it.
        header_->UpdateAutoSize();

        list_ = new Standard::ControlListBox();
        children.Append(list_);
        list_->SetY(header_->GetPosition().y + header_->GetHeight() + 5.0f);
        // The width covers the text padding and all four columns: 40 + 287 + 126.6 + 126.6 + 90.7
        // is about 671.
        list_->SetWidth(671.0f);
        list_->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        // The list is centred, so its x is known only after its width and anchor are set. The
        // header copies it to start at the same left edge as the rows.
        header_->SetX(list_->GetPosition().x);
        list_->SetPropagateProperties(false);
        // With no scrolling either way, the list must be tall enough for all its rows; RebuildRows
        // sets that height.
        list_->horizontalPolicy = Standard::kScrollNone;
        list_->verticalPolicy = Standard::kScrollNone;
        list_->activationMode = Standard::ControlListBox::kActivateOnRelease;
        list_->SetAutoSize(false, false);
        list_->SetMargin({0.0f, 0.0f, 10.0f, 0.0f});

        divider_ = new Standard::Picture();
        children.Append(divider_);
        divider_->SetImage(ImageLibrary::Get().Find(L"Art/2DArt/UIImages/NPC/divider"), true);
        divider_->SetHorizontalAnchor(kAnchorCentre, 0.0f);

        cancelButton_ = new Standard::Button();
        children.Append(cancelButton_);
        cancelButton_->SetText(L"Cancel");
        cancelButton_->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        cancelButton_->SetWidth(StyleNumber(L"$buttonWidth"));
        cancelButton_->Click.Subscribe(this, &PvPMatchesWindow::OnCancelClicked);
        UpdateAutoSize();
    }

    PvPMatchesWindow::~PvPMatchesWindow() { cancelButton_->Click.Unsubscribe(this, &PvPMatchesWindow::OnCancelClicked); }

    // The cast relies on the list holding nothing but the rows that RebuildRows inserts. An index
    // past the end throws std::out_of_range from at().
    PvPMatchRow& PvPMatchesWindow::GetRow(std::size_t index) const { return *static_cast<PvPMatchRow*>(list_->items.at(index).control); }

    void PvPMatchesWindow::ShowMatches(const std::vector<Sessions::PvPMatchRecord>& matches)
    {
        // A copy is kept because RebuildRows is public and can run again without a new list from
        // the caller.
        matches_ = matches;
        RebuildRows();
        SetVisible(true);
    }

    std::wstring PvPMatchesWindow::RefusalText(const Sessions::PvPMatchRecord& match) const
    {
        // The level check lets a player at the cap in: with a cap of 20, level 20 passes and 21
        // fails. The completion check covers difficulties 1 and 2 only, reading the flag from set
        // 2 or 3; another difficulty has no such check.
        const Game::Components::Player* player = session_ != nullptr ? LocalPlayer(*session_) : nullptr;
        // Without a player the checks that need one are skipped.
        const bool levelFails = player != nullptr && match.levelCap != 0 && player->GetLevel() > match.levelCap;
        // A player who completed the match's difficulty has the flag in the next difficulty's set.
        const bool difficultyFails = player != nullptr && (match.difficulty == 1 || match.difficulty == 2) &&
                                     player->HasQuestFlag(kDifficultyCompletedFlag, match.difficulty + 1u);
        // Counts only the others in the player's party. Without a session the count stays 0.
        std::size_t party = 0;
        if (session_ != nullptr)
            for (const Sessions::InstanceSession::OtherPlayer& other : session_->GetOtherPlayers())
                party += other.inMyParty != 0 ? 1 : 0;
        // The 1 is the player, who is not among the others. For a team size of 3, two party
        // members give 3 and pass, while three give 4 and fail.
        const bool teamFails = party + 1 > match.maxTeamSize;
        // Every check has been evaluated by now, so the text names all the reasons that apply and
        // not just the first.
        if (!levelFails && !difficultyFails && !teamFails)
            return {};
        std::wstring text = L"You cannot join this PvP match because:";
        if (levelFails)
            text += L"\n- Your level is too high";
        if (difficultyFails)
            text += L"\n- You have already completed the current difficulty";
        if (teamFails)
            text += L"\n- Your team is too large";
        return text;
    }

    void PvPMatchesWindow::RebuildRows()
    {
        // Logged here once per rebuild; in RefusalText it would repeat for each match. Having no
        // session at all is not logged.
        if (session_ != nullptr && LocalPlayer(*session_) == nullptr)
            LOG_WARN(L"The PvP match list came without a local player; the level and difficulty checks are skipped");
        list_->Clear();
        float total = 0.0f;
        for (std::size_t i = 0; i < matches_.size(); ++i)
        {
            // An empty refusal is what makes the row joinable, so the button's state and the
            // reasons shown always come from the same result.
            const std::wstring refusal = RefusalText(matches_[i]);
            auto* row = new PvPMatchRow(matches_[i], refusal.empty(), static_cast<std::uint32_t>(i));
            total += row->GetHeight();
            list_->InsertItem(list_->items.size(), row, 0);
            if (!refusal.empty())
            {
                auto* reasons = new Standard::ThemedLabel();
                reasons->SetMaxWidth(1000.0f);
                reasons->SetText(refusal);
                row->SetAttachedControl(0, reasons);
                // The row itself has to take the mouse for hovering to bring up the attached
                // reasons.
                row->mouseEnabled = true;
                row->SetBrightness(0.5f);
            }
            row->joinRequested.Subscribe(this, &PvPMatchesWindow::OnJoinMatch);
        }
        // The list does not size itself, so it gets the sum of the row heights: three rows of 57
        // make 171. An empty list gets 0, and the divider moves up to 10 below the list's top.
        list_->SetHeight(total);
        list_->UpdateAutoSize();
        divider_->SetY(list_->GetPosition().y + list_->GetHeight() + 10.0f);
        cancelButton_->SetY(divider_->GetPosition().y + divider_->GetHeight() + 10.0f);
        UpdateAutoSize();
    }

    void PvPMatchesWindow::OnCancelClicked(Element*)
    {
        // Without a session the click does nothing at all, and the window stays open.
        if (!IsShown() || session_ == nullptr)
            return;
        session_->SendEndInteraction();
        if (IsVisible())
            SetVisible(false);
    }

    void PvPMatchesWindow::OnJoinMatch(std::uint32_t index)
    {
        if (session_ == nullptr)
            return;
        // The message carries a 16-bit index, hence the narrowing from the row's 32-bit one.
        session_->SendJoinPvPMatch(static_cast<std::uint16_t>(index));
        if (IsVisible())
            SetVisible(false);
    }
}
