#include "sample_area.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <utility>

#include "instance_server.h"

namespace Peers
{
    std::uint32_t ObjectTypeHash(std::wstring_view path)
    {
        // MurmurHash2 written out here rather than shared, so that the peer checks the client's.
        constexpr std::uint32_t m = 0x5bd1e995;
        std::uint32_t h = static_cast<std::uint32_t>(path.size());
        std::size_t i = 0;
        auto byte = [&](std::size_t at) { return static_cast<std::uint32_t>(path[at]) & 0xFF; };
        for (; i + 4 <= path.size(); i += 4)
        {
            std::uint32_t k = byte(i) | byte(i + 1) << 8 | byte(i + 2) << 16 | byte(i + 3) << 24;
            k *= m;
            k ^= k >> 24;
            k *= m;
            h = h * m ^ k;
        }
        switch (path.size() - i)
        {
        case 3: h ^= byte(i + 2) << 16; [[fallthrough]];
        case 2: h ^= byte(i + 1) << 8; [[fallthrough]];
        case 1:
            h ^= byte(i);
            h *= m;
            break;
        default: break;
        }
        h ^= h >> 13;
        h *= m;
        return h ^ h >> 15;
    }

    namespace
    {
        // Ortwin's "A Safe Harbour" talk, and the bit of flag 3 its speech sets.
        constexpr std::int32_t kSafeHarbourTalk = 1;
        constexpr std::size_t kSafeHarbourDone = 3 - 1;

        void WritePositioned(InstanceWriter& record, std::int32_t x, std::int32_t y)
        {
            // Sub-tile, rotation, flag word (least significant byte first), scale.
            record.U32(static_cast<std::uint32_t>(x)).U32(static_cast<std::uint32_t>(y)).U32(0).Raw(std::vector<std::uint8_t>{0, 0, 0, 0});
            record.U32(std::bit_cast<std::uint32_t>(1.0f));
        }

        void WriteStats(InstanceWriter& out, const std::vector<std::pair<std::uint16_t, std::int32_t>>& stats)
        {
            out.U16(static_cast<std::uint16_t>(stats.size()));
            for (const auto& [stat, value] : stats)
                out.U16(stat).U32(static_cast<std::uint32_t>(value));
        }

        // A skill record: id, level row, no source object or skill, supports, own stats.
        void WriteSkillRecord(InstanceWriter& out, const SampleSkill& skill)
        {
            out.U16(skill.id).U16(skill.levelRow).U32(0).U16(0).U8(static_cast<std::uint8_t>(skill.supportRows.size()));
            for (std::uint16_t support : skill.supportRows)
                out.U16(support);
            WriteStats(out, skill.stats);
        }

        void WriteBuff(InstanceWriter& out, const SampleBuff& buff)
        {
            // Key, then the buff: definition row, seconds left as a float's bits, a value, the
            // applier, two more values around a flag, and the row's stat values.
            out.U32(buff.key).U32(buff.definition).U32(std::bit_cast<std::uint32_t>(buff.seconds)).U32(0).U32(buff.applier).U16(0).U8(0).U16(0);
            for (std::int32_t value : buff.values)
                out.U32(static_cast<std::uint32_t>(value));
        }

        // Life 100 of 100, the mana given, no energy shield, then the flags byte.
        void WritePools(InstanceWriter& out, std::int32_t life, std::int32_t mana, std::int32_t reservedMana)
        {
            out.U32(static_cast<std::uint32_t>(life)).U32(0).U8(0);
            out.U32(static_cast<std::uint32_t>(mana)).U32(static_cast<std::uint32_t>(reservedMana)).U8(0);
            out.U32(0).U32(0).U8(0).U32(0).U8(1);
        }

        std::vector<std::uint8_t> PlayerRecord(const std::wstring& type, std::uint32_t id, const std::wstring& name, std::uint8_t characterClass,
                                               std::uint32_t experience, std::int32_t x, std::int32_t y,
                                               const std::vector<std::pair<std::uint16_t, std::uint32_t>>& stats = {},
                                               const std::vector<SampleSkill>& skills = {}, std::uint32_t difficulty = 1,
                                               const std::array<std::uint8_t, 64>& questFlags = {}, std::int32_t mana = 0,
                                               const std::vector<SampleBuff>& buffs = {}, const std::vector<SampleWornLook>& worn = {})
        {
            InstanceWriter record(0xF0);
            record.U32(ObjectTypeHash(type)).U32(id).U8(0);
            WritePositioned(record, x, y);
            // Stats: maximum life 100, then those given.
            record.U16(static_cast<std::uint16_t>(1 + stats.size())).U16(248).U32(100);
            for (const auto& [stat, value] : stats)
                record.U16(stat).U32(value);
            // Life: the buffs, three pools, then a float and the alive flag.
            record.U32(static_cast<std::uint32_t>(buffs.size()));
            for (const SampleBuff& buff : buffs)
                WriteBuff(record, buff);
            WritePools(record, 100, mana, 0);
            // Animated: nothing beyond the type's; Pathfinding nothing; Inventories: what it wears,
            // each position, item class and look (no second look, no effect, no extra).
            record.U8(0).U8(static_cast<std::uint8_t>(worn.size()));
            for (const SampleWornLook& look : worn)
                record.U8(look.position).U8(look.itemClass).U16(look.identity).U16(0).U16(0).U8(0);
            // Actor: the flag word (team, and the skill list when there are skills), team 1, then
            // each skill: id, level row, no source object or skill, supports, own stats.
            record.U8(skills.empty() ? 0x80 : 0xA0).U8(0).U8(0).U8(0).U8(1);
            if (!skills.empty())
            {
                record.U8(static_cast<std::uint8_t>(skills.size()));
                for (const SampleSkill& skill : skills)
                    WriteSkillRecord(record, skill);
            }
            // Player: name, class, experience, difficulty, three sets of quest flags, washed up, last value.
            record.String(name).U8(characterClass).U32(experience).U32(difficulty);
            // The flags given are the set of the player's difficulty (the first for any other).
            std::vector<std::uint8_t> flagSets(192, 0);
            const std::size_t set = difficulty >= 1 && difficulty <= 3 ? difficulty - 1 : 0;
            std::copy(questFlags.begin(), questFlags.end(), flagSets.begin() + static_cast<std::ptrdiff_t>(set * 64));
            record.Raw(flagSets);
            record.U8(0).U32(0);
            return record.bytes;
        }

        // The player through a portal or an exit: the area it leads to, entered as an area is (the
        // objects round the player again, a chest or gate there closed), which the peer's answers
        // then stand in.
        std::vector<std::vector<std::uint8_t>> TakeThePlayerTo(SampleArea& area, const SampleAreaPlace& place)
        {
            const std::int32_t dx = place.x - area.x, dy = place.y - area.y;
            for (SampleObject& object : area.objects)
                object.x += dx, object.y += dy, object.opened = false;
            for (SamplePartyMember& member : area.party)
                member.x += dx, member.y += dy;
            for (SampleMonster& monster : area.monsters)
                monster.x += dx, monster.y += dy;
            area.areaHash = place.areaHash;
            area.x = place.x;
            area.y = place.y;
            area.chat.clear();
            return SampleAreaEntry(area);
        }

        SampleObject* FindObject(SampleArea& area, std::uint64_t id)
        {
            for (SampleObject& object : area.objects)
                if (object.id == id)
                    return &object;
            return nullptr;
        }

        // The vote on the stone: the party has accepted; the local player is listed once it has
        // chosen (1 accepted, 2 declined: rows of the vote states).
        std::vector<std::uint8_t> VoteState(const SampleArea& area, std::optional<std::uint8_t> playerChoice)
        {
            InstanceWriter vote(81);
            // The sample's one vote type, open.
            vote.U8(1).U8(0).U8(static_cast<std::uint8_t>((playerChoice ? 1 : 0) + area.party.size()));
            if (playerChoice)
                vote.String(area.playerName).U8(*playerChoice);
            for (const SamplePartyMember& member : area.party)
                vote.String(member.name).U8(1);
            return vote.bytes;
        }

        std::vector<std::uint8_t> InstanceList(const SampleArea& area)
        {
            struct Instance
            {
                std::int64_t age;
                std::int32_t secondsLeft;
                std::vector<std::wstring> players;
            };
            std::vector<Instance> instances{{300, 90, {}}};
            Instance full{1200, 600, {}};
            for (const SamplePartyMember& member : area.party)
                full.players.push_back(member.name);
            instances.push_back(full);
            InstanceWriter list(68);
            list.U32(area.doorAreaHash).U8(0).U8(static_cast<std::uint8_t>(instances.size()));
            for (const Instance& instance : instances)
            {
                // Created: little-endian signed 64-bit Unix time.
                const auto created = static_cast<std::uint64_t>(area.now - instance.age);
                std::vector<std::uint8_t> bytes;
                for (int i = 0; i < 8; ++i)
                    bytes.push_back(static_cast<std::uint8_t>(created >> (8 * i)));
                list.Raw(bytes).U32(static_cast<std::uint32_t>(instance.secondsLeft)).U8(1).U8(static_cast<std::uint8_t>(instance.players.size()));
                for (const std::wstring& player : instance.players)
                    list.String(player);
            }
            return list.bytes;
        }

        std::vector<std::uint8_t> EndInteraction() { return InstanceWriter(46).U32(0).U8(0).bytes; }

        std::vector<std::vector<std::uint8_t>> ShopOffer(const SampleArea& area)
        {
            if (area.items)
                return area.items->ShopOffer();
            // Without the sample's items the offers are two empty inventories of the other set.
            return {InstanceWriter(83).U8(1).U32(kSampleShopInventories[0]).U8(0).U8(13).U8(12).U8(5).U8(0).U8(0).U8(0).U32(0).U8(0).U8(0).bytes,
                    InstanceWriter(83).U8(1).U32(kSampleShopInventories[1]).U8(0).U8(13).U8(4).U8(4).U8(0).U8(0).U8(0).U32(0).U8(0).U8(0).bytes,
                    InstanceWriter(51).U8(2).U32(kSampleShopInventories[0]).U32(kSampleShopInventories[1]).bytes};
        }

        // The aura's buff switched on the player (its mana reserved) or, held already, off.
        std::vector<std::vector<std::uint8_t>> ToggleAura(SampleArea& area)
        {
            const auto held = std::find_if(area.buffs.begin(), area.buffs.end(), [](const SampleBuff& b) { return b.definition == kSampleAuraBuff; });
            if (held != area.buffs.end())
            {
                const std::uint32_t key = held->key;
                area.buffs.erase(held);
                area.reservedMana = 0;
                return {SampleBuffChange(area, {}, {key})};
            }
            // The aura's buff lasts until it is cast again; its value is the aura's fire bonus.
            const SampleBuff aura{area.nextBuffKey++, kSampleAuraBuff, std::numeric_limits<float>::infinity(), area.playerId, {15}};
            area.buffs.push_back(aura);
            area.reservedMana = kSampleAuraReservation;
            return {SampleBuffChange(area, {aura}, {})};
        }

        const SampleObject* FindNpc(const SampleArea& area)
        {
            for (const SampleObject& object : area.objects)
                if (object.kind == SampleObjectKind::Npc)
                    return &object;
            return nullptr;
        }
    }

    std::vector<std::uint8_t> SamplePlayerRecord(const std::wstring& type, std::uint32_t id, const std::wstring& name, std::uint8_t characterClass,
                                                 std::uint32_t experience, std::int32_t x, std::int32_t y, const std::vector<SampleSkill>& skills)
    {
        return PlayerRecord(type, id, name, characterClass, experience, x, y, {}, skills);
    }

    std::vector<std::uint8_t> SamplePlayerRecordAt(const std::wstring& type, std::uint32_t id, const std::wstring& name, std::uint32_t difficulty,
                                                   const std::array<std::uint8_t, 64>& questFlags)
    {
        return PlayerRecord(type, id, name, 0, 0, 50, 50, {}, {}, difficulty, questFlags);
    }

    std::vector<std::uint8_t> QuestFlagChange(std::uint32_t object, std::uint8_t component, const std::array<std::uint8_t, 64>& questFlags)
    {
        // The Player's change flags: bit 1, the quest flags of the player's difficulty.
        InstanceWriter change(0xF1);
        change.U32(object).U8(component).U8(2).Raw(questFlags);
        return change.bytes;
    }

    std::vector<std::uint8_t> StatChange(std::uint32_t object, std::uint8_t component, const std::vector<std::pair<std::uint16_t, std::int32_t>>& stats)
    {
        InstanceWriter change(0xF1);
        change.U32(object).U8(component);
        WriteStats(change, stats);
        return change.bytes;
    }

    std::vector<std::uint8_t> SkillChange(std::uint32_t object, std::uint8_t component, const std::vector<SampleSkill>& added,
                                          const std::vector<std::uint16_t>& removed, const std::vector<SampleSkillStats>& updated)
    {
        InstanceWriter change(0xF1);
        // The Actor's flag word, least significant byte first: bit 4 alone, the skill change block.
        change.U32(object).U8(component).U8(0x10).U8(0).U8(0).U8(0);
        change.U8(static_cast<std::uint8_t>(added.size())).U8(static_cast<std::uint8_t>(removed.size()));
        for (const SampleSkill& skill : added)
            WriteSkillRecord(change, skill);
        for (std::uint16_t id : removed)
            change.U16(id);
        change.U8(static_cast<std::uint8_t>(updated.size()));
        for (const SampleSkillStats& skill : updated)
        {
            change.U16(skill.id);
            WriteStats(change, skill.stats);
        }
        return change.bytes;
    }

    std::vector<SampleSkill> SampleCharacterSkills()
    {
        // Level rows of content/tables/GrantedEffectsPerLevel.tsv: Ember Bolt level 2 (1), Wide
        // Swing level 1 (3), the supports Fury (5) and Haste (6), Aura of Embers (7). Stats by
        // index: 7 and 8 the fire damage, 9 and 10 the physical, 11 the radius, 12 the aura's
        // fire bonus, 443 a spell, 691 and 695 uses per 100 seconds, 692 the damage per second
        // in tenths.
        return {
            {1, 1, {5, 6}, {{7, 9}, {8, 14}, {443, 1}, {695, 125}, {692, 1437}}},
            {2, 3, {}, {{9, 6}, {10, 11}, {691, 150}, {692, 1275}}},
            {3, 7, {}, {{11, 20}, {12, 15}}},
        };
    }

    std::vector<std::uint8_t> SampleMonsterRecord(const SampleMonster& monster)
    {
        InstanceWriter record(0xF0);
        record.U32(ObjectTypeHash(monster.type)).U32(monster.id).U8(0);
        WritePositioned(record, monster.x, monster.y);
        // Stats: maximum life 100; Life: no buffs, three pools, a float, alive.
        record.U16(1).U16(248).U32(100);
        record.U32(0);
        WritePools(record, monster.life, 0, 0);
        // Animated: the type's; Actor: the flag word naming the team, team 2.
        record.U8(0);
        record.U8(0x80).U8(0).U8(0).U8(0).U8(2);
        // ObjectMagicProperties: normal, no implicit and no explicit mods.
        if (monster.magicProperties)
            record.U8(0).U32(0).U32(0);
        return record.bytes;
    }

    std::vector<std::vector<std::uint8_t>> SampleAreaEntry(const SampleArea& area)
    {
        std::vector<std::vector<std::uint8_t>> out = area.chat;
        // Area hash, instance text, seed, an unused byte, four flag bytes (the first: a timed
        // logout), no preloaded types, no stats.
        out.push_back(InstanceWriter(10)
                          .U32(area.areaHash)
                          .String(L"sample")
                          .U32(area.seed)
                          .U8(0)
                          .Raw(std::vector<std::uint8_t>{static_cast<std::uint8_t>(area.logoutCountdown ? 1 : 0), 0, 0, 0})
                          .U16(0)
                          .U16(0));
        out.push_back(PlayerRecord(area.playerType, area.playerId, area.playerName, area.characterClass, area.experience, area.x, area.y, area.playerStats,
                                   area.skills, 1, area.questFlags, area.mana, area.buffs, area.worn));
        for (const SamplePartyMember& member : area.party)
            out.push_back(PlayerRecord(member.type, member.id, member.name, member.characterClass, 0, member.x, member.y));
        const auto objectRecord = [&area](const SampleObject& object) {
            InstanceWriter record(0xF0);
            record.U32(ObjectTypeHash(object.type)).U32(object.id).U8(0);
            WritePositioned(record, object.x, object.y);
            // Animated: nothing beyond the type's own animated object. An NPC: available, its
            // marker shown.
            record.U8(0);
            if (object.kind == SampleObjectKind::Npc)
                record.U8(1).U8(1);
            // Chest: opened, the server's value.
            if (object.kind == SampleObjectKind::Chest)
                record.U8(object.opened ? 1 : 0).U32(0);
            // Transitionable: its state (1 closed, 2 open) with the transitioned bit; then the
            // TriggerableBlockage: blocking while closed.
            if (object.kind == SampleObjectKind::Gate)
                record.U8(object.opened ? 0x82 : 0x01).U8(object.opened ? 0 : 1);
            // AreaTransition: the WorldAreas id of its destination.
            if (object.kind == SampleObjectKind::Exit)
                record.String(SampleExitDestination(area.areaHash).id);
            return record.bytes;
        };
        for (const SampleObject& object : area.objects)
            if (object.kind != SampleObjectKind::Npc)
                out.push_back(objectRecord(object));
        // The portals among them open: each object, the WorldAreas row it leads to and its owner.
        {
            InstanceWriter portals(53);
            std::vector<const SampleObject*> listed;
            for (const SampleObject& object : area.objects)
                if (object.kind == SampleObjectKind::Portal)
                    listed.push_back(&object);
            if (!listed.empty())
            {
                const SampleAreaPlace& to = SamplePortalDestination(area.areaHash);
                const auto index = static_cast<std::uint32_t>(&to - SampleAreaPlaces().data());
                portals.U8(static_cast<std::uint8_t>(listed.size()));
                for (const SampleObject* portal : listed)
                    portals.U32(portal->id).U32(index).String(L"Farsight");
                out.push_back(portals.bytes);
            }
        }
        if (!area.varieties.empty())
        {
            // The count, each row, then each level.
            InstanceWriter varieties(11);
            varieties.U16(static_cast<std::uint16_t>(area.varieties.size()));
            for (const SampleMonsterVariety& variety : area.varieties)
                varieties.U16(variety.row);
            for (const SampleMonsterVariety& variety : area.varieties)
                varieties.U8(variety.level);
            out.push_back(varieties.bytes);
        }
        for (const SampleMonster& monster : area.monsters)
            out.push_back(SampleMonsterRecord(monster));
        if (!area.party.empty())
        {
            // Each member's account, no status, present, character name, then level, class, and
            // the rest of the record.
            for (const SamplePartyMember& member : area.party)
                out.push_back(InstanceWriter(61).String(member.account).String(L"").U8(1).String(member.name).U32(1).U8(member.characterClass).U32(0).U8(0));
            InstanceWriter party(63);
            party.U32(1).String(L"").U8(0).U8(static_cast<std::uint8_t>(area.party.size() + 1)).String(area.playerName).U8(2);
            for (const SamplePartyMember& member : area.party)
                party.String(member.account).U8(1);
            out.push_back(party.bytes);
        }

        // The character's inventories come before the message naming it, as the HUD looks its flask
        // belt up when the player enters.
        if (area.items)
            for (auto& message : area.items->Inventories())
                out.push_back(std::move(message));
        out.push_back(SampleLocalPlayerInfo(area, area.playerId));
        // The NPCs come once the player stands in the world: the hint that Ortwin's type shows as
        // he is made then reaches the player's screen.
        for (const SampleObject& object : area.objects)
            if (object.kind == SampleObjectKind::Npc)
                out.push_back(objectRecord(object));
        if (area.skillBar)
        {
            InstanceWriter bar(33);
            for (std::uint16_t id : *area.skillBar)
                bar.U16(id);
            out.push_back(bar.bytes);
        }
        if (area.passives)
        {
            SamplePassives passives = *area.passives;
            passives.characterClass = area.characterClass;
            out.push_back(passives.Message());
        }
        if (area.items)
            for (auto& message : area.items->Ground())
                out.push_back(std::move(message));
        return out;
    }

    std::vector<std::uint8_t> SampleLocalPlayerInfo(const SampleArea& area, std::uint32_t playerId)
    {
        // The id, the stash tabs (contents not known yet), no status message, the environment row
        // (none: the one the area's topology names), weapon set, flag.
        InstanceWriter local(12);
        local.U32(playerId);
        area.stash.WriteRecords(local);
        return local.String(L"").U32(0xFFFFFFFFu).U8(0).U8(0).bytes;
    }

    SampleSocial SampleAreaSocial(const SampleArea& area, std::uint32_t level)
    {
        SampleSocial social;
        social.account = social.character = area.playerName;
        social.level = level;
        social.characterClass = area.characterClass;
        if (!area.party.empty())
        {
            social.party = {1, L"", {{area.playerName, SampleSocial::kLeader}}};
            for (const SamplePartyMember& member : area.party)
                social.party.members.emplace_back(member.account, SampleSocial::kMember);
        }
        return social;
    }

    SampleMonster SampleRaider(const SampleArea& area) { return {L"Metadata/Monsters/Sample/Raider", 60101, area.x + 20, area.y, true}; }

    std::vector<SampleObject> SampleComponentObjects(const SampleArea& area)
    {
        const std::int32_t x = area.x, y = area.y;
        return {
            {SampleObjectKind::Chest, L"Metadata/Chests/Crate", 60301, x - 50, y + 10},
            {SampleObjectKind::Gate, L"Metadata/MiscellaneousObjects/Sample/Gate", 60302, x + 50, y - 35},
            {SampleObjectKind::Portal, L"Metadata/MiscellaneousObjects/Sample/Portal", 60303, x, y + 55},
            {SampleObjectKind::Exit, L"Metadata/MiscellaneousObjects/AreaTransition", 60304, x, y - 55},
            {SampleObjectKind::Beacon, L"Metadata/MiscellaneousObjects/Sample/Beacon", 60305, x + 55, y + 35},
            {SampleObjectKind::Bell, L"Metadata/MiscellaneousObjects/Sample/Bell", 60306, x - 50, y - 35},
        };
    }

    void AddSampleWalker(SampleArea& area)
    {
        area.varieties.push_back({0, 2});
        area.monsters.push_back({L"Metadata/Monsters/Walker/Walker@2", 60102, area.x + 40, area.y + 20, true});
    }

    const SampleAreaPlace& SampleExitDestination(std::uint32_t areaHash)
    {
        const std::vector<SampleAreaPlace>& places = SampleAreaPlaces();
        for (std::size_t i = 0; i < places.size(); ++i)
            if (places[i].areaHash == areaHash)
                return places[(i + 1) % places.size()];
        return places.front();
    }

    const SampleAreaPlace& SamplePortalDestination(std::uint32_t areaHash)
    {
        const std::vector<SampleAreaPlace>& places = SampleAreaPlaces();
        return areaHash == places.front().areaHash ? places.back() : places.front();
    }

    std::vector<std::uint8_t> SampleMonsterHit(const SampleArea& area, const SampleMonster& monster, std::uint16_t sequence, std::uint32_t damage,
                                               std::uint16_t stunMilliseconds)
    {
        // The Actor is the monster's sixth networked component (after Pathfinding, whose creation
        // record is empty); the change's flag word (least significant byte first) names the
        // executed action events.
        InstanceWriter change(0xF1);
        change.U32(monster.id).U8(5).Raw(std::vector<std::uint8_t>{4, 0, 0, 0}).U16(1);
        // Sequence (the server's have the top bit), counter, sub-id, the target, the mask (physical,
        // no weapon, stun), the stun, the damage, the stun seed, executed.
        constexpr std::uint16_t kPhysical = 0x1, kNoWeapon = 0x80, kStun = 0x400;
        change.U16(static_cast<std::uint16_t>(0x8000u | sequence)).U8(0).U8(0).U32(area.playerId);
        change.U16(stunMilliseconds != 0 ? kPhysical | kNoWeapon | kStun : kPhysical | kNoWeapon);
        if (stunMilliseconds != 0)
            change.U16(stunMilliseconds);
        change.U32(damage).U32(2).U8(1);
        return change.bytes;
    }

    std::vector<std::uint8_t> SampleSlide(std::uint32_t object, std::int32_t x, std::int32_t y, float seconds)
    {
        // Positioned's change flag word (least significant byte first): bit 5 alone, a target
        // sub-tile, the time to reach it and the layer (0: blocked by what blocks walkers).
        InstanceWriter change(0xF1);
        change.U32(object).U8(0).Raw(std::vector<std::uint8_t>{0x20, 0, 0, 0});
        change.U32(static_cast<std::uint32_t>(x)).U32(static_cast<std::uint32_t>(y)).U32(std::bit_cast<std::uint32_t>(seconds)).U8(0);
        return change.bytes;
    }

    std::vector<std::uint8_t> SampleAnimatedObject(const std::wstring& type, std::uint32_t id, std::int32_t x, std::int32_t y,
                                                   const std::wstring& animatedObject)
    {
        InstanceWriter record(0xF0);
        record.U32(ObjectTypeHash(type)).U32(id).U8(0);
        WritePositioned(record, x, y);
        // Animated: its own animated object in place of the type's.
        record.U8(1).String(animatedObject);
        return record.bytes;
    }

    std::vector<std::uint8_t> SampleRemoval(std::uint32_t id) { return InstanceWriter(0xF2).U32(id).bytes; }

    std::vector<std::uint8_t> SampleBuffChange(const SampleArea& area, const std::vector<SampleBuff>& added, const std::vector<std::uint32_t>& removed)
    {
        // Life is the player's third networked component.
        InstanceWriter change(0xF1);
        change.U32(area.playerId).U8(2).U32(static_cast<std::uint32_t>(added.size()));
        for (const SampleBuff& buff : added)
            WriteBuff(change, buff);
        change.U32(static_cast<std::uint32_t>(removed.size()));
        for (std::uint32_t key : removed)
            change.U32(key);
        WritePools(change, 100, area.mana, area.reservedMana);
        return change.bytes;
    }

    void GiveSampleHaste(SampleArea& area)
    {
        area.playerStats.emplace_back(kSampleMovementSpeed, kSampleHasteSpeed);
        area.buffs.push_back({area.nextBuffKey++, kSampleHasteBuff, kSampleHasteSeconds, area.playerId, {kSampleHasteSpeed}});
    }

    void DressSamplePlayer(SampleArea& area)
    {
        area.passives = SamplePassives{};
        area.passives->characterClass = area.characterClass;
        // Strength 584, intelligence 587, dexterity 590.
        area.experience = 1000;
        area.playerStats = {{584, 20}, {587, 14}, {590, 14}};
        area.mana = 60;
        area.playerStats.emplace_back(kSampleMaximumMana, 60);
        GiveSampleHaste(area);
        // Wide Swing on the middle mouse button, Ember Bolt on the right and on the second key (a
        // spell at the monster under the pointer, which a held key casts again and again outside the
        // town), Aura of Embers on the first key.
        area.skills = SampleCharacterSkills();
        area.skillBar = std::array<std::uint16_t, 8>{0, 2, 1, 3, 1, 0, 0, 0};
        area.items = SampleItems{};
        area.items->PlaceAround(area.x, area.y);
        // Held in its hand as the world sees it, swinging in a blade's stance.
        area.worn = {kSampleWornBlade};
    }

    std::vector<std::vector<std::uint8_t>> EndSampleHaste(SampleArea& area)
    {
        std::vector<std::uint32_t> ended;
        std::erase_if(area.buffs, [&](const SampleBuff& buff) {
            if (buff.definition != kSampleHasteBuff)
                return false;
            ended.push_back(buff.key);
            return true;
        });
        if (ended.empty())
            return {};
        std::erase_if(area.playerStats, [](const auto& stat) { return stat.first == kSampleMovementSpeed; });
        // Stats is the player's second networked component.
        return {SampleBuffChange(area, {}, ended), StatChange(area.playerId, 1, {{kSampleMovementSpeed, 0}})};
    }

    std::vector<std::uint8_t> SampleMonsterLife(const SampleMonster& monster)
    {
        InstanceWriter change(0xF1);
        change.U32(monster.id).U8(2).U32(0).U32(0);
        WritePools(change, monster.life, 0, 0);
        return change.bytes;
    }

    std::vector<std::uint8_t> SamplePlayerStrike(const SampleArea& area, const SampleMonster& monster, std::uint16_t sequence, std::uint32_t damage,
                                                 bool critical, std::uint16_t stunMilliseconds)
    {
        // The Actor is the player's seventh networked component (after Inventories).
        InstanceWriter change(0xF1);
        change.U32(area.playerId).U8(6).Raw(std::vector<std::uint8_t>{4, 0, 0, 0}).U16(1);
        constexpr std::uint16_t kPhysical = 0x1, kCritical = 0x20, kStun = 0x400;
        change.U16(static_cast<std::uint16_t>(0x8000u | sequence)).U8(0).U8(0).U32(monster.id);
        std::uint16_t mask = critical ? kPhysical | kCritical : kPhysical;
        if (stunMilliseconds != 0)
            mask |= kStun;
        change.U16(mask);
        if (stunMilliseconds != 0)
            change.U16(stunMilliseconds);
        change.U32(damage).U32(2).U8(1);
        return change.bytes;
    }

    std::vector<std::uint8_t> SamplePlayerResults(const SampleArea& area, std::uint16_t sequence, const std::vector<std::uint32_t>& targets,
                                                  std::uint32_t damage)
    {
        // The player's Actor change (its seventh networked component) with one executable action
        // event per target: the client's own sequence, the first use (counter 0), sub-id 0, the
        // target, physical damage, the seed, executable.
        InstanceWriter change(0xF1);
        change.U32(area.playerId).U8(6).Raw(std::vector<std::uint8_t>{4, 0, 0, 0}).U16(static_cast<std::uint16_t>(targets.size()));
        for (std::uint32_t target : targets)
            change.U16(sequence).U8(0).U8(0).U32(target).U16(0x1).U32(damage).U32(2).U8(1);
        return change.bytes;
    }

    std::vector<SampleTimedMessage> SamplePvPMatch()
    {
        // Results: 0 the match starts (the rounds to win), 1 a round is won, 2 the match is won, by a
        // team (0 red, 1 blue, -1 a draw).
        const auto result = [](std::uint8_t kind, std::int32_t value) { return InstanceWriter(108).U8(kind).U32(static_cast<std::uint32_t>(value)).bytes; };
        // Round states: 2 the countdown before a round, 3 the fight, 5 the match over; the seconds
        // they last, the draws so far, then red's and blue's wins.
        const auto state = [](std::uint8_t kind, std::uint32_t seconds, std::uint16_t red, std::uint16_t blue) {
            return InstanceWriter(107).U8(kind).U32(seconds).U16(0).U8(2).U16(red).U16(blue).bytes;
        };
        constexpr std::uint32_t kCountdown = 5, kFight = 60;
        return {
            {1.0f, result(0, 2)},
            {1.0f, state(2, kCountdown, 0, 0)},
            {6.0f, state(3, kFight, 0, 0)},
            {16.0f, result(1, 0)},
            {16.0f, state(2, kCountdown, 1, 0)},
            {21.0f, state(3, kFight, 1, 0)},
            {31.0f, result(1, 1)},
            {31.0f, state(2, kCountdown, 1, 1)},
            {36.0f, state(3, kFight, 1, 1)},
            {46.0f, result(2, 0)},
            {46.0f, state(5, 0, 2, 1)},
        };
    }

    const std::vector<SampleAreaPlace>& SampleAreaPlaces()
    {
        static const std::vector<SampleAreaPlace> places{
            {L"harbour", 0x1001, 195, 150, true},
            {L"coast", 0x1002, 195, 150, false},
            {L"meadow", 0x1003, 195, 150, false},
        };
        return places;
    }

    std::vector<std::vector<std::uint8_t>> SampleAreaAnswer(SampleArea& area, const InstanceClientMessage& message)
    {
        const std::uint64_t first = message.numbers.empty() ? 0 : message.numbers.front();
        switch (message.id)
        {
        case 13:
        {
            // The aura is cast where the player stands, whatever is under the pointer.
            if (message.numbers.size() >= 2 && message.numbers[1] == kSampleAuraOfEmbers)
                return ToggleAura(area);
            for (SampleMonster& monster : area.monsters)
                if (monster.id == first && message.numbers.size() >= 3)
                {
                    if (monster.life <= 0)
                        return {};
                    monster.life = std::max(monster.life - 12, 0);
                    return {SamplePlayerStrike(area, monster, static_cast<std::uint16_t>(message.numbers[2] & 0x7FFF), 12, true, kSampleStrikeStun),
                            SampleMonsterLife(monster)};
                }
            SampleObject* object = FindObject(area, first);
            if (object == nullptr)
                return {};
            switch (object->kind)
            {
            // Opened once: a second interaction changes nothing.
            case SampleObjectKind::Chest:
                if (std::exchange(object->opened, true))
                    return {};
                return {InstanceWriter(0xF1).U32(object->id).U8(2).U8(1).U32(0).bytes};
            case SampleObjectKind::Gate:
                if (std::exchange(object->opened, true))
                    return {};
                return {InstanceWriter(0xF1).U32(object->id).U8(2).U8(2).bytes, InstanceWriter(0xF1).U32(object->id).U8(3).U8(0).bytes};
            case SampleObjectKind::Portal: return TakeThePlayerTo(area, SamplePortalDestination(area.areaHash));
            case SampleObjectKind::Exit: return TakeThePlayerTo(area, SampleExitDestination(area.areaHash));
            case SampleObjectKind::Beacon:
            case SampleObjectKind::Bell: return {};
            case SampleObjectKind::MapDevice: return {InstanceWriter(39).U32(4).bytes};
            case SampleObjectKind::PvPMaster:
            {
                InstanceWriter list(105);
                list.U16(static_cast<std::uint16_t>(area.matches.size()));
                // Name, players in the queue, largest team, level cap (none), difficulty.
                std::uint32_t queued = 0;
                for (const std::wstring& match : area.matches)
                    list.String(match).U32(queued++).U16(3).U16(0).U8(1);
                return {list.bytes};
            }
            case SampleObjectKind::InstanceDoor: return {InstanceList(area)};
            // Without the sample's items the offer names an inventory the player has none of: an empty grid.
            case SampleObjectKind::RewardChest: return area.items ? area.items->RewardOffer() : std::vector<std::vector<std::uint8_t>>{InstanceWriter(48).U32(0).bytes};
            case SampleObjectKind::VoteStone: return {VoteState(area, std::nullopt)};
            case SampleObjectKind::StashChest: return {InstanceWriter(39).U32(1).bytes};
            case SampleObjectKind::Waypoint:
            {
                std::array<std::uint8_t, 24> activated{};
                for (std::size_t index : area.activatedWaypoints)
                    if (index < 192)
                        activated[index / 8] |= static_cast<std::uint8_t>(1u << (index % 8));
                return {InstanceWriter(30).U32(object->id).Raw(activated).bytes, InstanceWriter(39).U32(0).bytes};
            }
            case SampleObjectKind::Merchant: return ShopOffer(area);
            case SampleObjectKind::Npc: return {InstanceWriter(46).U32(object->id).U8(255).bytes};
            }
            return {};
        }
        case 14:
        {
            // Target sub-tile, skill, sequence, flags.
            if (message.numbers.size() < 3 || message.numbers[2] != kSampleAuraOfEmbers)
                return {};
            return ToggleAura(area);
        }
        case 4:
        {
            if (message.strings.empty() || message.strings.front() != L"/relocate")
                return {};
            // Object, sub-tile, the time as a float's bits, no turn, no new environment, faded.
            area.relocated = !area.relocated;
            const std::int32_t x = area.relocated ? area.x + 15 : area.x;
            return {InstanceWriter(90).U32(area.playerId).U32(static_cast<std::uint32_t>(x)).U32(static_cast<std::uint32_t>(area.y))
                        .U32(std::bit_cast<std::uint32_t>(1.5f)).U32(0).U32(0xFFFFFFFFu).U8(1).bytes};
        }
        // Ortwin's talks: 0 and 1 are spoken, 2 opens the shop; "Sell Items" (3) is the sample trade's.
        case 45:
        {
            const SampleObject* npc = FindNpc(area);
            if (npc == nullptr)
                return {};
            if (first == 0 || first == 1)
            {
                area.heardTalk = static_cast<std::int32_t>(first);
                return {InstanceWriter(46).U32(npc->id).U8(static_cast<std::uint8_t>(first)).bytes};
            }
            if (first == 2)
                return ShopOffer(area);
            return {};
        }
        case 86:
        case 91:
        case 92:
        case 93:
        case 99:
        case 100: return area.stash.Answer(message, area.items ? &area.items->backpack : nullptr);
        // The first button (1) accepts, the second (0) declines: the vote states' first and second rows.
        case 80: return {VoteState(area, std::uint8_t(first == 1 ? 1 : 2))};
        case 106:
        {
            const std::wstring name = first < area.matches.size() ? area.matches[first] : L"";
            return {InstanceWriter(102).U8(static_cast<std::uint8_t>(area.party.size())).String(name).bytes, EndInteraction()};
        }
        case 104: return {InstanceWriter(103).bytes};
        case 47:
        {
            const bool questTold = std::exchange(area.heardTalk, -1) == kSafeHarbourTalk;
            if (!questTold || (area.questFlags[kSafeHarbourDone / 8] & (1u << (kSafeHarbourDone % 8))) != 0)
                return {EndInteraction()};
            area.questFlags[kSafeHarbourDone / 8] |= static_cast<std::uint8_t>(1u << (kSafeHarbourDone % 8));
            return {QuestFlagChange(area.playerId, area.playerComponent, area.questFlags), EndInteraction()};
        }
        case 31:
        {
            // The sample's areas: the harbour and the instance door's coast.
            if (first != 0x1001 && first != area.doorAreaHash)
                return {};
            SampleArea there = area;
            there.areaHash = static_cast<std::uint32_t>(first);
            there.chat.clear();
            return SampleAreaEntry(there);
        }
        default: return {};
        }
    }
}
