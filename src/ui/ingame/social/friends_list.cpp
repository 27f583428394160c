/*
 * Keeps one row per listed account, with rows_ mapping the account name to the row now showing it.
 * The constructor's first pass, friend entry changes and player record changes all go through
 * PlaceAccount, which picks the section, has PrepareRow make an empty row and fills it through
 * Append. Append queues the new lines and bars, and replaced or removed rows are queued as well.
 * Update then drops queued controls that belong to dying rows, binds the rest to the session, and
 * deletes the rows last.
 */
#include "ui/ingame/social/friends_list.h"

#include "session/instance_session.h"
#include "ui/controls/layout/layout_frame.h"
#include "ui/ingame/social/accept_decline_control.h"
#include "ui/ingame/social/social_category.h"
#include "ui/ingame/social/social_rows.h"
#include "utility/log.h"

namespace UI::Controls::InGame
{
    namespace
    {
        // Replaces the first '#', so "{#} Online" with a count of 3 becomes "{3} Online". The
        // format must contain a '#': without one, find gives npos and replace throws.
        std::wstring Counted(const wchar_t* format, std::size_t count)
        {
            std::wstring title = format;
            title.replace(title.find(L'#'), 1, std::to_wstring(count));
            return title;
        }
    }

    // The three sections must exist before RefreshCounts and PlaceAccount run, as both dereference
    // them. The session is held by reference and used again in the destructor, so it must outlive
    // the page.
    FriendsList::FriendsList(Sessions::InstanceSession& session) : session_(session)
    {
        SetAutoSpan(true, true);
        Layout::LayoutFrame& stack = AddScrollingStack(*this);
        for (SocialCategory** category : {&online_, &invitations_, &offline_})
        {
            *category = new SocialCategory();
            stack.children.Append(*category);
        }
        RefreshCounts();

        session_.SocialListEntryChanged.Subscribe(this, &FriendsList::OnFriendEntryChanged);
        session_.SocialListEntryRemoved.Subscribe(this, &FriendsList::OnFriendEntryRemoved);
        session_.PlayerInfoChanged.Subscribe(this, &FriendsList::OnPlayerInfoChanged);
        for (const auto& [name, flags] : session_.GetFriends())
            PlaceAccount(name, flags.isFriend != 0);
    }

    FriendsList::~FriendsList()
    {
        session_.SocialListEntryChanged.Unsubscribe(this, &FriendsList::OnFriendEntryChanged);
        session_.SocialListEntryRemoved.Unsubscribe(this, &FriendsList::OnFriendEntryRemoved);
        session_.PlayerInfoChanged.Unsubscribe(this, &FriendsList::OnPlayerInfoChanged);
    }

    // A row waiting for deletion is no longer found here, although it stays in its section until
    // the next Update.
    Layout::LayoutFrame* FriendsList::FindRow(const std::wstring& accountName) const
    {
        const auto found = rows_.find(accountName);
        return found != rows_.end() ? found->second : nullptr;
    }

    void FriendsList::OnFriendEntryChanged(const std::wstring& name, std::uint8_t isFriend, std::uint8_t) { PlaceAccount(name, isFriend != 0); }

    void FriendsList::OnFriendEntryRemoved(const std::wstring& name)
    {
        const auto found = rows_.find(name);
        if (found == rows_.end())
            return;
        // Leaving rows_ at the moment it is queued means a row enters rowsToRemove_ once, so
        // Update can't delete it twice.
        rowsToRemove_.push_back(found->second);
        rows_.erase(found);
    }

    void FriendsList::OnPlayerInfoChanged(const Sessions::PlayerRecord& record, const Sessions::PlayerRecord&)
    {
        // Player records also change for accounts outside the friend map; those are ignored.
        const auto entry = session_.GetFriends().find(record.accountName);
        if (entry != session_.GetFriends().end())
            PlaceAccount(record.accountName, entry->second.isFriend != 0);
    }

    void FriendsList::PlaceAccount(const std::wstring& name, bool isFriend)
    {
        // A friend entry may come before its player record. It gets no row then;
        // OnPlayerInfoChanged places it once the record arrives.
        const Sessions::PlayerInfo* record = session_.FindPlayerByAccountName(name);
        if (record == nullptr)
            return;
        // A pending invitation goes to the invitations section whether or not the account is
        // online.
        SocialCategory& category = !isFriend ? *invitations_ : record->online != 0 ? *online_ : *offline_;
        Layout::LayoutFrame* row = PrepareRow(*record, category);
        if (row == nullptr)
            return;
        if (!isFriend)
        {
            Append(*row, new AccountLine(*record, nullptr, AccountLine::kRightCap));
            Append(*row, new CharacterBar(*record, nullptr, 15));
            auto* answer = new AcceptDeclineControl(L"", L"");
            row->children.Append(answer);
            answer->SetHorizontalAnchor(kAnchorCentre, answer->anchorOffset);
            // Capturing the raw row is sound because the control is the row's child. Rows are
            // deleted in Update and not in the session's event handlers, so an answer that changes
            // the friend map doesn't destroy the control still raising this event.
            answer->Accepted.SubscribeFunctor([this, row] { Answer(row, true); });
            answer->Declined.SubscribeFunctor([this, row] { Answer(row, false); });
        }
        else
        {
            Append(*row, new AccountLine(*record, nullptr, AccountLine::kRightCap | AccountLine::kOptionsButton));
            if (record->online != 0)
                Append(*row, new CharacterBar(*record, nullptr, 15));
        }
        // A moved account is counted twice until Update deletes its old row: a sole friend going
        // offline shows 1 in both the online and the offline title for that time.
        RefreshCounts();
    }

    // Returns a new empty row for the caller to fill, or null when nothing is to be built: the
    // account already has a row in this section, or the page is full. The limit is checked for
    // accounts without a row, so moving between sections still works at kMaxRows.
    Layout::LayoutFrame* FriendsList::PrepareRow(const Sessions::PlayerRecord& record, SocialCategory& category)
    {
        const auto found = rows_.find(record.accountName);
        if (found != rows_.end())
        {
            if (found->second->GetParent() == &category.GetContent())
                return nullptr;
            rowsToRemove_.push_back(found->second);
            rows_.erase(found);
        }
        else if (rows_.size() >= kMaxRows)
        {
            if (!warnedFull_)
                LOG_WARN(L"The friends page shows at most " << kMaxRows << L" accounts; \"" << record.accountName << L"\" and later ones get no row");
            warnedFull_ = true;
            return nullptr;
        }
        auto* row = new Layout::LayoutFrame();
        // Answer reads the account to send back from this name.
        row->SetName(record.accountName);
        category.GetContent().children.Append(row);
        row->SetAutoSpan(true, false);
        row->SetAutoSize(false, true);
        rows_[record.accountName] = row;
        return row;
    }

    void FriendsList::Append(Layout::LayoutFrame& row, Element* control)
    {
        row.children.Append(control);
        if (auto* frame = dynamic_cast<Standard::Frame*>(control))
            frame->SetAutoSpan(true, false);
        // Both kinds are created with a null session and get the real one in Update.
        if (auto* line = dynamic_cast<AccountLine*>(control))
            linesToBind_.push_back(line);
        else if (auto* bar = dynamic_cast<CharacterBar*>(control))
            barsToBind_.push_back(bar);
    }

    void FriendsList::Answer(Layout::LayoutFrame* row, bool accept)
    {
        // A copy: the send may change the friend map, which queues the row's removal.
        const std::wstring account = row->GetName();
        if (accept)
            session_.SendAcceptFriend(account);
        else
            session_.SendRemoveFriend(account);
    }

    void FriendsList::RefreshCounts()
    {
        online_->SetTitle(Counted(kOnlineTitle, online_->GetContent().children.Size()));
        invitations_->SetTitle(Counted(kInvitationsTitle, invitations_->GetContent().children.Size()));
        offline_->SetTitle(Counted(kOfflineTitle, offline_->GetContent().children.Size()));
    }

    void FriendsList::Update(float totalTime, float elapsed)
    {
        Frame::Update(totalTime, elapsed);
        // Rows that go are taken out of the queues first: their controls are deleted with them.
        for (Layout::LayoutFrame* row : rowsToRemove_)
        {
            std::erase_if(linesToBind_, [row](const AccountLine* line) { return line->IsSelfOrDescendantOf(row); });
            std::erase_if(barsToBind_, [row](const CharacterBar* bar) { return bar->IsSelfOrDescendantOf(row); });
        }
        for (AccountLine* line : linesToBind_)
            line->SetSession(&session_);
        linesToBind_.clear();
        for (CharacterBar* bar : barsToBind_)
            bar->SetSession(&session_);
        barsToBind_.clear();
        if (rowsToRemove_.empty())
            return;
        // The queue is emptied before any row is deleted, so a row queued during the deletions
        // waits for the next Update. The explicit clear is needed because a moved-from deque has
        // no guaranteed content.
        const std::deque<Layout::LayoutFrame*> removing = std::move(rowsToRemove_);
        rowsToRemove_.clear();
        // Taken out of its section and, as the section owns it, deleted.
        for (Layout::LayoutFrame* row : removing)
            if (Element* parent = row->GetParent())
                parent->children.Remove(row);
        RefreshCounts();
    }
}
