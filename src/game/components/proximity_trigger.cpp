/*
 * Makes an object watch the tile map around it and fire when a suitable object comes near. The
 * type gathers its settings through the Set methods, and a component copies conditions and radius
 * from it when built, so one instance can switch itself off without touching the others. Update
 * searches the tiles around the owner, with a cheap distance test first and Accepts second. The
 * one object found goes to the listeners and then to the type's script.
 */
#include "game/components/proximity_trigger.h"

#include "data/level_tables.h"
#include "game/components/npc.h"
#include "game/components/player.h"
#include "game/components/positioned.h"
#include "game/components/stats.h"
#include "game/game_object.h"
#include "resource/exception.h"
#include "tile_map/tile_map.h"

namespace Game::Components
{
    namespace
    {
        std::uint32_t QuestFlag(const std::wstring& name)
        {
            // The lookup's "none" value becomes an exception before the cast, so it never lands in
            // a flag list as if it were a flag number.
            const int flag = Data::FindQuestFlag(name);
            if (flag == Data::kNoQuestFlag)
                throw ::Resource::Exception() << L"Not a valid quest flag: " << name;
            return static_cast<std::uint32_t>(flag);
        }
    }

    Component* ProximityTriggerType::CreateComponent(Object& owner) const
    {
        // The component keeps a pointer to this type for its flag lists and script, so the type
        // must outlive it.
        return new ProximityTrigger(owner, *this);
    }

    bool ProximityTriggerType::SetBool(const std::string& name, bool value)
    {
        if (name != "multi_trigger")
            return false;
        multiTrigger = value;
        return true;
    }

    bool ProximityTriggerType::SetInt(const std::string& name, std::int32_t value)
    {
        if (name != "radius")
            return false;
        radius = value;
        return true;
    }

    bool ProximityTriggerType::SetString(const std::string& name, const std::wstring& value)
    {
        if (name == "condition")
        {
            // The bits are ORed in, so giving "condition" twice, once with each text, makes the
            // trigger accept both kinds.
            if (value == L"players")
                conditions |= Players;
            else if (value == L"enemies")
                conditions |= Enemies;
            else
                throw std::runtime_error("Invalid proximity trigger condition");
        }
        else if (name == "required_quest_flag")
            requiredFlags.push_back(QuestFlag(value));
        else if (name == "alternate_quest_flag")
            alternateFlags.push_back(QuestFlag(value));
        else if (name == "disable_quest_flag")
            disablingFlags.push_back(QuestFlag(value));
        else if (name == "on_triggered")
            ParseEventScript(value, static_cast<GameObjectType&>(GetOwnerType()), onTriggered);
        else
            return false;
        return true;
    }

    bool ProximityTrigger::Accepts(GameObject& candidate, std::uint8_t marks) const
    {
        // A nonzero stat 889 hides the candidate from both conditions; one without stats goes on
        // to the tests below.
        if (const auto* stats = candidate.GetStats(); stats != nullptr && stats->GetLookup().GetStatValue(889) != 0)
            return false;
        // The Actor mark stands for the Actor component, which a type has or lacks for good.
        if ((conditions & ProximityTriggerType::Enemies) != 0 && (marks & Positioned::ActorMark) != 0 &&
            ((candidate.team ^ GetGameObject().team) & 0x7F) != 0)
        {
            // The team test above ignores the top bit: teams 0x81 and 0x01 count as the same. An
            // enemy without an NPC component passes here at once, with no look at quest flags,
            // while an NPC whose available is nonzero falls through to the player test.
            const auto* npc = candidate.GetNPC();
            if (npc == nullptr || npc->available == 0)
                return true;
        }
        if ((conditions & ProximityTriggerType::Players) != 0)
        {
            const auto* player = candidate.GetPlayer();
            if (player == nullptr || !player->HasNoQuestFlags(type_->disablingFlags))
                return false;
            // The disabling flags were tested first, so one of them outweighs a full set of
            // required or alternate flags.
            if (player->HasAllQuestFlags(type_->requiredFlags))
                return true;
            // The alternate flags are a second way in. The emptiness test closes it for a type
            // that lists none.
            return !type_->alternateFlags.empty() && player->HasAllQuestFlags(type_->alternateFlags);
        }
        return false;
    }

    void ProximityTrigger::Update(float)
    {
        const std::int32_t r = radius;
        if (r == 0)
            return;
        // Only an object with an Actor (enemies) or a Player (players) can be accepted, so the
        // search looks at those alone, and not at all while none is filed near.
        const std::uint8_t marks = static_cast<std::uint8_t>(((conditions & ProximityTriggerType::Enemies) != 0 ? Positioned::ActorMark : 0) |
                                                             ((conditions & ProximityTriggerType::Players) != 0 ? Positioned::PlayerMark : 0));
        if (marks == 0)
            return;
        if (positioned_ == nullptr)
        {
            // Both live as long as the object: found once rather than through the object every frame.
            GameObject& owner = GetGameObject();
            positioned_ = &owner.GetPositioned();
            map_ = &owner.GetWorld().GetTileMap();
        }
        // The cell is read anew on each update, so the watched area follows an owner that moves.
        const Utility::Point at = positioned_->GetCell();
        // Sums are made in 64 bits so that a large radius cannot overflow, and the upper clamp
        // leaves room for the + 1 below. With x = 100 and r = 30 the columns run from 70 / 23 = 3
        // to 130 / 23 = 5, giving the bounds 3 and 6.
        auto tile = [](std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v / 23, INT32_MIN, INT32_MAX - 1)); };
        const Utility::Rect tiles{tile(static_cast<std::int64_t>(at.x) - r), tile(static_cast<std::int64_t>(at.y) - r),
                                  tile(static_cast<std::int64_t>(at.x) + r) + 1, tile(static_cast<std::int64_t>(at.y) + r) + 1};
        const float limit = static_cast<float>(r) * static_cast<float>(r);
        // The owner is at distance 0 from itself, so it is told apart by its link.
        const Terrain::CellLink* self = &positioned_->GetLink();
        Positioned* found = map_->FindInCellRect(tiles, marks, [&](const Terrain::TileMap::FiledObject& other) {
            // The distance first, from the cell's own copy: most candidates end here unvisited.
            const std::int64_t dx = static_cast<std::int64_t>(other.cell.x) - at.x;
            const std::int64_t dy = static_cast<std::int64_t>(other.cell.y) - at.y;
            // The comparison is of squares and includes the rim: with r = 30, an offset of (18,
            // 24) gives 324 + 576 = 900, which is not above 900.
            if (static_cast<float>(dx * dx + dy * dy) > limit || other.link == self)
                return false;
            return Accepts(*other.object, other.marks);
        });
        if (found == nullptr)
            return;
        GameObject& accepted = found->GetObject();
        // Switched off before anyone is told, so a listener or script that sets radius again has
        // the last word. With multiTrigger set, nothing remembers the last hit, and an object that
        // stays in range fires the trigger on every update.
        if (!type_->multiTrigger)
            radius = 0;
        // Indexed because a listener may add another during the call, which could invalidate
        // iterators; one added that way is called in this same pass.
        for (std::size_t i = 0; i < listeners_.size(); ++i)
            listeners_[i]->OnTriggered(accepted);
        RunEventScriptWithTriggerer(type_->onTriggered, GetGameObject(), accepted);
    }
}
