#pragma once
// The social panel's friends page: every entry of the session's friend map in one of three folding
// sections (online friends, friend invitations to answer, offline friends), each titled with its
// count. Rows follow the session's friend and player events; a row's account line and character
// bar are bound, and a replaced row deleted, only at the next frame's update, never inside the
// session event that caused them.

#include <deque>
#include <string>
#include <unordered_map>

#include "ui/controls/standard/frame.h"

namespace Sessions
{
    class InstanceSession;
    struct PlayerRecord;
}

namespace UI::Controls::Layout
{
    class LayoutFrame;
}

namespace UI::Controls::InGame
{
    class AccountLine;
    class CharacterBar;
    class SocialCategory;

    class FriendsList : public Standard::Frame
    {
    public:
        static constexpr const wchar_t* kOnlineTitle = L"- <colour:rgb(255,255,255)>{#} Online -";
        static constexpr const wchar_t* kInvitationsTitle = L"- <colour:rgb(255,255,255)>{#} Invitations Received -";
        static constexpr const wchar_t* kOfflineTitle = L"- <colour:rgb(255,255,255)>{#} Offline -";
        // Ours: accounts past this many get no row (one warning).
        static constexpr std::size_t kMaxRows = 1000;

        explicit FriendsList(Sessions::InstanceSession& session);
        FriendsList(const FriendsList&) = delete;
        ~FriendsList() override;
        Element* Clone() const override { return nullptr; }

        void Update(float totalTime, float elapsed) override;

        SocialCategory& GetOnline() const { return *online_; }
        SocialCategory& GetInvitations() const { return *invitations_; }
        SocialCategory& GetOffline() const { return *offline_; }
        // The row showing the account, or null.
        Layout::LayoutFrame* FindRow(const std::wstring& accountName) const;

    private:
        void OnFriendEntryChanged(const std::wstring& name, std::uint8_t isFriend, std::uint8_t second);
        void OnFriendEntryRemoved(const std::wstring& name);
        void OnPlayerInfoChanged(const Sessions::PlayerRecord& record, const Sessions::PlayerRecord& previous);
        void PlaceAccount(const std::wstring& name, bool isFriend);
        Layout::LayoutFrame* PrepareRow(const Sessions::PlayerRecord& record, SocialCategory& category);
        void Append(Layout::LayoutFrame& row, Element* control);
        void RefreshCounts();
        void Answer(Layout::LayoutFrame* row, bool accept);

        Sessions::InstanceSession& session_;
        SocialCategory* online_ = nullptr;
        SocialCategory* invitations_ = nullptr;
        SocialCategory* offline_ = nullptr;
        std::unordered_map<std::wstring, Layout::LayoutFrame*> rows_;
        std::deque<Layout::LayoutFrame*> rowsToRemove_;
        std::deque<AccountLine*> linesToBind_;
        std::deque<CharacterBar*> barsToBind_;
        bool warnedFull_ = false;
    };
}
