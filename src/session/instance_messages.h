/*
 * Binds server ids to body types at compile time and gives client messages one class per field
 * shape, with the id set at run time. Reader and writer are visitors handed to a body's Visit, so
 * the order of calls there is the wire order and moving a field changes the protocol. A visitor
 * that has run out of bytes reports it through Short, and several bodies test it before going on
 * to lists or choices that depend on what was read. Bodies with named fields are structs; the rest
 * are tuples whose users pick fields by position.
 */
#pragma once
// The messages of the instance protocol. Each message is its one-byte id and a body whose fields
// are listed once (Visit) for reading, writing and the smallest wire size; the wire image is the
// same in both directions.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "items/item_entry_list.h"
#include "network/packet.h"
#include "network/shared_records.h"
#include "session/wire_fields.h"

namespace Sessions
{
    using Wire::List;
    using Wire::UnitList;

    // Inherits from the body so that a handler reaches fields such as areaHash directly on the
    // message. The body must offer a Visit that accepts both the reader and the writer.
    template <std::uint8_t Id, typename Body>
    class Message final : public Network::Packet, public Body
    {
    public:
        static constexpr std::uint8_t MessageId = Id;
        Message() : Network::Packet(Id) {}
        explicit Message(Body body) : Network::Packet(Id), Body(std::move(body)) {}
        void Write(Network::TcpStream& stream) const override
        {
            // The id goes out ahead of the body, while Read below does not expect it: the factory
            // is given the id after it has been taken off the stream.
            Network::WriteU8(stream, id);
            Wire::Writer writer(stream);
            writer(static_cast<const Body&>(*this));
        }
        std::unique_ptr<Network::Packet> Clone() const override { return std::make_unique<Message>(*this); }
        void Read(Network::TcpStream& stream)
        {
            Wire::Reader reader(stream);
            reader(static_cast<Body&>(*this));
        }
    };

    // Plain field tuples for the bodies that name nothing beyond their order.
    template <typename... T>
    struct Fields
    {
        std::tuple<T...> values;
        template <typename V>
        void Visit(V& v)
        {
            // The comma fold visits the fields strictly from left to right, which the wire order
            // depends on.
            std::apply([&](auto&... field) { (VisitOne(v, field), ...); }, values);
        }
        template <std::size_t I>
        const auto& Get() const
        {
            return std::get<I>(values);
        }

    private:
        // Once the stream has run short the remaining fields are skipped and keep the values they
        // had, so the tuple is left half filled.
        template <typename V, typename F>
        static void VisitOne(V& v, F& field)
        {
            if (!v.Short())
                v(field);
        }
    };

    // For messages that are the id byte alone, such as PlayerDied; nothing is read or written
    // after it.
    struct Empty
    {
        template <typename V>
        void Visit(V&)
        {
        }
    };

    // Wraps a single field, which may itself be a list or a record: PlayerInfo is one
    // PlayerRecord, PortalList one counted list, and handlers reach either as value.
    template <typename T>
    struct One
    {
        T value{};
        template <typename V>
        void Visit(V& v)
        {
            v(value);
        }
    };

    // ---- records inside server messages

    struct AddressField
    {
        Network::SocketAddressRecord address;
        template <typename V>
        void Visit(V& v)
        {
            v(address.bytes);
        }
    };

    struct StatEntry
    {
        // Six bytes on the wire, 2 for stat and 4 for value: the fields are visited one by one, so
        // padding the compiler may put between them is not sent.
        std::uint16_t stat = 0;
        std::int32_t value = 0;
        template <typename V>
        void Visit(V& v)
        {
            v(stat), v(value);
        }
    };
    using StatList = List<std::uint16_t, StatEntry>;

    struct StashTabRecord
    {
        // Message 87 replaces this for a tab already listed, which it finds by its place in the
        // list and not by this id.
        std::uint32_t inventoryId = 0;
        std::uint32_t colour = 0;
        std::wstring name;
        std::uint16_t position = 0;
        // Items may be taken out but not put in; not shown in the stash (the microtransaction tabs);
        // the player may rename and recolour it. Any value but 0 sets the flag.
        std::uint8_t removeOnly = 0, hidden = 0, customisable = 0;
        template <typename V>
        void Visit(V& v)
        {
            v(inventoryId), v(colour), v(name), v(position), v(removeOnly), v(hidden), v(customisable);
        }
    };

    // What is known of one account. The online byte decides the layout: with 0 the record ends
    // there, otherwise the character's name, level, class, area and hardcore byte follow.
    struct PlayerRecord
    {
        std::wstring accountName;
        std::wstring statusMessage;
        std::uint8_t online = 0;
        std::wstring characterName;
        // Offline records read level 0, no class (7), no area and not hardcore.
        std::uint32_t level = 0;
        std::uint8_t classId = 7;
        std::uint32_t worldAreaIndex = 0xFFFFFFFFu;
        std::uint8_t isHardcore = 0;
        template <typename V>
        void Visit(V& v)
        {
            v(accountName), v(statusMessage), v(online);
            // After a short read online may not have arrived, so it must not choose the branch.
            if (v.Short())
                return;
            if (online != 0)
                v(characterName), v(level), v(classId), v(worldAreaIndex), v(isHardcore);
            else if constexpr (V::IsReading)
            {
                // Resets a reused record, so that two offline records with the same account and
                // status compare equal whatever character was there before. Writing does not come
                // here, as it must not alter the record.
                characterName.clear();
                level = 0;
                classId = 7;
                worldAreaIndex = 0xFFFFFFFFu;
                isHardcore = 0;
            }
        }
        bool operator==(const PlayerRecord&) const = default;
    };

    struct PartyMemberRecord
    {
        std::wstring accountName;
        // Kept as sent; RoleOfMemberState turns it into the role the session works with. A value
        // of 2 marks the leader.
        std::uint8_t state = 0;
        template <typename V>
        void Visit(V& v)
        {
            v(accountName), v(state);
        }
    };

    struct PortalRecord
    {
        std::uint32_t objectId = 0;
        std::uint32_t areaIndex = 0;
        std::wstring areaName;
        template <typename V>
        void Visit(V& v)
        {
            v(objectId), v(areaIndex), v(areaName);
        }
    };

    // One open instance of an area: when it was made (seconds since 1970, UTC, little-endian
    // signed on the wire), the seconds until it closes (signed), its realm (1-based row of the
    // realm table, 0 none) and the characters inside.
    struct InstanceListEntry
    {
        // Kept as bytes and put together by CreatedTime, so the result does not depend on the
        // host's byte order.
        std::array<std::uint8_t, 8> created{};
        std::uint32_t secondsLeft = 0;
        std::uint8_t realm = 0;
        List<std::uint8_t, std::wstring> players;
        template <typename V>
        void Visit(V& v)
        {
            v(created), v(secondsLeft), v(realm), v(players);
        }
        std::int64_t CreatedTime() const
        {
            std::uint64_t value = 0;
            // Runs from index 7 down to 0, as the last byte is the most significant: the hex bytes
            // 10 27 followed by six zeros give 0x2710, which is 10000. The test comes before the
            // decrement, so the body still sees index 0 and the unsigned index does not wrap
            // inside it.
            for (std::size_t i = created.size(); i-- > 0;)
                value = (value << 8) | created[i];
            return static_cast<std::int64_t>(value);
        }
        // The same 32 bits read as signed: 0xFFFFFFFF is -1, a closing time already past.
        std::int32_t SecondsLeft() const { return static_cast<std::int32_t>(secondsLeft); }
    };

    struct PvPMatchRecord
    {
        std::wstring name;
        std::uint32_t playersInQueue = 0;
        // The largest team (the player and party members) that may join; 0 lets none join.
        std::uint16_t maxTeamSize = 0;
        // The highest level allowed; 0 means no cap.
        std::uint16_t levelCap = 0;
        // 1-based; 0 means none.
        std::uint8_t difficulty = 0;
        template <typename V>
        void Visit(V& v)
        {
            v(name), v(playersInQueue), v(maxTeamSize), v(levelCap), v(difficulty);
        }
    };

    struct PublicPartyRecord
    {
        std::uint32_t partyId = 0;
        std::wstring text;
        std::uint8_t playerCount = 0, minLevel = 0, maxLevel = 0;
        template <typename V>
        void Visit(V& v)
        {
            v(partyId), v(text), v(playerCount), v(minLevel), v(maxLevel);
        }
    };

    // A chat line's sender, text, channel and linked items (read by the items service).
    struct ChatItemEntries
    {
        Items::ItemEntryList list;
        template <typename V>
        void Visit(V& v)
        {
            // The items service owns this layout, so the visitor is told apart by its type and the
            // stream is handed over whole. For sizing, the smallest size is written out by hand as
            // 2 + 2 + 1 + 1 = 6 bytes and must follow any change to that layout.
            if constexpr (std::is_same_v<V, Wire::Reader>)
                Items::DeserialiseItemEntries(list, v.Stream());
            else if constexpr (std::is_same_v<V, Wire::Writer>)
                Items::SerialiseItemEntries(list, v.Stream());
            else
                v.size += 2 + 2 + 1 + 1;
        }
    };

    // ---- server message bodies with named fields

    struct EnterAreaBody
    {
        std::uint32_t areaHash = 0;
        std::wstring instanceText;
        std::uint32_t seed = 0;
        std::uint8_t unused = 0;
        // HandleEnterArea takes flags[0] as the switch for the logout countdown; the other three
        // bytes are read but not used there.
        std::array<std::uint8_t, 4> flags{};
        List<std::uint16_t, std::uint32_t> preloadTypes;
        StatList stats;
        template <typename V>
        void Visit(V& v)
        {
            // Stops before the stats when the fields here ran short, so their count is not taken
            // from a stream that has ended.
            v(areaHash), v(instanceText), v(seed), v(unused), v(flags), v(preloadTypes);
            if (!v.Short())
                v(stats);
        }
    };

    // Two arrays of the same count: raw 16-bit variety indices, then one level byte each.
    struct MonsterVarietiesBody
    {
        // Index i of one vector belongs to index i of the other, so both must have the same
        // length; the writer announces the length of varieties alone.
        std::vector<std::uint16_t> varieties;
        std::vector<std::uint8_t> levels;
        template <typename V>
        void Visit(V& v)
        {
            if constexpr (std::is_same_v<V, Wire::Reader>)
            {
                std::uint16_t count = 0;
                v(count);
                // A variety takes 3 bytes, 2 for its index and 1 for its level, so a count of 4
                // needs 12 more bytes. This is tested before the vectors grow, so a count the
                // stream cannot back does not cause an allocation.
                if (v.Short() || !Network::CountFits(v.Stream(), count, 3))
                    return;
                varieties.resize(count);
                levels.resize(count);
                Network::ReadRaw(v.Stream(), varieties.data(), count * 2u);
                Network::ReadRaw(v.Stream(), levels.data(), count);
            }
            else if constexpr (std::is_same_v<V, Wire::Writer>)
            {
                v(static_cast<std::uint16_t>(varieties.size()));
                Network::WriteRaw(v.Stream(), varieties.data(), varieties.size() * 2);
                Network::WriteRaw(v.Stream(), levels.data(), levels.size());
            }
            else
                v.size += 2;
        }
    };

    struct LocalPlayerInfoBody
    {
        // Must name an object the world already holds, or HandleLocalPlayerInfo throws; the
        // message therefore has to come after the one that creates the player's object.
        std::uint32_t objectId = 0;
        List<std::uint16_t, StashTabRecord> stashTabs;
        std::wstring statusMessage;
        std::uint32_t playerValue = 0;
        std::uint8_t weaponSet = 0;
        std::uint8_t moderator = 0;
        template <typename V>
        void Visit(V& v)
        {
            v(objectId), v(stashTabs);
            if (!v.Short())
                v(statusMessage), v(playerValue), v(weaponSet), v(moderator);
        }
    };

    // What it takes to reach the next instance. HandleInstanceTransfer copies it into
    // InstanceDetails, from which a new session takes the address to connect to, the ticket to
    // present and the key block for its cipher.
    struct InstanceTransferBody
    {
        std::uint32_t ticket = 0;
        std::uint32_t unused = 0;
        std::uint32_t areaHash = 0;
        List<std::uint8_t, AddressField> addresses;
        std::array<std::uint8_t, 64> keyBlock{};
        template <typename V>
        void Visit(V& v)
        {
            v(ticket), v(unused), v(areaHash), v(addresses);
            if (!v.Short())
                v(keyBlock);
        }
    };

    struct PassiveSkillsBody
    {
        UnitList nodes;
        // These names give positions, not meanings: HandlePacket passes first as the respec
        // points, second as the point base, firstByte as the bonus points and secondByte as the
        // character class.
        std::uint16_t first = 0, second = 0;
        std::uint8_t firstByte = 0, secondByte = 0;
        template <typename V>
        void Visit(V& v)
        {
            v(nodes);
            if (!v.Short())
                v(first), v(second), v(firstByte), v(secondByte);
        }
    };

    struct PartyInfoBody
    {
        std::uint32_t partyId = 0;
        std::wstring text;
        // Zero-based place of the local player in members; 255, also the default, means not a
        // member, which the session turns into role 3.
        std::uint8_t localIndex = 255;
        List<std::uint8_t, PartyMemberRecord> members;
        template <typename V>
        void Visit(V& v)
        {
            v(partyId), v(text), v(localIndex), v(members);
        }
    };

    struct EnvironmentChangeBody
    {
        std::uint32_t objectId = 0;
        std::int32_t e = 0, f = 0;
        // The bits of a float in seconds, as g holds those of a rotation; both travel as integers
        // and are copied into floats by HandlePacket. For example, 0x3F800000 is 1.0.
        std::uint32_t transitionTimeBits = 0;
        std::int32_t g = 0;
        std::int32_t environment = -1;
        std::uint8_t flag = 0;
        template <typename V>
        void Visit(V& v)
        {
            v(objectId), v(e), v(f), v(transitionTimeBits), v(g), v(environment), v(flag);
        }
    };

    // ---- the server messages

    namespace Server
    {
        using Message2 = Message<2, Fields<std::uint32_t, std::wstring>>;
        using ChatReceived = Message<5, ChatItemEntries>;
        using KeepAliveAnswer = Message<9, Empty>;
        using EnterArea = Message<10, EnterAreaBody>;
        using AreaMonsterVarieties = Message<11, MonsterVarietiesBody>;
        using LocalPlayerInfo = Message<12, LocalPlayerInfoBody>;
        using Disconnect = Message<15, One<std::uint8_t>>;
        using InstanceTransfer = Message<16, InstanceTransferBody>;
        using PassiveSkills = Message<23, PassiveSkillsBody>;
        using Message27 = Message<27, One<List<std::uint32_t, Fields<std::wstring, std::uint32_t, std::uint32_t>>>>;
        using WorldMapState = Message<30, Fields<std::uint32_t, std::array<std::uint8_t, 24>>>;
        using SkillBar = Message<33, Fields<std::array<std::uint8_t, 6>, std::array<std::uint8_t, 10>>>;
        using PlayerDied = Message<35, Empty>;
        using OpenPanel = Message<39, One<std::uint32_t>>;
        using NpcTalk = Message<46, Fields<std::uint32_t, std::uint8_t>>;
        using OpenRewardWindow = Message<48, One<std::uint32_t>>;
        using OpenPurchaseWindow = Message<51, One<List<std::uint8_t, std::uint32_t>>>;
        using Message52 = Message<52, Fields<std::uint32_t, std::uint8_t>>;
        using PortalList = Message<53, One<List<std::uint8_t, PortalRecord>>>;
        using PlayerInfo = Message<61, One<PlayerRecord>>;
        using PlayerRemoved = Message<62, One<std::wstring>>;
        using PartyInfo = Message<63, PartyInfoBody>;
        using PartyRemoved = Message<64, One<std::uint32_t>>;
        using PublicPartyRequestEnded = Message<65, One<std::uint32_t>>;
        using PublicPartyList = Message<67, One<List<std::uint16_t, PublicPartyRecord>>>;
        using InstanceList = Message<68, Fields<std::uint32_t, std::uint8_t, List<std::uint8_t, InstanceListEntry>>>;
        using TradeState = Message<76, Fields<std::uint32_t, std::uint32_t, std::uint32_t, std::array<std::uint8_t, 4>, std::wstring>>;
        using TradeClosed = Message<77, Fields<std::uint32_t, std::uint8_t>>;
        using ActionsBlocked = Message<79, One<std::uint8_t>>;
        using VoteState = Message<81, Fields<std::uint8_t, std::uint8_t, List<std::uint8_t, Fields<std::wstring, std::uint8_t>>>>;
        using SkillGemExperience = Message<85, One<std::uint32_t>>;
        using StashTabValue = Message<87, Fields<std::uint16_t, std::uint32_t>>;
        using SocialListEntry = Message<88, Fields<std::array<std::uint8_t, 4>, std::wstring>>;
        using EnvironmentChange = Message<90, EnvironmentChangeBody>;
        using WeaponSet = Message<97, One<std::uint8_t>>;
        using EnvironmentSelect = Message<98, One<std::uint32_t>>;
        using Message101 = Message<101, Empty>;
        using PvPQueueJoined = Message<102, Fields<std::uint8_t, std::wstring>>;
        using PvPQueueCancelled = Message<103, Empty>;
        using PvPMatchList = Message<105, One<List<std::uint16_t, PvPMatchRecord>>>;
        using PvPRoundState = Message<107, Fields<std::uint8_t, std::uint32_t, std::uint16_t, List<std::uint8_t, std::uint16_t>>>;
        using PvPScore = Message<108, Fields<std::uint8_t, std::uint32_t>>;
        using ServerFrameTime = Message<111, One<std::uint16_t>>;
        using AreaChangeNotice = Message<112, One<std::uint32_t>>;
        using Message113 = Message<113, Empty>;
        using Message114 = Message<114, Empty>;
        using Message115 = Message<115, Empty>;
        using Message116 = Message<116, One<List<std::uint8_t, Fields<std::uint32_t, std::uint32_t>>>>;
    }

    // The instance session's message factory: a message with its fields read for an id of the
    // server table (possibly half filled when the stream ran short; the dispatcher then rewinds),
    // null for any other id, without reading.
    std::unique_ptr<Network::Packet> CreateInstancePacket(std::uint8_t id, Network::TcpStream& stream);

    // ---- client messages: one class per field shape, the id set per message

    template <typename... T>
    class ClientMessage final : public Network::Packet, public Fields<T...>
    {
    public:
        // The types T are the wire layout. The id is not tied to them by the class, so whoever
        // builds the message must pair the two correctly.
        ClientMessage(std::uint8_t id, T... values) : Network::Packet(id), Fields<T...>{{std::move(values)...}} {}
        void Write(Network::TcpStream& stream) const override
        {
            Network::WriteU8(stream, id);
            Wire::Writer writer(stream);
            writer(static_cast<const Fields<T...>&>(*this));
        }
        std::unique_ptr<Network::Packet> Clone() const override { return std::make_unique<ClientMessage>(*this); }
    };

    // A chat line: the text, then up to 255 item link ids.
    class ChatLine final : public Network::Packet
    {
    public:
        static constexpr std::uint8_t Id = 4;
        // Accepts any number of items; the limit is tested by Write, not here.
        ChatLine(std::wstring text, std::vector<std::uint32_t> items) : Network::Packet(Id), text(std::move(text)), items(std::move(items)) {}
        // Throws std::runtime_error "Unable to send more than 255 items in one chat message" before
        // writing anything.
        void Write(Network::TcpStream& stream) const override;
        std::unique_ptr<Network::Packet> Clone() const override { return std::make_unique<ChatLine>(*this); }
        std::wstring text;
        std::vector<std::uint32_t> items;
    };

    // A skill used with a target object (13) or at a grid location (14).
    class SkillMessage final : public Network::Packet
    {
    public:
        static constexpr std::uint8_t OnTargetId = 13;
        static constexpr std::uint8_t AtLocationId = 14;
        // Selects the target layout by setting the id to 13; x and y stay 0 and are not sent. The
        // two constructors are told apart by the number of arguments, four here and five below.
        SkillMessage(std::uint32_t targetId, std::uint16_t skillId, std::uint16_t sequence, std::uint8_t flags)
            : Network::Packet(OnTargetId), targetId(targetId), skillId(skillId), sequence(sequence), flags(flags)
        {
        }
        SkillMessage(std::int32_t x, std::int32_t y, std::uint16_t skillId, std::uint16_t sequence, std::uint8_t flags)
            : Network::Packet(AtLocationId), x(x), y(y), skillId(skillId), sequence(sequence), flags(flags)
        {
        }
        void Write(Network::TcpStream& stream) const override;
        std::unique_ptr<Network::Packet> Clone() const override { return std::make_unique<SkillMessage>(*this); }
        std::uint32_t targetId = 0;
        std::int32_t x = 0, y = 0;
        std::uint16_t skillId = 0;
        std::uint16_t sequence = 0;
        std::uint8_t flags = 0;
    };

    // Client message ids.
    namespace ClientId
    {
        // No number here is also an id in the Server namespace. ChatLine (4) and SkillMessage (13
        // and 14) carry their ids themselves and are left out. A constant says nothing of the
        // fields that follow; those are set by the argument types at the place where the message
        // is made.
        inline constexpr std::uint8_t EnterInstance = 1, ChatItemLink = 3, Logout = 6, KeepAlive = 8, PickUpItem = 17,
                                      DropCursorItem = 18, PlaceItem = 19, UnsocketGem = 20, SocketGem = 21, LevelUpGem = 22,
                                      AllocatePassive = 24, RefundPassive = 25, StackItem = 28, CancelBuff = 29,
                                      WaypointTravel = 31, SetSkillBarSlot = 32, Respawn = 34, UseItem = 36, UseFlask = 37,
                                      UseItemOnItem = 38, SplitStack = 40, AreaReady = 41, SocialListRequest = 44,
                                      NpcTalkChoice = 45, EndInteraction = 47, PlaceHeldItem = 49, SocketHeldItem = 50,
                                      PartyInvite = 54, PartyKick = 55, JoinParty = 56, LeaveParty = 57, PartyDescription = 59,
                                      PublicPartyRequest = 60, RequestPublicPartyList = 66, ChooseInstance = 69,
                                      AcceptTradeRequest = 70, CancelTrade = 71, PlaceItemInTrade = 72, PickUpTradeItem = 73,
                                      AcceptTrade = 74, CancelTradeAccept = 75, TradeRequest = 78, Vote = 80, SelectStashTab = 86,
                                      StatusMessage = 89, MoveStashTab = 91, RenameStashTab = 92, SetStashTabColour = 93,
                                      DismissGemLevelUp = 94, ActivateMapDevice = 95, SwapWeaponSet = 96, MoveItemToStash = 99,
                                      MoveItemFromStash = 100, LeavePvPQueue = 104, JoinPvPMatch = 106, AbuseReport = 109,
                                      ReclaimCosmeticEffects = 110;
    }
}
