#pragma once
// What an instance server sends a client that has just entered: the area (message 10), the
// player's creation record (0xF0), the objects standing around it and the party, and the message
// naming it as the local player (12); and how it answers what the client asks there. The login
// peer program serves it to a person; the tests enter and ask the same way.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sample_items.h"
#include "sample_passives.h"
#include "sample_social.h"
#include "sample_stash.h"

namespace Peers
{
    struct InstanceClientMessage;
    struct SampleAreaPlace;

    // What a click on an object of the area opens.
    enum class SampleObjectKind
    {
        MapDevice,     // the map device window (39 with code 4)
        PvPMaster,     // the PvP match list (105)
        InstanceDoor,  // the instance manager for "coast" (68)
        RewardChest,   // the reward choice (48)
        VoteStone,     // a vote (81)
        StashChest,    // the stash (39 with code 1)
        Merchant,      // the purchase panel (51) over the area's items' shop, empty offers without items
        Waypoint,      // the world panel in travel mode: the waypoint state (30), then 39 with code 0
        Npc,           // Ortwin's talk menu (46 naming him and no talk)
        // The objects that show the object components at work:
        Chest,   // a chest of the Chests table (the crate): opens once (its Chest change)
        Gate,    // a gate barring the way: opens once (its Transitionable to state 2, its blockage ended)
        Portal,  // a portal the portal list (53) opens: takes the player to the area it leads to
        Exit,    // an area transition naming the next area: takes the player there
        Beacon,  // a stone whose approach lights it (its own ProximityTrigger and ObjectSpawner): no answer
        Bell,    // an ambient sound emitter: no answer
    };

    struct SampleObject
    {
        SampleObjectKind kind;
        // An object type of the sample content with Positioned and Animated on the server side.
        std::wstring type;
        std::uint32_t id;
        // Sub-tiles.
        std::int32_t x;
        std::int32_t y;
        // A chest or gate the player has opened.
        bool opened = false;
    };

    // Another player of the local player's party, standing near it.
    struct SamplePartyMember
    {
        std::wstring account;
        std::wstring name;
        std::wstring type;
        std::uint8_t characterClass;
        std::uint32_t id;
        std::int32_t x;
        std::int32_t y;
    };

    // A monster of another team standing near the player: Positioned, Stats, Life, Animated,
    // Pathfinding and Actor (team 2), with nothing beyond its type's in its records; a monster type
    // with ObjectMagicProperties (the target frame names a monster from it) has them last, normal.
    struct SampleMonster
    {
        std::wstring type;
        std::uint32_t id;
        // Sub-tiles.
        std::int32_t x;
        std::int32_t y;
        bool magicProperties = false;
        // Its life out of 100: the player's strikes take it down, and at 0 it dies.
        std::int32_t life = 100;
    };

    // A buff on the player as its Life carries it: the key the server gives it, its BuffDefinitions
    // row, the seconds left (infinite for one that lasts while its source does, as an aura's), the
    // object that applied it and the values of the row's stats, in the row's order.
    struct SampleBuff
    {
        std::uint32_t key;
        std::uint32_t definition;
        float seconds;
        std::uint32_t applier;
        std::vector<std::int32_t> values;
    };

    // A skill of the local player as its creation record carries it: its id, its level row
    // (GrantedEffectsPerLevel), the level rows of its supports and its own stats.
    struct SampleSkill
    {
        std::uint16_t id;
        std::uint16_t levelRow;
        std::vector<std::uint16_t> supportRows;
        std::vector<std::pair<std::uint16_t, std::int32_t>> stats;
    };

    // The sample content's character skills: Ember Bolt (a spell, with the Fury and Haste supports),
    // Wide Swing (an attack) and Aura of Embers (reserving mana), ids 1 to 3.
    std::vector<SampleSkill> SampleCharacterSkills();
    constexpr std::uint16_t kSampleEmberBolt = 1, kSampleWideSwing = 2, kSampleAuraOfEmbers = 3;

    // What the world sees the player wear in one equipment position (0 the main hand): the item's
    // class and its look (an ItemVisualIdentity number), as the Inventories record carries it.
    struct SampleWornLook
    {
        std::uint8_t position;
        std::uint8_t itemClass;
        std::uint16_t identity;
    };
    // The sample character's worn blade: a one-handed sword (class 10) that looks like "Blade" (3).
    constexpr SampleWornLook kSampleWornBlade{0, 10, 3};

    // The sample content's buffs (rows of its BuffDefinitions): "haste" (one value, the movement
    // speed) and the Aura of Embers' "monster_aura_medium_physical_damage" (one value, the fire bonus).
    constexpr std::uint32_t kSampleHasteBuff = 0, kSampleAuraBuff = 1;
    // The player's maximum mana (stat 249) and movement speed bonus (stat 246, per cent).
    constexpr std::uint16_t kSampleMaximumMana = 249, kSampleMovementSpeed = 246;
    // The mana the aura reserves while it lasts.
    constexpr std::int32_t kSampleAuraReservation = 25;

    // New values of a skill's own stats, by skill id.
    struct SampleSkillStats
    {
        std::uint16_t id;
        std::vector<std::pair<std::uint16_t, std::int32_t>> stats;
    };

    // A player's creation record (0xF0) as the entry sends it (components below, under
    // SampleAreaEntry), for a player type of the same components.
    std::vector<std::uint8_t> SamplePlayerRecord(const std::wstring& type, std::uint32_t id, const std::wstring& name, std::uint8_t characterClass,
                                                 std::uint32_t experience, std::int32_t x, std::int32_t y, const std::vector<SampleSkill>& skills);

    // The same for a player of class 0 at (50, 50) without skills, at a difficulty, with the quest
    // flags of that difficulty (flag n is bit (n - 1) mod 8 of byte (n - 1) / 8).
    std::vector<std::uint8_t> SamplePlayerRecordAt(const std::wstring& type, std::uint32_t id, const std::wstring& name, std::uint32_t difficulty,
                                                   const std::array<std::uint8_t, 64>& questFlags);

    // Object changes (0xF1) of one component, named by its place among the object's networked
    // components. Player: the quest flags of the player's difficulty. Stats: the new values. Actor: the skill change block, skills added, then ids
    // removed, then stats of skills the list holds.
    std::vector<std::uint8_t> QuestFlagChange(std::uint32_t object, std::uint8_t component, const std::array<std::uint8_t, 64>& questFlags);
    std::vector<std::uint8_t> StatChange(std::uint32_t object, std::uint8_t component, const std::vector<std::pair<std::uint16_t, std::int32_t>>& stats);
    std::vector<std::uint8_t> SkillChange(std::uint32_t object, std::uint8_t component, const std::vector<SampleSkill>& added,
                                          const std::vector<std::uint16_t>& removed, const std::vector<SampleSkillStats>& updated);

    // A monster variety the area announces (message 11) before its monsters: its MonsterVarieties
    // row and level; a monster of it goes by the type "<row id>@<level>".
    struct SampleMonsterVariety
    {
        std::uint16_t row;
        std::uint8_t level;
    };

    struct SampleArea
    {
        // The sample content's first area, "harbour", with a fixed seed.
        std::uint32_t areaHash = 0x1001;
        std::uint32_t seed = 42;
        // The player's object type (a Characters row of the sample content), id and Player state.
        std::wstring playerType = L"Metadata/Characters/Str/Str";
        std::uint32_t playerId = 1000;
        std::wstring playerName = L"Wavecutter";
        std::uint8_t characterClass = 1;
        std::uint32_t experience = 0;
        // Where the player stands, in sub-tiles: the middle of the harbour's 17 x 13 tiles, open ground.
        std::int32_t x = 195;
        std::int32_t y = 150;
        // Message 10's first flag: logging out waits out the countdown.
        bool logoutCountdown = false;
        // Around the player: clicked, each opens its window. Their ids, and the party's, stay clear
        // of those the area's generation gives out.
        std::vector<SampleObject> objects{
            {SampleObjectKind::MapDevice, L"Metadata/Objects/MapDevice", 60001, 165, 130},
            {SampleObjectKind::PvPMaster, L"Metadata/Objects/PvPMaster", 60002, 225, 130},
            {SampleObjectKind::InstanceDoor, L"Metadata/Objects/InstanceDoor", 60003, 165, 170},
            {SampleObjectKind::RewardChest, L"Metadata/Objects/RewardChest", 60004, 225, 170},
            {SampleObjectKind::VoteStone, L"Metadata/Objects/VoteStone", 60005, 195, 120},
            {SampleObjectKind::StashChest, L"Metadata/Objects/StashChest", 60006, 195, 180},
            {SampleObjectKind::Merchant, L"Metadata/Objects/Vendor", 60007, 165, 150},
            {SampleObjectKind::Waypoint, L"Metadata/Objects/HarbourWaypoint", 60008, 225, 150},
            {SampleObjectKind::Npc, L"Metadata/NPC/Harbourmaster", 60009, 225, 120},
        };
        // The player's quest flags in its difficulty (flag n is bit (n - 1) mod 8 of byte (n - 1) / 8).
        std::array<std::uint8_t, 64> questFlags{};
        // The Player component's place among the player's networked components (Positioned, Stats,
        // Life, Animated, Pathfinding, Inventories, Actor, Player), which flag changes name.
        std::uint8_t playerComponent = 7;
        // The talk of Ortwin's the player is hearing, -1 for none: hearing "A Safe Harbour" (1) to
        // its end sets flag 3, which finishes the quest.
        std::int32_t heardTalk = -1;
        // The waypoints the player has activated, by waypoint index (the harbour's is 0, the coast's 1).
        std::vector<std::size_t> activatedWaypoints{0, 1};
        // The account's stash tabs: one the player may rename, a remove-only one, and a hidden one
        // (a microtransaction tab, which the stash leaves out).
        SampleStash stash{{
            {L"Harbour", 0, 0, false, false, true},
            {L"Salvage", 0xFF004D00u, 1, true, false, false},
            {L"Cosmetics", 0, 0, false, true, false},
        }};
        std::vector<SamplePartyMember> party{
            {L"deckhand", L"Ropewright", L"Metadata/Characters/Dex/Dex", 2, 50001, 185, 160},
            {L"lookout", L"Farsight", L"Metadata/Characters/Int/Int", 3, 50002, 205, 160},
        };
        // The matches the PvP master lists, by name.
        std::vector<std::wstring> matches{L"Harbour Brawl", L"Duel at Dusk"};
        // The instance door's area ("coast") and its Unix time now, for the instances' creation.
        std::uint32_t doorAreaHash = 0x1002;
        std::int64_t now = 0;
        // The passive skills the entry announces (message 23), when the world has the sample tree to
        // read them against; their class is the player's.
        std::optional<SamplePassives> passives;
        // The player's stats beyond its maximum life (stat 248 at 100), by stat index.
        std::vector<std::pair<std::uint16_t, std::uint32_t>> playerStats;
        // The player's mana, current (its maximum is a stat of playerStats) and reserved, and its
        // buffs: those it enters with, then those the server adds and takes away.
        std::int32_t mana = 0;
        std::int32_t reservedMana = 0;
        std::vector<SampleBuff> buffs;
        // What the player is seen to wear (the record's Inventories), nothing unless given.
        std::vector<SampleWornLook> worn;
        // The key the next buff the server adds is given.
        std::uint32_t nextBuffKey = 1;
        // The player's skills (in its creation record) and its skills bar (message 33: three mouse
        // then five key skill ids, sent after the message naming the player).
        std::vector<SampleSkill> skills;
        std::optional<std::array<std::uint16_t, 8>> skillBar;
        // The character's items and those lying round it, sent after the passives; interactions
        // with the ground items and the requests moving items are answered by SampleItems::Answer
        // (given the stash, whose tabs hold items too).
        std::optional<SampleItems> items;
        // Monsters standing round the player; none unless asked for.
        std::vector<SampleMonster> monsters;
        // The monster varieties its monsters are made of; none unless asked for.
        std::vector<SampleMonsterVariety> varieties;
        // Chat messages (5) sent first, while the client still connects: they show once the player
        // has entered.
        std::vector<std::vector<std::uint8_t>> chat;
        // Whether the chat command "/relocate" has moved the player off its place (the next one
        // moves it back).
        bool relocated = false;
        // Friends, a friend and a party invitation and the public parties; none unless asked for.
        // Not part of the entry: the server sends SampleSocialEntry once the player is in the area
        // (its boxes are for a player who sees them), and answers with SampleSocialAnswer.
        std::optional<SampleSocial> social;
    };

    // The hash an object type path goes by on the wire: MurmurHash2 (seed 0) of the low byte of
    // each UTF-16 unit.
    std::uint32_t ObjectTypeHash(std::wstring_view path);

    // The chat messages, then messages 10, 0xF0 (the player, its party members and the objects), 61
    // and 63 for the party when there is one, the monsters (0xF0), the item inventories (83) when the area has items, 12, the NPCs (0xF0),
    // 33 when the area has a skills bar, 23 when the area has passives, then the ground items and the
    // gem's experience (0xF0, 85), in order. A player's creation
    // record carries, in the order the sample character type lists them, Positioned, Stats, Life,
    // Animated, Pathfinding, Inventories, Actor (with the skills) and Player; an object's only
    // Positioned.
    std::vector<std::vector<std::uint8_t>> SampleAreaEntry(const SampleArea& area);

    // The message (12) naming the local player, as the entry sends it: the object of that id, which
    // the client must already hold.
    std::vector<std::uint8_t> SampleLocalPlayerInfo(const SampleArea& area, std::uint32_t playerId);

    // The social side of the area for its character: the player's account is its character's name,
    // and a player standing with its party leads that party.
    SampleSocial SampleAreaSocial(const SampleArea& area, std::uint32_t level);

    // The raider the peer program stands beside the player, 20 sub-tiles east of it.
    SampleMonster SampleRaider(const SampleArea& area);

    // A monster's creation record (0xF0), as the entry sends those of the area's monsters.
    std::vector<std::uint8_t> SampleMonsterRecord(const SampleMonster& monster);

    // The objects that put the object components to work, round the player of the area (further
    // out than its clickable objects): the crate (a Chests row), a gate, a portal, the exit to the
    // next area, a beacon stone and the harbour bell; and the shambling walker (the sample's
    // MonsterVarieties row at level 2) with its variety, which the peer program adds with them. Their
    // ids (60301 up) stay clear of the trading player's.
    std::vector<SampleObject> SampleComponentObjects(const SampleArea& area);
    void AddSampleWalker(SampleArea& area);
    // The WorldAreas ids the area's exit and portal lead to: the exit to the next sample area
    // (harbour, coast, meadow, harbour), the portal to the meadow from the harbour and to the
    // harbour from elsewhere.
    const SampleAreaPlace& SampleExitDestination(std::uint32_t areaHash);
    const SampleAreaPlace& SamplePortalDestination(std::uint32_t areaHash);

    // A monster's hit on the player, as its Actor's change (0xF1) carries an executed action event:
    // physical damage without a weapon and a stun of that many milliseconds (none for 0). Each hit
    // takes a new server sequence number.
    std::vector<std::uint8_t> SampleMonsterHit(const SampleArea& area, const SampleMonster& monster, std::uint16_t sequence, std::uint32_t damage,
                                               std::uint16_t stunMilliseconds);

    // The server moving an object: its Positioned (the first networked component) slides from where
    // it stands to the sub-tile given over that many seconds.
    std::vector<std::uint8_t> SampleSlide(std::uint32_t object, std::int32_t x, std::int32_t y, float seconds);

    // An object of a type whose networked components are Positioned and Animated (a type the
    // GameObjectRegister lists), created at a sub-tile playing the animated object named; and the
    // removal (0xF2) of any object.
    std::vector<std::uint8_t> SampleAnimatedObject(const std::wstring& type, std::uint32_t id, std::int32_t x, std::int32_t y,
                                                   const std::wstring& animatedObject);
    std::vector<std::uint8_t> SampleRemoval(std::uint32_t id);

    // A minute of haste, as the peer program gives the player it enters: the buff (its value the
    // speed bonus) and the player's movement speed stat a fifth up; its end takes both away again,
    // as the player's Life change and Stats change (nothing when the player has no haste).
    constexpr float kSampleHasteSeconds = 60.0f;
    constexpr std::int32_t kSampleHasteSpeed = 20;
    void GiveSampleHaste(SampleArea& area);
    std::vector<std::vector<std::uint8_t>> EndSampleHaste(SampleArea& area);

    // The peer program's player as it enters: its passive skills (none allocated), level 3's
    // experience and the attributes its worn blade asks for, mana for its skills' costs and a minute
    // of haste, its three skills on their keys, its items (three on the ground round it) and the
    // blade it wields.
    void DressSamplePlayer(SampleArea& area);

    // The player's Life change (0xF1): buffs added, keys of buffs taken away, then its pools as
    // they stand (life full, the area's mana and reservation).
    std::vector<std::uint8_t> SampleBuffChange(const SampleArea& area, const std::vector<SampleBuff>& added, const std::vector<std::uint32_t>& removed);

    // A monster's Life change (0xF1): no buffs, its life as it stands, nothing else.
    std::vector<std::uint8_t> SampleMonsterLife(const SampleMonster& monster);

    // The player's strike on a monster, as the player's Actor change (0xF1) carries an executed
    // action event: physical damage, a critical strike when asked (which shakes the striking
    // player's camera), a stun of that many milliseconds (none for 0: the struck monster plays its
    // hit reaction for it), the sequence the server gives it (its top bit set).
    std::vector<std::uint8_t> SamplePlayerStrike(const SampleArea& area, const SampleMonster& monster, std::uint16_t sequence, std::uint32_t damage,
                                                 bool critical, std::uint16_t stunMilliseconds = 0);
    // The stun of the answer's strikes.
    constexpr std::uint16_t kSampleStrikeStun = 400;

    // The server's results of an action of the player's own, as the player's Actor change (0xF1)
    // carries them: one executable action event of physical damage for each target, keyed by the
    // sequence the client gave the action (its top bit clear), its first use and sub-id 0, so that
    // the client keeps them for the action to apply where it reaches each target, or releases them
    // when the use ends.
    std::vector<std::uint8_t> SamplePlayerResults(const SampleArea& area, std::uint16_t sequence, const std::vector<std::uint32_t>& targets,
                                                  std::uint32_t damage);

    // A PvP match of two teams, first to two rounds, as the server plays it out: each message (the
    // match's start and results, 108; the round states, 107) with the seconds after the start at
    // which it is sent. Red wins the first round, blue the second, red the third and the match.
    struct SampleTimedMessage
    {
        float at;
        std::vector<std::uint8_t> message;
    };
    std::vector<SampleTimedMessage> SamplePvPMatch();

    // The sample areas the peer program may enter a player into, by their WorldAreas id, and where
    // the player stands in each (open ground of the area as seed 42 generates it).
    struct SampleAreaPlace
    {
        const wchar_t* id;
        std::uint32_t areaHash;
        std::int32_t x;
        std::int32_t y;
        bool town;
    };
    const std::vector<SampleAreaPlace>& SampleAreaPlaces();

    // The answers to one client message: an interaction (13) with an object of the area opens its
    // window, a skill used on a monster of the area (13 naming it) is the player's critical strike on
    // it, which takes 12 of its life (its Life change follows; at 0 it dies), and Aura of Embers
    // (used where the player stands, 14, or with a monster under the pointer, 13) switches its buff
    // on the player (its mana reserved) or, cast again, off; the chat line "/relocate" (4) moves the player 15 sub-tiles east of its place, or back,
    // in one and a half seconds with the screen faded (90); a vote (80) comes back as the vote's
    // new state (81); joining a match (106) queues
    // (102) and ends the interaction (46); leaving the queue (104) is confirmed (103); ending an
    // interaction (47) is confirmed (46 naming no object), after the end of "A Safe Harbour"'s speech
    // with flag 3 set (0xF1) as the speech's reward; the merchant offers its goods (83, 51); Ortwin's
    // talks (45) are answered with their speech (46 naming him and the talk: "Harbour talk" 0 and "A Safe
    // Harbour" 1), and "Purchase Items" (2) with the merchant's goods ("Sell Items" is SampleTrade's);
    // the stash answers what its panel asks (86, 91 to 93, 99, 100: SampleStash, quick moves against
    // the backpack of the area's items); the waypoint sends its state (30) and opens
    // the world panel (39, code 0); travel to a waypoint (31) of one of the sample's areas moves the
    // player there (that area's entry, as SampleAreaEntry). Nothing for anything else.
    std::vector<std::vector<std::uint8_t>> SampleAreaAnswer(SampleArea& area, const InstanceClientMessage& message);
}
