/*
 * Keeps a column of frames in step with a session's other players. Players arrive through the
 * registry callbacks, through Rebuild's walk over the session and, in team mode, through Update;
 * all of these go through AddPlayer, which alone decides who gets a frame. entries_ and the
 * column's children are parallel lists, so an index in one is the same index in the other. The
 * session given to SetSession must stay alive until it is replaced or cleared, because letting go
 * of it still uses the old pointer.
 */
#include "ui/ingame/social/player_frame_list.h"

#include <algorithm>

#include "game/components/player.h"
#include "game/game_object.h"
#include "client_world/client_world.h"
#include "ui/controls/layout/layout_frame.h"
#include "ui/ingame/hud/local_player_frame.h"

namespace UI::Controls::InGame
{
    namespace
    {
        // Keeps the low seven bits, so the result is 0 to 127: 0x83 gives 3.
        std::int32_t TeamOf(const Game::GameObject& object) { return object.team & 0x7F; }

        const Game::GameObject* OwnerOf(const Game::Components::Player& player) { return &player.GetGameObject(); }
    }

    PlayerFrameList::PlayerFrameList()
    {
        SetAutoSize(true, true);
        column_ = new Layout::LayoutFrame();
        children.Append(column_);
        column_->SetAutoSize(true, true);
    }

    // Drops both registrations through the session, which must still be alive here unless
    // SetSession(nullptr) came earlier.
    PlayerFrameList::~PlayerFrameList() { SetSession(nullptr); }

    // Needs a non-null session_. The two registrations are made and dropped as a pair, and
    // SetSession keeps the calls alternating between true and false.
    void PlayerFrameList::Listen(bool listen)
    {
        Game::ObjectRegistry& registry = session_->GetWorld().GetRegistry();
        if (listen)
        {
            registry.AddListener(this);
            session_->PartyChanged.Subscribe(this, &PlayerFrameList::OnPartyChanged);
        }
        else
        {
            registry.RemoveListener(this);
            session_->PartyChanged.Unsubscribe(this, &PlayerFrameList::OnPartyChanged);
        }
    }

    void PlayerFrameList::SetSession(Sessions::InstanceSession* session)
    {
        // The old session is let go before session_ changes, since Listen reaches the registry and
        // the event through that pointer.
        if (session_ != nullptr)
        {
            Listen(false);
            RemoveAll();
            FitColumn();
        }
        session_ = session;
        if (session_ == nullptr)
            return;
        // Read once per session, and set before Rebuild because AddPlayer filters by it.
        mode_ = session_->IsTeamInstance() ? kTeamMode : kPartyMode;
        Listen(true);
        Rebuild();
    }

    Game::GameObject* PlayerFrameList::Find(std::uint32_t id) const { return session_ != nullptr ? session_->GetWorld().GetRegistry().FindEntity(id) : nullptr; }

    // TeamOf never gives a negative number, so the -1 matches no player.
    std::int32_t PlayerFrameList::LocalTeam() const
    {
        const Game::GameObject* local = session_ != nullptr ? session_->GetWorld().GetLocalPlayer() : nullptr;
        return local != nullptr ? TeamOf(*local) : -1;
    }

    // Drops one player from both lists. It does not refit the column, so callers run FitColumn
    // once their removals are done.
    void PlayerFrameList::RemoveAt(std::size_t index)
    {
        // Read before the erase, which destroys the entry.
        LocalPlayerFrame* frame = entries_[index].frame;
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
        column_->children.Remove(frame);
    }

    void PlayerFrameList::RemoveAll()
    {
        while (!entries_.empty())
            RemoveAt(entries_.size() - 1);
    }

    void PlayerFrameList::FitColumn()
    {
        // The column goes first, as this frame's own size follows from it.
        column_->UpdateAutoSize();
        UpdateAutoSize();
    }

    void PlayerFrameList::Rebuild()
    {
        if (session_ == nullptr)
            return;
        column_->SuspendLayout();
        RemoveAll();
        for (const Sessions::InstanceSession::OtherPlayer& other : session_->GetOtherPlayers())
            if (other.player != nullptr)
                AddPlayer(*other.player);
        column_->ResumeLayout();
        // AddPlayer fits the column only when it adds someone, so this covers a rebuild that only
        // took frames away.
        FitColumn();
    }

    void PlayerFrameList::AddPlayer(Game::Components::Player& player)
    {
        if (session_ == nullptr)
            return;
        const Game::GameObject* object = OwnerOf(player);
        if (object == nullptr || object == session_->GetWorld().GetLocalPlayer())
            return;
        const std::uint32_t id = object->GetId();
        // Compared by id, so repeated calls from Update and the registry do not add a second
        // frame.
        if (std::any_of(entries_.begin(), entries_.end(), [id](const Entry& entry) { return entry.objectId == id; }))
            return;
        if (mode_ == kPartyMode)
        {
            const auto& others = session_->GetOtherPlayers();
            // The player must be in the session's list with inMyParty set; one the list does not
            // hold is refused, even if the registry has just reported it.
            if (std::none_of(others.begin(), others.end(), [&player](const auto& other) { return other.player == &player && other.inMyParty != 0; }))
                return;
        }
        else if (mode_ != kTeamMode || TeamOf(*object) != LocalTeam())
            return;

        auto* frame = new LocalPlayerFrame(player);
        frame->SetMargin({0.0f, 0.0f, 0.0f, kFrameMargin});
        // Sorted by name; a new name goes after the equal ones.
        const auto at = std::upper_bound(entries_.begin(), entries_.end(), player.GetName(),
                                         [](const std::wstring& name, const Entry& entry) { return name < entry.name; });
        // Worked out before the insert, which invalidates the iterator. With Ann, Bob and Cid
        // held, a second Bob gets index 2 in both lists.
        const auto index = static_cast<std::size_t>(at - entries_.begin());
        // The entry holds its own copy of the name, so the order stays valid for the search above
        // even if the player's name changes later.
        entries_.insert(at, {id, player.GetName(), frame});
        column_->children.Insert(index, frame);
        FitColumn();
    }

    void PlayerFrameList::RemovePlayer(const Game::Components::Player& player)
    {
        const Game::GameObject* object = OwnerOf(player);
        if (object == nullptr)
            return;
        for (std::size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].objectId == object->GetId())
            {
                RemoveAt(i);
                FitColumn();
                return;
            }
    }

    bool PlayerFrameList::HasPlayerComponent(const Game::GameObject& object) { return object.GetComponent<Game::Components::Player>("Player") != nullptr; }

    void PlayerFrameList::OnObjectAdded(Game::GameObject& object)
    {
        if (auto* player = object.GetComponent<Game::Components::Player>("Player"))
            AddPlayer(*player);
    }

    void PlayerFrameList::OnObjectRemoved(Game::GameObject& object)
    {
        if (const auto* player = object.GetComponent<Game::Components::Player>("Player"))
            RemovePlayer(*player);
    }

    void PlayerFrameList::OnPartyChanged(Sessions::InstanceSession&)
    {
        // Party changes do not matter in team mode, where Update does the work.
        if (mode_ == kPartyMode)
            Rebuild();
    }

    void PlayerFrameList::Update(float totalTime, float elapsed)
    {
        Frame::Update(totalTime, elapsed);
        if (mode_ != kTeamMode || session_ == nullptr)
            return;
        const std::int32_t team = LocalTeam();
        column_->SuspendLayout();
        // Backwards, so a removal shifts only entries already checked: three entries are visited
        // as 2, 1, 0, and with none the body does not run.
        for (std::size_t i = entries_.size(); i-- > 0;)
        {
            // A player whose object is gone and one who changed team both lose their frame.
            // Without a local player the team is -1 and every frame goes.
            const Game::GameObject* object = Find(entries_[i].objectId);
            if (object == nullptr || TeamOf(*object) != team)
                RemoveAt(i);
        }
        // Players who already have a frame are passed over by AddPlayer's id check, so this can
        // run on every update.
        for (const Sessions::InstanceSession::OtherPlayer& other : session_->GetOtherPlayers())
        {
            const Game::GameObject* object = other.player != nullptr ? OwnerOf(*other.player) : nullptr;
            if (object != nullptr && TeamOf(*object) == team)
                AddPlayer(*other.player);
        }
        column_->ResumeLayout();
        FitColumn();
    }

    std::vector<std::wstring> PlayerFrameList::GetNames() const
    {
        std::vector<std::wstring> names;
        for (const Entry& entry : entries_)
            names.push_back(entry.name);
        return names;
    }
}
