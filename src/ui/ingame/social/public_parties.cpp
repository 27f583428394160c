/*
 * Builds a line for each listed party and keeps the lines in step with the session's events. A
 * timer in the page's Update sends the list request, and the answer rebuilds the lines. Opening a
 * line closes the others and requests its party, whose answer finds the line through linesById_
 * and fills it with SetDetails. A line passes its member area's expand and collapse events on as
 * its own, which the page hears through Watch. lineStack_ holds the lines and linesById_ only
 * points at them, so the two must change together; ApplyFilter then sorts, hides and sets the
 * message.
 */
#include "ui/ingame/social/public_parties.h"

#include <algorithm>

#include "session/instance_session.h"
#include "ui/controls/layout/layout_frame.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/collapsable_frame.h"
#include "ui/controls/standard/label.h"
#include "ui/image_library.h"
#include "ui/ingame/common/hud_support.h"
#include "ui/ingame/social/social_category.h"
#include "ui/ingame/social/social_rows.h"
#include "ui/ingame/world/loading_spinner.h"
#include "utility/log.h"
#include "utility/string_conversion.h"
#include "utility/text.h"

namespace UI::Controls::InGame
{
    namespace
    {
        constexpr const wchar_t* kSpinnerName = L"spinner";
        // Class icon, both caps, the menu on a right click.
        constexpr std::uint32_t kPublicMemberBar = CharacterBar::kLeftCap | CharacterBar::kRightCap | CharacterBar::kTakesMouse;
        // Serves twice: as the Join button's distance from the right edge, and as the space left
        // free there while the line is closed.
        constexpr float kJoinInset = 38.0f;

        // The markup that shows the numbers after it in the style's number colour.
        std::wstring NumberColourPrefix()
        {
            // Split into bytes from the top, alpha first: 0xFF8040C0 becomes argb(255,128,64,192).
            const std::uint32_t c = StyleColour(L"$numberColour");
            return L"<colour:argb(" + std::to_wstring(c >> 24) + L"," + std::to_wstring((c >> 16) & 0xFFu) + L"," + std::to_wstring((c >> 8) & 0xFFu) +
                   L"," + std::to_wstring(c & 0xFFu) + L")>";
        }
    }

    // Builds the line closed, from the summary alone. The session is kept by reference and must
    // outlive the line. The header comes first because the member area takes its position and
    // width from it.
    PublicPartyLine::PublicPartyLine(Sessions::InstanceSession& session, const Sessions::PublicPartyRecord& summary)
        : session_(session), partyId_(summary.partyId), description_(summary.text), playerCount_(summary.playerCount), minLevel_(summary.minLevel),
          maxLevel_(summary.maxLevel)
    {
        SetAutoSize(true, true);
        // The whole line takes the press that opens it; its labels and frames pass the mouse through.
        mouseEnabled = true;

        const std::shared_ptr<Image> inactive = ImageLibrary::Get().Find(kInactiveImage);
        header_ = new Standard::Frame();
        children.Append(header_);
        header_->SetPropagateProperties(false);
        header_->SetBackground(inactive);
        header_->SetSizeXY(ImageWidth(inactive), ImageHeight(inactive));

        infoRow_ = new Layout::FlowFrame();
        header_->children.Append(infoRow_);
        infoRow_->SetPropagateProperties(false);
        infoRow_->SetAutoSize(true, true);
        // The row sizes itself to its labels, so it has to be centred again whenever a new text
        // changes its size.
        infoRow_->SizeChanged.Subscribe(this, &PublicPartyLine::OnInfoRowSize);

        const std::uint32_t titleColour = StyleColour(L"$globalTitleTextColour");
        titleLabel_ = new Standard::Label();
        infoRow_->children.Append(titleLabel_);
        // Its width is the room the numbers leave (set with the appearance), not its text's.
        titleLabel_->SetAutoSize(false, true);
        titleLabel_->SetForegroundColour(titleColour);
        titleLabel_->SetFont(StyleFont(L"$fontName", L"$globalFontSizeNormal"));
        titleLabel_->SetOutlineColour(0xFF000000u);
        titleLabel_->SetMargin({35.0f, 0.0f, 0.0f, 0.0f});

        // Walks the addresses of the two members, so each pass fills in one pointer: players
        // first, then level, which is also their order in the row.
        for (Standard::AdvancedLabel** label : {&playersLabel_, &levelLabel_})
        {
            *label = new Standard::AdvancedLabel();
            infoRow_->children.Append(*label);
            (*label)->SetForegroundColour(titleColour);
            (*label)->SetFont(StyleFont(L"$fontName", L"$globalFontSizeSmall"));
            (*label)->GetOwnFormat().GetDefaultStyle().outline = 0xFF000000u;
            (*label)->SetMargin({10.0f, 0.0f, 0.0f, 0.0f});
        }

        joinButton_ = new Standard::Button(true);
        header_->children.Append(joinButton_);
        joinButton_->SetSizeXY(121.0f, 47.0f);
        joinButton_->SetHorizontalAnchor(kAnchorInsideRight, kJoinInset);
        joinButton_->SetVisible(false);
        joinButton_->SetText(L"Join");
        joinButton_->Click.Subscribe(this, &PublicPartyLine::OnJoinClicked);
        UpdateJoinEnabled();

        memberArea_ = new Standard::CollapsableFrame();
        children.Append(memberArea_);
        memberArea_->SetAutoSize(false, true);
        // Closed before the handlers below are attached, so the starting state reaches neither of
        // them.
        memberArea_->SetCollapsed(true);
        memberArea_->SetY(header_->GetPosition().y + header_->GetHeight());
        memberArea_->SetWidth(header_->GetWidth());
        memberArea_->Expanded.Subscribe(this, &PublicPartyLine::OnMemberAreaExpanded);
        memberArea_->Collapsed.Subscribe(this, &PublicPartyLine::OnMemberAreaCollapsed);

        memberStack_ = new Layout::LayoutFrame();
        memberArea_->children.Append(memberStack_);
        memberStack_->SetAutoSize(false, true);
        memberStack_->SetWidth(memberArea_->GetWidth());
        memberStack_->SetBackgroundColour(StyleColour(L"$globalBackgroundColour"));

        MouseDown.Subscribe(this, &PublicPartyLine::OnLineMouseDown);
        // The texts come first, because UpdateAppearance measures the number labels to size the
        // title.
        UpdateTexts();
        UpdateAppearance();
    }

    PublicPartyLine::~PublicPartyLine()
    {
        // The child controls are still there in this body, as the base class is torn down after
        // it; the handlers are taken off while their pointers can be used.
        MouseDown.Unsubscribe(this, &PublicPartyLine::OnLineMouseDown);
        infoRow_->SizeChanged.Unsubscribe(this, &PublicPartyLine::OnInfoRowSize);
        joinButton_->Click.Unsubscribe(this, &PublicPartyLine::OnJoinClicked);
        memberArea_->Expanded.Unsubscribe(this, &PublicPartyLine::OnMemberAreaExpanded);
        memberArea_->Collapsed.Unsubscribe(this, &PublicPartyLine::OnMemberAreaCollapsed);
    }

    std::wstring PublicPartyLine::GetTitle() const { return titleLabel_->GetText(); }

    // The member area's state is the only record of being open; the line keeps no flag of its own
    // that could disagree with it.
    bool PublicPartyLine::IsExpanded() const { return !memberArea_->IsCollapsed(); }

    void PublicPartyLine::Expand() { memberArea_->SetCollapsed(false); }

    void PublicPartyLine::Collapse() { memberArea_->SetCollapsed(true); }

    void PublicPartyLine::OnInfoRowSize(Element*) { infoRow_->CentreVertically(); }

    void PublicPartyLine::OnLineMouseDown(Element*, MouseEventArgs* args)
    {
        // Other buttons are left unhandled and do not toggle the line.
        if (args->button != 1)
            return;
        args->handled = true;
        memberArea_->SetCollapsed(!memberArea_->IsCollapsed());
    }

    // Only sends the request. The button keeps its state until the party change comes back and
    // UpdateJoinEnabled runs.
    void PublicPartyLine::OnJoinClicked(Element*) { session_.SendJoinParty(partyId_); }

    void PublicPartyLine::UpdateJoinEnabled() { joinButton_->SetEnabled(session_.GetCurrentParty().partyId != partyId_); }

    void PublicPartyLine::OnMemberAreaExpanded(Standard::CollapsableFrame*)
    {
        // True for the first opening only. Later openings show whatever the stack still holds
        // until new details arrive.
        if (needsSpinner_)
        {
            needsSpinner_ = false;
            if (memberStack_->children.FindByPath(kSpinnerName) == nullptr)
            {
                auto* spinner = new LoadingSpinner();
                memberStack_->children.Append(spinner);
                spinner->SetName(kSpinnerName);
                spinner->SetHorizontalAnchor(kAnchorCentre, spinner->anchorOffset);
                // Half its own height plus 5 from the top: a spinner 40 high sits at 25.
                spinner->SetY(spinner->GetHeight() * 0.5f + 5.0f);
            }
        }
        // The line is redrawn before the event goes out, because the page's handler goes on to
        // close other lines and send the request.
        UpdateAppearance();
        Expanded.Raise(this);
    }

    void PublicPartyLine::OnMemberAreaCollapsed(Standard::CollapsableFrame*)
    {
        UpdateAppearance();
        Collapsed.Raise(this);
    }

    // Replaces the stack's whole content, spinner included, and is used both for a fresh answer
    // and to redraw the line from its own record.
    void PublicPartyLine::SetDetails(const Sessions::PartyInfo& party)
    {
        // A copy first: the record given may be this line's own.
        Sessions::PartyInfo copy = party;
        details_ = std::move(copy);
        memberStack_->SuspendLayout();
        memberStack_->children.Clear();
        // The count is replaced even when no member is known, while the level range may then still
        // be the summary's.
        playerCount_ = static_cast<std::uint32_t>(details_.members.size());
        // Start values that the first known level replaces on both sides: levels 20, 7 and 33 give
        // 7 and 33.
        std::uint8_t lowest = 255, highest = 0;
        bool anyLevel = false;
        for (const Sessions::PartyInfo::Member& member : details_.members)
        {
            // A member the player map does not hold counts, but has no bar and no level.
            const Sessions::PlayerInfo* record = session_.FindPlayer(member.accountName);
            if (record == nullptr)
                continue;
            // Cut to the low byte to fit the line's 8-bit level fields.
            const auto level = static_cast<std::uint8_t>(record->level & 0xFFu);
            lowest = std::min(lowest, level);
            highest = std::max(highest, level);
            anyLevel = true;
            auto* bar = new CharacterBar(*record, &session_, kPublicMemberBar);
            memberStack_->children.Append(bar);
            bar->SetAutoSpan(true, false);
            bar->SetVisible(true);
        }
        // Without one known member the summary's range is all there is to show.
        if (anyLevel)
        {
            minLevel_ = lowest;
            maxLevel_ = highest;
        }
        memberStack_->ResumeLayout();
        // The player's own party may have changed since the line was built, so the button is
        // checked again along with the texts.
        UpdateJoinEnabled();
        UpdateTexts();
        UpdateAppearance();
    }

    void PublicPartyLine::UpdateTexts()
    {
        titleLabel_->SetText(description_);
        titleLabel_->CentreVertically();
        const std::wstring prefix = NumberColourPrefix();
        // Three members show as "players {3/6}", with the colour markup placed just before the
        // brace.
        playersLabel_->SetText(L"players " + prefix + L"{" + std::to_wstring(playerCount_) + L"/" + std::to_wstring(kPartySizeShown) + L"}");
        std::wstring level = L"level " + prefix + L"{" + std::to_wstring(minLevel_);
        // A single level is not written as a range: 80 and 80 give {80}, 5 and 20 give {5-20}. The
        // 8-bit values are promoted to int, so they print as digits and not as characters.
        if (minLevel_ != maxLevel_)
            level += L"-" + std::to_wstring(maxLevel_);
        levelLabel_->SetText(level + L"}");
    }

    // Must run after any change to the texts or the open state, since the title's width depends on
    // both.
    void PublicPartyLine::UpdateAppearance()
    {
        const bool open = IsExpanded();
        header_->SetBackground(ImageLibrary::Get().Find(open ? kActiveImage : kInactiveImage));
        joinButton_->SetVisible(open);
        // What the title may not cover. Open, the title's limit is the Join button's left edge;
        // closed, it is the header's right edge less kJoinInset.
        const float numbers = levelLabel_->GetWidth() + playersLabel_->GetWidth();
        if (open)
        {
            joinButton_->CentreVertically();
            // With the button at 600 and numbers 150 wide, the title gets 600 - 7 - 150 - 55 =
            // 388. The 55 equals the row's left margins, 35 for the title and 10 for each number
            // label. The lower bound of 0 keeps a narrow header from giving a negative width.
            titleLabel_->SetWidth(std::max(0.0f, (joinButton_->GetPosition().x - 7.0f) - numbers - 55.0f));
        }
        else
            titleLabel_->SetWidth(std::max(0.0f, (header_->GetWidth() - kJoinInset) - numbers - 55.0f));
        playersLabel_->CentreVertically();
        levelLabel_->CentreVertically();
    }
}

// ---- the page
namespace UI::Controls::InGame
{
    // Makes an empty page; lines appear only with the first list answer. The session is kept by
    // reference and must outlive the page, whose destructor unsubscribes from it.
    PublicPartiesList::PublicPartiesList(Sessions::InstanceSession& session) : session_(session)
    {
        SetAutoSpan(true, true);
        message_ = new Standard::AdvancedLabel();
        children.Append(message_);
        message_->SetMaxWidth(788.0f);
        message_->SetFont(StyleFont(L"$fontName", L"$globalFontSizeNormal"));
        message_->SetFontItalic(true);
        message_->SetForegroundColour(StyleColour(L"$globalLabelTextColour"));
        message_->SetHorizontalAnchor(kAnchorCentre, message_->anchorOffset);
        message_->GetOwnFormat().GetDefaultStyle().outline = 0xFF000000u;
        message_->SetVisible(false);

        // Nothing but PublicPartyLine objects may go into this stack: the other methods cast its
        // children to that type without a check.
        lineStack_ = &AddScrollingStack(*this);

        session_.PublicPartyListReceived.Subscribe(this, &PublicPartiesList::OnPublicPartiesReceived);
        session_.PublicPartyRequestAnswered.Subscribe(this, &PublicPartiesList::OnWatchedPartyDetails);
        session_.PublicPartyRequestEnded.Subscribe(this, &PublicPartiesList::OnWatchedPartyUnavailable);
        session_.PartyChanged.Subscribe(this, &PublicPartiesList::OnCurrentPartyChanged);
    }

    PublicPartiesList::~PublicPartiesList()
    {
        session_.PublicPartyListReceived.Unsubscribe(this, &PublicPartiesList::OnPublicPartiesReceived);
        session_.PublicPartyRequestAnswered.Unsubscribe(this, &PublicPartiesList::OnWatchedPartyDetails);
        session_.PublicPartyRequestEnded.Unsubscribe(this, &PublicPartiesList::OnWatchedPartyUnavailable);
        session_.PartyChanged.Unsubscribe(this, &PublicPartiesList::OnCurrentPartyChanged);
    }

    // Joining or leaving a listed party changes which line may be joined at once, not at the next
    // list or details.
    void PublicPartiesList::OnCurrentPartyChanged(Sessions::InstanceSession&)
    {
        for (Element* child : lineStack_->children.Items())
            static_cast<PublicPartyLine*>(child)->UpdateJoinEnabled();
    }

    void PublicPartiesList::Update(float totalTime, float elapsed)
    {
        Frame::Update(totalTime, elapsed);
        // The time starts at 0, so the first update on screen asks at once. A request at 12.0 sets
        // the next time to 22.0, and an update at exactly 22.0 still waits. A page shown again
        // after a longer absence also asks at once.
        if (!IsShown() || totalTime <= nextRequestTime_)
            return;
        session_.SendRequestPublicPartyList();
        nextRequestTime_ = totalTime + kRequestInterval;
    }

    void PublicPartiesList::OnSizeChanged()
    {
        Frame::OnSizeChanged();
        // The label is null until the constructor has made it, so a size change before that is
        // passed over.
        if (message_ != nullptr)
            message_->CentreVertically();
    }

    // A copy of the pointers, so a caller may remove lines from the stack while walking the
    // result.
    std::vector<PublicPartyLine*> PublicPartiesList::GetLines() const
    {
        std::vector<PublicPartyLine*> lines;
        for (Element* child : lineStack_->children.Items())
            lines.push_back(static_cast<PublicPartyLine*>(child));
        return lines;
    }

    PublicPartyLine* PublicPartiesList::FindExpandedLine() const
    {
        for (Element* child : lineStack_->children.Items())
            if (auto* line = static_cast<PublicPartyLine*>(child); line->IsExpanded())
                return line;
        return nullptr;
    }

    // Called once for each line, when it is created. A line kept across lists is already
    // subscribed and must not be passed in again.
    void PublicPartiesList::Watch(PublicPartyLine& line)
    {
        line.Expanded.Subscribe(this, &PublicPartiesList::OnLineExpanded);
        line.Collapsed.Subscribe(this, &PublicPartiesList::OnLineCollapsed);
    }

    // Out of the map and the stack, and deleted with it.
    void PublicPartiesList::Forget(PublicPartyLine& line)
    {
        // The map entry goes only if it points at this very line, so another line under the same
        // id would keep its place. The id is read before the removal, after which the line is
        // gone.
        const auto found = linesById_.find(line.GetPartyId());
        if (found != linesById_.end() && found->second == &line)
            linesById_.erase(found);
        lineStack_->children.Remove(&line);
    }

    void PublicPartiesList::OnPublicPartiesReceived(const std::vector<Sessions::PublicPartyRecord>& parties)
    {
        // The open line survives a new list, so a refresh does not close what the player is
        // reading, even if the list no longer names its party.
        PublicPartyLine* kept = FindExpandedLine();
        lineStack_->SuspendLayout();
        // With no open line kept is null, no child's address equals it, and the stack is emptied.
        lineStack_->children.RemoveIf([kept](Element& child) { return &child != kept; });
        // The old pointers lead to lines just removed, so the map starts again with the kept line
        // alone.
        linesById_.clear();
        if (kept != nullptr)
            linesById_[kept->GetPartyId()] = kept;
        std::size_t count = 0;
        for (const Sessions::PublicPartyRecord& party : parties)
        {
            // The kept line already stands for this party, so its new summary is skipped and does
            // not count towards the limit.
            if (kept != nullptr && party.partyId == kept->GetPartyId())
                continue;
            // Counts summaries, not lines, so a repeated party counts each time: summary 1000
            // still gets a line and summary 1001 ends the loop.
            if (++count > kMaxParties)
            {
                if (!warnedFull_)
                    LOG_WARN(L"A public party list of " << parties.size() << L" parties: the page shows the first " << kMaxParties);
                warnedFull_ = true;
                break;
            }
            auto* line = new PublicPartyLine(session_, party);
            // A later summary of the same party replaces the earlier line.
            if (const auto found = linesById_.find(party.partyId); found != linesById_.end())
                lineStack_->children.Remove(found->second);
            linesById_[party.partyId] = line;
            lineStack_->children.Append(line);
            Watch(*line);
        }
        // Redrawn from the details it already holds, which looks its members up again and so picks
        // up changed player records.
        if (kept != nullptr)
            kept->SetDetails(kept->GetDetails());
        lineStack_->ResumeLayout();
        // New lines stand in the order of the list until this sorts them and applies the current
        // filter.
        ApplyFilter();
    }

    void PublicPartiesList::OnLineExpanded(PublicPartyLine* line)
    {
        // Runs before the request below: a closing line sends 0 through OnLineCollapsed, and a 0
        // sent from within Collapse must not follow the new party's id.
        for (Element* child : lineStack_->children.Items())
            if (child != line)
                static_cast<PublicPartyLine*>(child)->Collapse();
        session_.SendPublicPartyRequest(line->GetPartyId());
    }

    // With the line closed there is no party to ask about, so the request carries 0 in place of an
    // id.
    void PublicPartiesList::OnLineCollapsed(PublicPartyLine*) { session_.SendPublicPartyRequest(0); }

    void PublicPartiesList::OnWatchedPartyDetails(const Sessions::PartyInfo& party)
    {
        // An answer can come after its line has left the list; it is then dropped.
        const auto found = linesById_.find(party.partyId);
        if (found == linesById_.end())
            return;
        PublicPartyLine& line = *found->second;
        line.SetDetails(party);
        // Runs before the visibility test, so a line that the filter hides is not opened. It
        // reorders pointers but deletes no line, so the reference stays valid.
        ApplyFilter();
        if (line.IsVisible() && !line.IsExpanded())
            line.Expand();
    }

    void PublicPartiesList::OnWatchedPartyUnavailable()
    {
        // Walks the copy from GetLines, because Forget takes the line out of the stack and deletes
        // it.
        for (PublicPartyLine* line : GetLines())
            if (line->IsExpanded())
                Forget(*line);
        ApplyFilter();
    }

    void PublicPartiesList::SetFilter(const std::wstring& text)
    {
        // Kept, not just applied once, so that each later list is narrowed by the same text.
        filterText_ = text;
        ApplyFilter();
    }

    void PublicPartiesList::CollapseExpandedLine()
    {
        if (PublicPartyLine* line = FindExpandedLine())
            line->Collapse();
    }

    void PublicPartiesList::ApplyFilter()
    {
        // Hidden first; only the two cases with nothing to show turn it on again.
        message_->SetVisible(false);
        // Sorts the stack's own child list in place, so the order of the children is the order on
        // screen. Lines with equal titles keep their order from one call to the next.
        std::vector<Element*>& lines = lineStack_->children.MutableItems();
        // By UTF-16 code unit, case and all: capitals before small letters.
        std::stable_sort(lines.begin(), lines.end(), [](const Element* a, const Element* b) {
            return Utility::CompareUtf16(static_cast<const PublicPartyLine*>(a)->GetTitle(), static_cast<const PublicPartyLine*>(b)->GetTitle()) < 0;
        });
        std::vector<std::wstring> keywords;
        Utility::SplitAndTrim(filterText_, L' ', keywords);
        for (std::wstring& keyword : keywords)
            keyword = Utility::ToLower(keyword);

        // Tested before the keywords, so an empty list gives the "no public parties" text even
        // while a filter is set.
        if (lines.empty())
        {
            message_->SetText(kNoPartiesText);
            message_->SetVisible(true);
            message_->CentreVertically();
        }
        else if (keywords.empty())
        {
            for (Element* line : lines)
                line->SetVisible(true);
        }
        else
        {
            std::size_t shown = 0;
            for (Element* child : lines)
            {
                // Each keyword must occur somewhere in the title, in any order and regardless of
                // case: "fire wing" finds "Wings of Fire" but not "Fire Guard".
                const std::wstring title = Utility::ToLower(static_cast<PublicPartyLine*>(child)->GetTitle());
                const bool matches =
                    std::all_of(keywords.begin(), keywords.end(), [&title](const std::wstring& keyword) { return title.find(keyword) != std::wstring::npos; });
                child->SetVisible(matches);
                // Adds 1 for a match and 0 otherwise.
                shown += matches;
            }
            if (shown == 0)
            {
                message_->SetText(kNoMatchesText);
                message_->SetVisible(true);
                message_->CentreVertically();
            }
        }
        // The sort moved the children directly, and lines may have been shown or hidden, so the
        // stack has to be laid out again.
        lineStack_->RequestLayout();
    }
}
