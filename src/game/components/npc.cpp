/*
 * Replicates an NPC's two flag bytes and works out which talks it offers a player. ReadChanges
 * turns a difference between old and new flags into events. The talk queries first rule out an
 * unavailable NPC, then walk its talk rows by index and put each through IsTalkOpen, which checks
 * quest flags and then difficulty. CollectTalks serves both the strict and the lenient query, and
 * a null badFlag pointer is what selects strict all the way down.
 */
#include "game/components/npc.h"

#include "data/all_tables.h"
#include "data/level_tables.h"
#include "game/components/actor_services.h"
#include "game/components/animated.h"
#include "game/components/player.h"
#include "game/game_object.h"
#include "network/packet.h"

namespace Game::Components
{
    Component* NPCType::CreateComponent(Object& owner) const
    {
        return new NPC(owner, *this);
    }

    bool NPCType::SetBool(const std::string& name, bool value)
    {
        if (name != "marker_enabled")
            return false;
        // Read by NPC's constructor as the starting marker, so a later change affects only NPCs
        // created afterwards.
        markerEnabled = value;
        return true;
    }

    // Order and width must match ReadState. WriteChanges sends this same form, which is why
    // ReadChanges can call ReadState.
    void NPC::WriteState(Network::TcpStream& stream)
    {
        Network::WriteU8(stream, available);
        Network::WriteU8(stream, marker);
    }

    void NPC::ReadState(Network::TcpStream& stream)
    {
        Network::ReadU8(stream, available);
        Network::ReadU8(stream, marker);
    }

    void NPC::ReadChanges(Network::TcpStream& stream)
    {
        // Both old values are saved first because ReadState overwrites both fields. The events
        // follow once both are stored, so a handler sees the new pair.
        const std::uint8_t oldMarker = marker;
        const std::uint8_t oldAvailable = available;
        ReadState(stream);
        if (marker != oldMarker)
            MarkerChangedEvent.Raise(*this);
        // Raised only on the step from nonzero to 0: 1 to 0 raises it, while 0 to 0 and 0 to 1 do
        // not.
        if (available == 0 && oldAvailable != 0)
            BecameUnavailableEvent.Raise(*this);
    }

    bool NPC::IsUnavailable() const
    {
        if (available == 0)
            return true;
        // Without a Life component the pointer is null and the flag alone decides.
        const auto* life = dynamic_cast<const LifeServices*>(GetOwner().FindComponent("Life"));
        return life != nullptr && life->GetLife() < 1;
    }

    bool NPC::IsTalkOpen(const Data::RowReference& talk, const Player& player) const { return IsTalkOpen(talk, player, nullptr); }

    bool NPC::IsTalkOpen(const Data::RowReference& talk, const Player& player, bool* badFlag) const
    {
        // The cast is unchecked: talk must be a non-null reference to an NPCTalk row.
        const auto& row = *static_cast<const Data::NPCTalk_Row*>(talk.Address());
        // Strict (no badFlag): a flag outside 1 to 512 throws. Lenient: it counts as clear.
        const auto has = [&](std::uint32_t flag) {
            // In lenient mode a required flag of 513 closes the talk, while a forbidden flag of
            // 513 does not block it. The checks stop at the first failure, so a bad flag after it
            // goes unnoticed.
            if (badFlag == nullptr || (flag >= 1 && flag <= 512))
                return player.HasQuestFlag(flag);
            *badFlag = true;
            return false;
        };
        for (std::uint32_t flag : row.RequiredFlags())
            if (!has(flag))
                return false;
        for (std::uint32_t flag : row.ForbiddenFlags())
            if (has(flag))
                return false;
        // An empty list means no restriction, so the area is needed only for restricted talks;
        // without an area those stay closed.
        if (row.Difficulties().empty())
            return true;
        const World::AreaDescription* area = player.GetGameObject().GetWorld().GetArea();
        if (area == nullptr)
            return false;
        for (const Data::RowReference& difficulty : row.Difficulties())
            if (difficulty && difficulty.RowIndex() + 1 == area->difficultyNumber)
                return true;
        return false;
    }

    std::vector<Data::RowReference> NPC::GetAvailableTalks(const Player& player) const { return CollectTalks(player, nullptr); }

    std::vector<Data::RowReference> NPC::GetAvailableTalks(const Player& player, const std::function<void(const Data::RowReference&)>& badFlag) const
    {
        return CollectTalks(player, &badFlag);
    }

    std::vector<Data::RowReference> NPC::CollectTalks(const Player& player, const std::function<void(const Data::RowReference&)>* badFlag) const
    {
        std::vector<Data::RowReference> talks;
        if (IsUnavailable() || !type_->npcRow)
            return talks;
        const auto table = Data::GetNPCTalkTable();
        // The first index without a row ends the walk: with rows 0, 1 and 3, row 3 is never
        // reached.
        for (std::int32_t index = 0;; ++index)
        {
            Data::RowReference talk = Data::FindRowByKey(table, type_->npcRow, index);
            if (!talk)
                break;
            // Fresh for each row, so a talk with several bad flags is still reported once.
            bool bad = false;
            const bool open = IsTalkOpen(talk, player, badFlag != nullptr ? &bad : nullptr);
            // bad can be true only if badFlag was given. The second test skips an empty
            // std::function, whose call would throw.
            if (bad && *badFlag)
                (*badFlag)(talk);
            if (open)
                talks.push_back(std::move(talk));
        }
        return talks;
    }

    // Stops at the first match. If talk 0 has no flag of its own, talk 1 has one already set and
    // talk 2 has one still clear, talk 2 is returned and later rows are not examined.
    Data::RowReference NPC::FindFirstNewTalk(const Player& player) const
    {
        if (IsUnavailable() || !type_->npcRow)
            return {};
        const auto table = Data::GetNPCTalkTable();
        for (std::int32_t index = 0;; ++index)
        {
            Data::RowReference talk = Data::FindRowByKey(table, type_->npcRow, index);
            if (!talk)
                return {};
            if (!IsTalkOpen(talk, player))
                continue;
            const std::uint32_t flag = static_cast<const Data::NPCTalk_Row*>(talk.Address())->QuestFlag();
            // The no-flag value must be compared first: it lies within the valid flag range, so
            // HasQuestFlag would answer for it and the talk could pass as new.
            if (flag != static_cast<std::uint32_t>(Data::kNoQuestFlag) && !player.HasQuestFlag(flag))
                return talk;
        }
    }
}

namespace Game::Components
{
    // Refers to the row held by the type, so it is shared by all NPCs of that type and changes
    // with SetNPCRow.
    const Data::RowReference& NPC::GetNpcRow() const { return type_->npcRow; }

    void NPCType::SetNPCRow(Data::RowReference row)
    {
        npcRow = std::move(row);
        // Reads npcRow because row has just been moved from. If there is no row, the animated
        // object is left as it was.
        if (const auto* npc = npcRow.Get<Data::NPCs_Row>())
            SetAnimatedObjectFromRow(GetOwnerType(), std::wstring(npc->AnimatedObject()));
    }
}
