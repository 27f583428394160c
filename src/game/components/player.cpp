/*
 * Keeps a player's experience, level and quest flags in step with the server and tells listeners
 * about changes. ReadState takes in a full record, while ReadChanges applies a difference: a
 * replaced flag set, a gain, or both. Every experience total passes through SetExperience, which
 * derives the level from it, so the two cannot drift apart. Quest flags lie in three sets, and the
 * difficulty picks the set that FindQuestState and the flag questions read. The Actor component is
 * looked up at each use and may be absent.
 */
#include "game/components/player.h"

#include <algorithm>
#include <stdexcept>

#include "utility/hash_name.h"
#include "data/all_tables.h"
#include "data/level_tables.h"
#include "game/components/actor_services.h"
#include "game/components/animated.h"
#include "game/components/stats.h"
#include "game/components/positioned.h"
#include "game/game_object.h"
#include "network/packet.h"
#include "tile_map/tile_map.h"
#include "utility/random.h"

namespace Game
{
    // Tries keys (quest, 0), (quest, 1) and so on until one has no row, so a quest's states must
    // be numbered without a gap: with 0, 1 and 3 present, 3 is never reached. A state with both
    // lists empty matches at once, and a listed flag outside 1 to 512 throws.
    Data::RowReference FindQuestState(const Components::Player& player, const Data::RowReference& quest, std::uint32_t difficulty)
    {
        const auto table = Data::GetQuestStatesTable();
        auto all = [&](const auto& flags, bool set) {
            for (std::int32_t flag : flags)
                if (player.HasQuestFlag(static_cast<std::uint32_t>(flag), difficulty) != set)
                    return false;
            return true;
        };
        for (std::int32_t index = 0;; ++index)
        {
            Data::RowReference state = Data::FindRowByKey(table, quest, index);
            if (!state)
                return {};
            const auto& row = *static_cast<const Data::QuestStates_Row*>(state.Address());
            if (all(row.RequiredFlags(), true) && all(row.ForbiddenFlags(), false))
                return state;
        }
    }
}

namespace Game::Components
{
    Component* PlayerType::CreateComponent(Object& owner) const
    {
        return new Player(owner, this);
    }

    void PlayerType::Validate()
    {
        inventoriesIndex = GetOwnerType().FindComponent("Inventories");
    }

    namespace
    {
        // A negative index means the type has no such component; it must be caught before the cast
        // to an unsigned index. Callers put the result through dynamic_cast, which passes null on.
        ComponentType* FindOwnerComponentType(ObjectType& owner, std::string_view name)
        {
            // A negative index means the type has no such component; it must be caught before the
            // cast to an unsigned index. Callers put the result through dynamic_cast, which passes
            // null on.
            const int index = owner.FindComponent(name);
            return index < 0 ? nullptr : &owner.GetComponentType(static_cast<std::size_t>(index));
        }

        // The "WashedUp" action's id: its name key masked to 14 bits.
        constexpr std::uint16_t kWashedUp = Actions::HashName("WashedUp") & 0x3FFF;
    }

    // Needs the owner type's other component types in place already: an Actor or Stats type that
    // is not found is skipped without an error. A null row leaves the type as it was.
    void PlayerType::SetCharacterRow(const Data::RowReference& reference)
    {
        const auto* row = reference.Get<Data::Characters_Row>();
        if (row == nullptr)
            return;
        ObjectType& owner = GetOwnerType();
        if (auto* actor = dynamic_cast<ActorTypeServices*>(FindOwnerComponentType(owner, "Actor")))
            actor->ApplyCharacterRow(*row);
        SetAnimatedObjectFromRow(owner, std::wstring(row->AnimatedObject()));
        className = row->Name();
        if (auto* stats = dynamic_cast<StatsType*>(FindOwnerComponentType(owner, "Stats")))
        {
            ::Stats::StatSet& set = stats->GetStatSet();
            set.AddModifier(124, {}, row->BaseStat124());
            set.AddModifier(128, {}, row->BaseStat128());
            // The type holds one set: the start values of both of the character's lists go into it.
            set.SetBaseValue(816, row->Stat816Value());
            set.SetBaseValue(817, row->Stat817Value());
            set.SetBaseValue(329, row->Stat329Value());
            set.SetBaseValue(333, row->Stat333Value());
            set.SetBaseValue(3, 14);
            set.SetBaseValue(4, 14);
        }
    }

    void PlayerFactory::ApplyDataRow(ComponentType& type, const std::wstring& typePath) const
    {
        // A path that matches no row id leaves the type with its defaults. The static_cast relies
        // on CreateType of this factory, which makes nothing but PlayerType.
        if (Data::RowReference row = Data::FindRowById(Data::GetCharactersTable(), typePath))
            static_cast<PlayerType&>(type).SetCharacterRow(row);
    }

    template <typename F>
    void Player::TellListeners(F&& f)
    {
        for (std::size_t i = 0; i < listeners_.size(); ++i)
            f(*listeners_[i]);
    }

    // Removes every entry of this pointer, so a listener added twice is gone after one call. The
    // list does not own its listeners: each has to be removed before it is destroyed.
    void Player::RemoveListener(PlayerListener* listener)
    {
        std::erase(listeners_, listener);
    }

    bool Player::HasQuestFlag(std::uint32_t flag, std::uint32_t difficulty) const
    {
        if (flag < 1 || flag > 512)
            throw std::out_of_range("invalid bitset<N> position");
        // An unknown difficulty falls back to the first set here. Flag 10, for example, gives byte
        // 9 / 8 = 1 and bit 9 % 8 = 1.
        const QuestFlagBytes& set = questFlags_[SetIndex(difficulty)];
        return (set[(flag - 1) / 8] >> ((flag - 1) % 8) & 1) != 0;
    }

    bool Player::HasQuestFlagAt(std::uint32_t flag, std::uint32_t index) const
    {
        if (index >= questFlags_.size())
            throw std::out_of_range("invalid quest flag set index");
        return HasQuestFlag(flag, index + 1);
    }

    // Changes the current difficulty's set and nothing else. After one or more calls,
    // NoteQuestFlagsChanged has to follow, or listeners are not told and WriteChanges leaves the
    // set out.
    void Player::SetQuestFlag(std::uint32_t flag, bool on)
    {
        if (flag < 1 || flag > 512)
            throw std::out_of_range("invalid bitset<N> position");
        std::uint8_t& byte = questFlags_[SetIndex(difficulty_)][(flag - 1) / 8];
        const std::uint8_t bit = static_cast<std::uint8_t>(1u << ((flag - 1) % 8));
        byte = on ? static_cast<std::uint8_t>(byte | bit) : static_cast<std::uint8_t>(byte & ~bit);
    }

    bool Player::HasAllQuestFlags(std::span<const std::uint32_t> flags, std::uint32_t difficulty) const
    {
        // An empty list counts as fulfilled, here and in HasNoQuestFlags.
        return std::all_of(flags.begin(), flags.end(), [&](std::uint32_t f) { return HasQuestFlag(f, difficulty); });
    }

    bool Player::HasNoQuestFlags(std::span<const std::uint32_t> flags, std::uint32_t difficulty) const
    {
        return std::none_of(flags.begin(), flags.end(), [&](std::uint32_t f) { return HasQuestFlag(f, difficulty); });
    }

    void Player::SetExperience(std::uint32_t total)
    {
        const std::uint32_t before = level_;
        experience_ = total;
        level_ = static_cast<std::uint32_t>(Data::GetLevelForExperience(total));
        // The level is already the new one when listeners hear of the experience; OnLevelChanged
        // follows only if the level differs from before.
        TellListeners([this](PlayerListener& l) { l.OnExperienceChanged(experience_); });
        if (level_ != before)
            TellListeners([this](PlayerListener& l) { l.OnLevelChanged(level_); });
        changed = true;
    }

    void Player::AddExperience(std::uint32_t gain)
    {
        // Comparing with cap - gain avoids the overflowing sum. With a cap of 1000, 900 held and a
        // gain of 200, 900 > 800 holds and the total becomes 1000, while gained_ still grows by
        // 200.
        const std::uint32_t cap = Data::GetLevelThreshold(100);
        // Unsigned: a sum past 2^32 is past the cap as well.
        const std::uint32_t total = gain > cap || experience_ > cap - gain ? cap : experience_ + gain;
        SetExperience(total);
        gained_ += gain;
    }

    void Player::NoteQuestFlagsChanged()
    {
        questFlagsChanged_ = true;
        TellListeners([](PlayerListener& l) { l.OnPlayerStateChanged(); });
        changed = true;
    }

    // Belongs after WriteChanges: run earlier, it would drop a gain or flag change that has not
    // been written yet.
    void Player::ClearChangeFlags()
    {
        gained_ = 0;
        questFlagsChanged_ = false;
    }

    void Player::ReadState(Network::TcpStream& stream)
    {
        // The fields up to the quest flags are read into locals, so a record cut short there
        // changes nothing. They are stored before SetExperience, so its listeners already see the
        // new name, difficulty and flags.
        std::wstring name;
        std::uint8_t characterClass = 0;
        std::uint32_t experience = 0;
        std::uint32_t difficulty = 0;
        Network::ReadWideString(stream, name);
        Network::ReadU8(stream, characterClass);
        Network::ReadU32(stream, experience);
        Network::ReadU32(stream, difficulty);
        std::array<QuestFlagBytes, 3> flags{};
        for (QuestFlagBytes& set : flags)
            Network::ReadRaw(stream, set.data(), set.size());
        if (stream.IsUnderflow())
            return;
        name_ = std::move(name);
        difficulty_ = difficulty;
        questFlags_ = flags;
        SetExperience(experience);
        class_ = characterClass;
        Network::ReadU8(stream, washedUp_);
        if (stream.IsUnderflow())
            return;
        // Passed on for both values, so a record without the state also lifts a restriction the
        // actor still has.
        if (auto* actor = dynamic_cast<ActorServices*>(GetOwner().FindComponent("Actor")))
            actor->SetWashedUp(washedUp_ != 0);
        Network::ReadU32(stream, lastValue_);
    }

    void Player::WriteState(Network::TcpStream& stream)
    {
        // Order and widths must match ReadState field by field, as the record carries no tags; the
        // class travels as one byte.
        Network::WriteWideString(stream, name_);
        Network::WriteU8(stream, static_cast<std::uint8_t>(class_));
        Network::WriteU32(stream, experience_);
        Network::WriteU32(stream, difficulty_);
        for (const QuestFlagBytes& set : questFlags_)
            Network::WriteRaw(stream, set.data(), set.size());
        Network::WriteU8(stream, washedUp_);
        if (washedUp_ != 0)
            if (auto* actor = dynamic_cast<ActorServices*>(GetOwner().FindComponent("Actor")))
                actor->SetWashedUp(true);
        Network::WriteU32(stream, lastValue_);
    }

    // With changed quest flags and a gain of 250, the record is the byte 3, the 64 bytes of the
    // current difficulty's set, then 250. ReadChanges stores the set under its own difficulty, so
    // both sides must agree on it.
    void Player::WriteChanges(Network::TcpStream& stream)
    {
        const std::uint8_t flags = static_cast<std::uint8_t>((questFlagsChanged_ ? 2 : 0) | (gained_ != 0 ? 1 : 0));
        Network::WriteU8(stream, flags);
        if ((flags & 2) != 0)
            Network::WriteRaw(stream, questFlags_[SetIndex(difficulty_)].data(), 64);
        if ((flags & 1) != 0)
            Network::WriteU32(stream, gained_);
    }

    void Player::ReadChanges(Network::TcpStream& stream)
    {
        std::uint8_t flags = 0;
        Network::ReadU8(stream, flags);
        if (stream.IsUnderflow())
            return;
        if ((flags & 2) != 0)
        {
            QuestFlagBytes set{};
            Network::ReadRaw(stream, set.data(), set.size());
            if (stream.IsUnderflow())
                return;
            questFlags_[SetIndex(difficulty_)] = set;
            TellListeners([](PlayerListener& l) { l.OnPlayerStateChanged(); });
        }
        if ((flags & 1) != 0)
        {
            std::uint32_t gain = 0;
            Network::ReadU32(stream, gain);
            // The wire carries a gain, not a total, so reading the same record twice would add it
            // twice.
            if (!stream.IsUnderflow() && gain != 0)
                AddExperience(gain);
        }
    }

    void Player::Initialise()
    {
        GameObject& owner = GetGameObject();
        const World::AreaDescription* area = owner.GetWorld().GetArea();
        Positioned& positioned = owner.GetPositioned();
        // Players in a town do not block others. Without an area the flag stays as the type set
        // it.
        if (area != nullptr && area->isTown && positioned.IsBlocking())
            positioned.SetNonBlocking();
    }

    void Player::EndWashedUp()
    {
        washedUp_ = 0;
        if (auto* actor = dynamic_cast<ActorServices*>(GetOwner().FindComponent("Actor")))
            actor->SetWashedUp(false);
        if (auto* actor = dynamic_cast<ActorServices*>(GetOwner().FindComponent("Actor")))
        {
            actor->ClearHoldTime();
            const int variants = actor->GetVariantCount(0);
            // The test keeps a zero or negative count from being cast to unsigned and used as the
            // random bound.
            if (variants > 0)
                actor->PlayAnimation(0, 1.0f, static_cast<int>(Utility::RandomBelow(static_cast<std::uint32_t>(variants))));
        }
        changed = true;
    }

    void Player::RestartRefusedAction(std::uint16_t sequence)
    {
        // A "WashedUp" action that does not ignore the restriction would be refused in turn and
        // land here again: one restart per refused action.
        if (restarting_)
            return;
        auto* actor = dynamic_cast<ActorServices*>(GetOwner().FindComponent("Actor"));
        if (actor == nullptr || actor->IsPerforming())
            return;
        restarting_ = true;
        try
        {
            actor->UseSkillAt(kWashedUp, sequence, GetGameObject().GetPositioned().GetCell(), 0);
        }
        catch (...)
        {
            // Without this reset an exception would leave restarting_ set, and every later refused
            // action would return at the top.
            restarting_ = false;
            throw;
        }
        restarting_ = false;
    }
}
