/*
 * Checks the wire format of instance messages in both directions. A single table of server
 * messages, each with its bytes and a check of the decoded fields, feeds two tests: one reads a
 * message whole and writes it back, the other delivers it byte by byte through the receiver chain.
 * Further tests feed that chain bad ids and oversized counts, to separate input that fails the
 * connection from input that merely waits for more. The last test covers a client message, the
 * chat line, and its limit of 255 items.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "instance_server.h"
#include "items/inventory_messages.h"
#include "network/stream_pair.h"
#include "session/instance_messages.h"

namespace
{
    using Peers::InstanceWriter;
    using namespace Sessions;
    using Bytes = std::vector<std::uint8_t>;

    // Counts the complete messages the receiver chain hands over.
    struct CountingHandler : Network::PacketHandler
    {
        // Keeps ownership of the packets, so their fields can still be checked after
        // ReceivePackets has returned.
        std::vector<std::unique_ptr<Network::Packet>> packets;
        void HandlePacket(Network::TcpStream&, std::unique_ptr<Network::Packet> packet) override { packets.push_back(std::move(packet)); }
    };

    // Connects the generic receiver chain to CreateInstancePacket, the same factory the
    // whole-message test calls directly.
    struct InstanceReceiver : Network::PacketReceiver
    {
        using PacketReceiver::PacketReceiver;
        std::unique_ptr<Network::Packet> CreatePacket(std::uint8_t id, Network::TcpStream& stream) override
        {
            return CreateInstancePacket(id, stream);
        }
    };

    // One row of the table. The bytes start with the message id, and check receives the decoded
    // packet as its base type, so that unlike messages fit in one vector.
    struct ServerCase
    {
        const char* name;
        Bytes bytes;
        std::function<void(const Network::Packet&)> check;
    };

    // Throws on a wrong type instead of returning null, so a check never reads through a null
    // pointer; GoogleTest reports the exception as a failure. The reference is valid only as long
    // as the packet.
    template <typename M>
    const M& As(const Network::Packet& packet)
    {
        const auto* message = dynamic_cast<const M*>(&packet);
        if (message == nullptr)
            throw std::runtime_error("the message has another type");
        return *message;
    }

    // Builds the bytes with the message's own Write, so this row proves that reading and writing
    // agree with each other, not that they match a layout spelled out by hand.
    Bytes InventoryRemoveBytes()
    {
        Fixtures::StreamPair pair;
        Items::InventoryRemovedMessage message;
        message.selector = 1;
        message.inventoryId = 0x01020304;
        message.Write(*pair.stream);
        return pair.Sent();
    }

    // Builds the table afresh for each test. Neighbouring fields mostly carry different values, so
    // that a swapped or skipped field shows up in the checks. Fields that a check leaves out are
    // still covered by the byte count and the write-back comparison. A new row must hold exactly
    // one complete message, since the split test expects nothing before its last byte.
    std::vector<ServerCase> ServerCases()
    {
        std::vector<ServerCase> cases;
        cases.push_back({"Message2", InstanceWriter(2).U32(7).String(L"x"), [](const Network::Packet& p) {
                             EXPECT_EQ(As<Server::Message2>(p).Get<1>(), L"x");
                         }});
        // The closing zero byte is the count of the entry list, which is why entries comes out
        // empty.
        cases.push_back({"ChatReceived", InstanceWriter(5).String(L"Ann").String(L"hi").U8(3).U8(0), [](const Network::Packet& p) {
                             const auto& m = As<Server::ChatReceived>(p);
                             EXPECT_EQ(m.list.name, L"Ann");
                             EXPECT_EQ(m.list.text, L"hi");
                             EXPECT_EQ(m.list.flags, 3);
                             EXPECT_TRUE(m.list.entries.empty());
                         }});
        // A message that is only an id has no fields to compare, so the check can look at nothing
        // but the id. The same goes for the other rows without a payload.
        cases.push_back({"KeepAliveAnswer", InstanceWriter(9), [](const Network::Packet& p) { EXPECT_EQ(p.id, 9); }});
        // Both lists have a two-byte count in front: 2 for the preload types 11 and 12, then 1 for
        // the stats. A stat is a two-byte key and a four-byte signed value, so 0xFFFFFFFE reads as
        // -2. The byte 5 after the seed is not checked by name, only through the write-back.
        cases.push_back({"EnterArea",
                         InstanceWriter(10).U32(0xA1B2C3D4).String(L"inst").U32(99).U8(5).Raw(Bytes{1, 0, 0, 0}).U16(2).U32(11).U32(12).U16(1).U16(1041).U32(0xFFFFFFFE),
                         [](const Network::Packet& p) {
                             const auto& m = As<Server::EnterArea>(p);
                             EXPECT_EQ(m.areaHash, 0xA1B2C3D4u);
                             EXPECT_EQ(m.instanceText, L"inst");
                             EXPECT_EQ(m.seed, 99u);
                             EXPECT_EQ(m.flags[0], 1);
                             EXPECT_EQ(m.preloadTypes.items, (std::vector<std::uint32_t>{11, 12}));
                             ASSERT_EQ(m.stats.items.size(), 1u);
                             EXPECT_EQ(m.stats.items[0].stat, 1041);
                             EXPECT_EQ(m.stats.items[0].value, -2);
                         }});
        // With both counts zero the message ends right after the second count.
        cases.push_back({"EnterArea with empty lists", InstanceWriter(10).U32(1).String(L"").U32(0).U8(0).Raw(Bytes{0, 0, 0, 0}).U16(0).U16(0),
                         [](const Network::Packet& p) { EXPECT_TRUE(As<Server::EnterArea>(p).stats.items.empty()); }});
        // Variety indices are copied as they lie: the bytes 01 02 read as 0x0201 here.
        cases.push_back({"AreaMonsterVarieties", InstanceWriter(11).U16(2).Raw(Bytes{1, 2, 3, 4}).Raw(Bytes{10, 20}), [](const Network::Packet& p) {
                             const auto& m = As<Server::AreaMonsterVarieties>(p);
                             // The single count of 2 sizes both arrays: four bytes of varieties
                             // come first, then two bytes of levels, not pairs of the two.
                             EXPECT_EQ(m.varieties, (std::vector<std::uint16_t>{0x0201, 0x0403}));
                             EXPECT_EQ(m.levels, (std::vector<std::uint8_t>{10, 20}));
                         }});
        // The 1 after the object id counts the stash tabs. The three bytes that close the tab are
        // 1, 2 and 3 instead of plain flags, so a mix-up between removeOnly, hidden and
        // customisable would be seen.
        cases.push_back({"LocalPlayerInfo",
                         InstanceWriter(12).U32(5).U16(1).U32(100).U32(0).String(L"Tab").U16(3).U8(1).U8(2).U8(3).String(L"afk").U32(8).U8(1).U8(1),
                         [](const Network::Packet& p) {
                             const auto& m = As<Server::LocalPlayerInfo>(p);
                             EXPECT_EQ(m.objectId, 5u);
                             ASSERT_EQ(m.stashTabs.items.size(), 1u);
                             EXPECT_EQ(m.stashTabs.items[0].name, L"Tab");
                             EXPECT_EQ(m.stashTabs.items[0].position, 3);
                             EXPECT_EQ(m.stashTabs.items[0].removeOnly, 1);
                             EXPECT_EQ(m.stashTabs.items[0].hidden, 2);
                             EXPECT_EQ(m.stashTabs.items[0].customisable, 3);
                             EXPECT_EQ(m.statusMessage, L"afk");
                             EXPECT_EQ(m.playerValue, 8u);
                             EXPECT_EQ(m.weaponSet, 1);
                         }});
        cases.push_back({"Disconnect", InstanceWriter(15).U8(4), [](const Network::Packet& p) { EXPECT_EQ(As<Server::Disconnect>(p).value, 4); }});
        // The byte 1 is the address count, and the only address is IPv6. The expected family 23 is
        // the Windows number for AF_INET6; other platforms number it differently, so the check
        // uses the literal. The 64-byte key block follows the addresses directly, and its leading
        // 9 shows that the address was consumed at its full size.
        cases.push_back({"InstanceTransfer without IPv4",
                         InstanceWriter(16).U32(1).U32(2).U32(3).U8(1).Raw(Peers::IPv6Address({0xFE, 0x80}, 6112)).Raw(std::array<std::uint8_t, 64>{9}),
                         [](const Network::Packet& p) {
                             const auto& m = As<Server::InstanceTransfer>(p);
                             ASSERT_EQ(m.addresses.items.size(), 1u);
                             EXPECT_EQ(m.addresses.items[0].address.Family(), 23);
                             EXPECT_EQ(m.addresses.items[0].address.Port(), 6112);
                             EXPECT_EQ(m.keyBlock[0], 9);
                         }});
        // Two byte orders meet in one message: the raw node bytes 01 02 are copied as they lie and
        // give 0x0201, while the U16 field after the list comes back as the 0x0102 that was
        // written.
        cases.push_back({"PassiveSkills unswapped", InstanceWriter(23).U16(1).Raw(Bytes{1, 2}).U16(0x0102).U16(4).U8(5).U8(6), [](const Network::Packet& p) {
                             const auto& m = As<Server::PassiveSkills>(p);
                             EXPECT_EQ(m.nodes.units, (std::vector<std::uint16_t>{0x0201}));
                             EXPECT_EQ(m.first, 0x0102);
                             EXPECT_EQ(m.secondByte, 6);
                         }});
        // This list has a four-byte count, unlike the one-byte and two-byte counts of other
        // messages. Its one entry is a string and two U32 values.
        cases.push_back({"Message27", InstanceWriter(27).U32(1).String(L"a").U32(1).U32(2), [](const Network::Packet& p) {
                             EXPECT_EQ(As<Server::Message27>(p).value.items.size(), 1u);
                         }});
        // A fixed block of 24 bytes with no count in front; index 1 holding 2 shows that it starts
        // right after the U32.
        cases.push_back({"WorldMapState", InstanceWriter(30).U32(77).Raw(std::array<std::uint8_t, 24>{1, 2}), [](const Network::Packet& p) {
                             EXPECT_EQ(As<Server::WorldMapState>(p).Get<0>(), 77u);
                             EXPECT_EQ(As<Server::WorldMapState>(p).Get<1>()[1], 2);
                         }});
        // Two fixed arrays lie back to back, 6 bytes and then 10. Finding 4 at the start of the
        // second one pins the boundary between them.
        cases.push_back({"SkillBar", InstanceWriter(33).Raw(std::array<std::uint8_t, 6>{1, 2, 3}).Raw(std::array<std::uint8_t, 10>{4}), [](const Network::Packet& p) {
                             EXPECT_EQ(As<Server::SkillBar>(p).Get<0>()[2], 3);
                             EXPECT_EQ(As<Server::SkillBar>(p).Get<1>()[0], 4);
                         }});
        cases.push_back({"PlayerDied", InstanceWriter(35), [](const Network::Packet& p) { EXPECT_EQ(p.id, 35); }});
        cases.push_back({"OpenPanel", InstanceWriter(39).U32(3), [](const Network::Packet& p) { EXPECT_EQ(As<Server::OpenPanel>(p).value, 3u); }});
        // 255 is the largest byte value; a signed byte would give -1 and fail the comparison.
        cases.push_back({"NpcTalk", InstanceWriter(46).U32(8).U8(255), [](const Network::Packet& p) { EXPECT_EQ(As<Server::NpcTalk>(p).Get<1>(), 255); }});
        cases.push_back({"OpenRewardWindow", InstanceWriter(48).U32(4), [](const Network::Packet& p) { EXPECT_EQ(As<Server::OpenRewardWindow>(p).value, 4u); }});
        // The leading 2 is a one-byte count of U32 values.
        cases.push_back({"OpenPurchaseWindow", InstanceWriter(51).U8(2).U32(1).U32(2), [](const Network::Packet& p) {
                             EXPECT_EQ(As<Server::OpenPurchaseWindow>(p).value.items, (std::vector<std::uint32_t>{1, 2}));
                         }});
        cases.push_back({"Message52", InstanceWriter(52).U32(1).U8(1), [](const Network::Packet& p) { EXPECT_EQ(p.id, 52); }});
        // The 1 is the list's count. Here and in other rows at(0) throws on an empty list, so a
        // lost entry fails the test instead of reading out of bounds.
        cases.push_back({"PortalList", InstanceWriter(53).U8(1).U32(3).U32(4).String(L"Town"), [](const Network::Packet& p) {
                             const auto& r = As<Server::PortalList>(p).value.items.at(0);
                             EXPECT_EQ(r.objectId, 3u);
                             EXPECT_EQ(r.areaIndex, 4u);
                             EXPECT_EQ(r.areaName, L"Town");
                         }});
        // The byte 1 after the second string says that the character fields follow; compare the
        // offline row, where it is 0.
        cases.push_back({"PlayerInfo online", InstanceWriter(61).String(L"acc").String(L"hi").U8(1).String(L"Char").U32(1).U8(2).U32(3).U8(4),
                         [](const Network::Packet& p) {
                             const auto& r = As<Server::PlayerInfo>(p).value;
                             EXPECT_EQ(r, (PlayerRecord{L"acc", L"hi", 1, L"Char", 1, 2, 3, 4}));
                         }});
        // A zero in that byte ends the message, and the fields not sent take defaults that are not
        // all zero: 7 and 0xFFFFFFFF stand beside an empty name and zeros. The write-back must
        // leave these defaults out again to match the short form.
        cases.push_back({"PlayerInfo offline", InstanceWriter(61).String(L"acc").String(L"").U8(0), [](const Network::Packet& p) {
                             const auto& r = As<Server::PlayerInfo>(p).value;
                             EXPECT_EQ(r, (PlayerRecord{L"acc", L"", 0, L"", 0, 7, 0xFFFFFFFFu, 0}));
                         }});
        cases.push_back({"PlayerRemoved", InstanceWriter(62).String(L"acc"), [](const Network::Packet& p) {
                             EXPECT_EQ(As<Server::PlayerRemoved>(p).value, L"acc");
                         }});
        // After the party's text come the local index 1 and the member count 2, then a string and
        // a byte for each member. Checking the second member shows that the first was consumed at
        // the right length.
        cases.push_back({"PartyInfo", InstanceWriter(63).U32(9).String(L"p").U8(1).U8(2).String(L"a").U8(2).String(L"b").U8(1), [](const Network::Packet& p) {
                             const auto& m = As<Server::PartyInfo>(p);
                             EXPECT_EQ(m.partyId, 9u);
                             EXPECT_EQ(m.localIndex, 1);
                             ASSERT_EQ(m.members.items.size(), 2u);
                             EXPECT_EQ(m.members.items[1].accountName, L"b");
                         }});
        cases.push_back({"PartyRemoved", InstanceWriter(64).U32(9), [](const Network::Packet& p) { EXPECT_EQ(As<Server::PartyRemoved>(p).value, 9u); }});
        cases.push_back({"PublicPartyRequestEnded", InstanceWriter(65).U32(9), [](const Network::Packet& p) { EXPECT_EQ(p.id, 65); }});
        // The entry ends in the bytes 1, 2 and 3, and maxLevel must be the last of them.
        cases.push_back({"PublicPartyList", InstanceWriter(67).U16(1).U32(5).String(L"t").U8(1).U8(2).U8(3), [](const Network::Packet& p) {
                             EXPECT_EQ(As<Server::PublicPartyList>(p).value.items.at(0).maxLevel, 3);
                         }});
        // The creation time lies in the message as eight little-endian bytes, so 01 to 08 read as
        // 0x0807060504030201. After the seconds and the realm, the entry holds a list of its own,
        // here with one player name.
        cases.push_back({"InstanceList", InstanceWriter(68).U32(1).U8(0).U8(1).Raw(Bytes{1, 2, 3, 4, 5, 6, 7, 8}).U32(2).U8(3).U8(1).String(L"n"),
                         [](const Network::Packet& p) {
                             const auto& e = As<Server::InstanceList>(p).Get<2>().items.at(0);
                             EXPECT_EQ(e.CreatedTime(), 0x0807060504030201);
                             EXPECT_EQ(e.SecondsLeft(), 2);
                             EXPECT_EQ(e.realm, 3);
                             EXPECT_EQ(e.players.items, (std::vector<std::wstring>{L"n"}));
                         }});
        // Only the top byte is set, to 0x80, which is the sign bit of a 64-bit value and gives
        // INT64_MIN. Read in the other order it would be the small number 128. In the same way
        // 0xFFFFFFFF seconds must come out as -1, and the final zero is an empty player list.
        cases.push_back({"InstanceListEnds", InstanceWriter(68).U32(1).U8(0).U8(1).Raw(Bytes{0, 0, 0, 0, 0, 0, 0, 0x80}).U32(0xFFFFFFFFu).U8(0).U8(0),
                         [](const Network::Packet& p) {
                             const auto& e = As<Server::InstanceList>(p).Get<2>().items.at(0);
                             EXPECT_EQ(e.CreatedTime(), INT64_MIN) << "little-endian and signed";
                             EXPECT_EQ(e.SecondsLeft(), -1);
                         }});
        cases.push_back({"TradeState", InstanceWriter(76).U32(1).U32(2).U32(3).Raw(Bytes{3, 0, 0, 0}).String(L"x"), [](const Network::Packet& p) {
                             EXPECT_EQ(As<Server::TradeState>(p).Get<3>()[0], 3);
                         }});
        cases.push_back({"TradeClosed", InstanceWriter(77).U32(1).U8(2), [](const Network::Packet& p) { EXPECT_EQ(As<Server::TradeClosed>(p).Get<1>(), 2); }});
        cases.push_back({"ActionsBlocked", InstanceWriter(79).U8(1), [](const Network::Packet& p) { EXPECT_EQ(As<Server::ActionsBlocked>(p).value, 1); }});
        // The third byte is the count of the list, whose one entry is a string and a byte.
        cases.push_back({"VoteState", InstanceWriter(81).U8(1).U8(2).U8(1).String(L"v").U8(1), [](const Network::Packet& p) {
                             EXPECT_EQ(As<Server::VoteState>(p).Get<2>().items.size(), 1u);
                         }});
        cases.push_back({"InventoryRemove", InventoryRemoveBytes(), [](const Network::Packet& p) {
                             const auto& m = As<Items::InventoryRemovedMessage>(p);
                             EXPECT_EQ(m.selector, 1);
                             EXPECT_EQ(m.inventoryId, 0x01020304u);
                         }});
        cases.push_back({"SkillGemExperience", InstanceWriter(85).U32(1000), [](const Network::Packet& p) {
                             EXPECT_EQ(As<Server::SkillGemExperience>(p).value, 1000u);
                         }});
        cases.push_back({"StashTabValue", InstanceWriter(87).U16(2).U32(3), [](const Network::Packet& p) { EXPECT_EQ(As<Server::StashTabValue>(p).Get<1>(), 3u); }});
        cases.push_back({"SocialListEntry", InstanceWriter(88).Raw(Bytes{5, 0, 0, 0}).String(L"f"), [](const Network::Packet& p) {
                             EXPECT_EQ(As<Server::SocialListEntry>(p).Get<0>()[0], 5);
                         }});
        // 0x3F800000 is the bit pattern of the float 1.0; the field keeps the bits, so it is
        // compared as an integer with no rounding. The last U32 is signed, so 0xFFFFFFFF reads as
        // -1.
        cases.push_back({"EnvironmentChange", InstanceWriter(90).U32(1).U32(2).U32(3).U32(0x3F800000).U32(4).U32(0xFFFFFFFF).U8(1), [](const Network::Packet& p) {
                             const auto& m = As<Server::EnvironmentChange>(p);
                             EXPECT_EQ(m.e, 2);
                             EXPECT_EQ(m.f, 3);
                             EXPECT_EQ(m.transitionTimeBits, 0x3F800000u);
                             EXPECT_EQ(m.g, 4);
                             EXPECT_EQ(m.environment, -1);
                         }});
        cases.push_back({"WeaponSet", InstanceWriter(97).U8(1), [](const Network::Packet& p) { EXPECT_EQ(As<Server::WeaponSet>(p).value, 1); }});
        cases.push_back({"EnvironmentSelect", InstanceWriter(98).U32(3), [](const Network::Packet& p) { EXPECT_EQ(As<Server::EnvironmentSelect>(p).value, 3u); }});
        cases.push_back({"Message101", InstanceWriter(101), [](const Network::Packet& p) { EXPECT_EQ(p.id, 101); }});
        cases.push_back({"PvPQueueJoined", InstanceWriter(102).U8(3).String(L"m"), [](const Network::Packet& p) {
                             EXPECT_EQ(As<Server::PvPQueueJoined>(p).Get<1>(), L"m");
                         }});
        cases.push_back({"PvPQueueCancelled", InstanceWriter(103), [](const Network::Packet& p) { EXPECT_EQ(p.id, 103); }});
        // The two-byte count 1 is followed by one match: a string, a U32, two U16 and a byte, with
        // the values 1 to 4 in that order so that each field can be told apart.
        cases.push_back({"PvPMatchList", InstanceWriter(105).U16(1).String(L"m").U32(1).U16(2).U16(3).U8(4), [](const Network::Packet& p) {
                             const Sessions::PvPMatchRecord& match = As<Server::PvPMatchList>(p).value.items.at(0);
                             EXPECT_EQ(match.name, L"m");
                             EXPECT_EQ(match.playersInQueue, 1u);
                             EXPECT_EQ(match.maxTeamSize, 2);
                             EXPECT_EQ(match.levelCap, 3);
                             EXPECT_EQ(match.difficulty, 4);
                         }});
        // Unlike the unit lists, these elements are swapped: 01 02 reads as 0x0102.
        cases.push_back({"PvPRoundState swapped", InstanceWriter(107).U8(1).U32(0x40000000).U16(3).U8(1).Raw(Bytes{1, 2}), [](const Network::Packet& p) {
                             EXPECT_EQ(As<Server::PvPRoundState>(p).Get<3>().items, (std::vector<std::uint16_t>{0x0102}));
                         }});
        cases.push_back({"PvPScore", InstanceWriter(108).U8(1).U32(2), [](const Network::Packet& p) { EXPECT_EQ(As<Server::PvPScore>(p).Get<1>(), 2u); }});
        // The gem tests send this same id as the marker that follows each delivery.
        cases.push_back({"ServerFrameTime", InstanceWriter(111).U16(33), [](const Network::Packet& p) { EXPECT_EQ(As<Server::ServerFrameTime>(p).value, 33); }});
        cases.push_back({"AreaChangeNotice", InstanceWriter(112).U32(6), [](const Network::Packet& p) { EXPECT_EQ(As<Server::AreaChangeNotice>(p).value, 6u); }});
        cases.push_back({"Message113", InstanceWriter(113), [](const Network::Packet& p) { EXPECT_EQ(p.id, 113); }});
        cases.push_back({"Message114", InstanceWriter(114), [](const Network::Packet& p) { EXPECT_EQ(p.id, 114); }});
        cases.push_back({"Message115", InstanceWriter(115), [](const Network::Packet& p) { EXPECT_EQ(p.id, 115); }});
        // No field is compared here, so this row relies on the sizes and on the write-back.
        cases.push_back({"Message116", InstanceWriter(116).U8(1).U32(1).U32(2), [](const Network::Packet& p) { EXPECT_EQ(p.id, 116); }});
        return cases;
    }

    // Every server message read whole: the fields its handler sees, every byte consumed, and the
    // message written back gives the same bytes.
    TEST(InstanceServerMessages, ReadWholeIntoTheirRecordsAndWriteBackTheSameBytes)
    {
        for (const ServerCase& c : ServerCases())
        {
            SCOPED_TRACE(c.name);
            Fixtures::StreamPair pair;
            pair.Feed(c.bytes);
            std::uint8_t id = 0;
            // The factory expects the id to be gone from the stream, so it is read first, and the
            // factory then reads only the payload.
            pair.stream->Read(&id, 1);
            std::unique_ptr<Network::Packet> packet = CreateInstancePacket(id, *pair.stream);
            ASSERT_NE(packet, nullptr);
            // Stops before the checks if a read ran past the data, since the fields would not be
            // complete. An ASSERT in this loop also ends the test for the rows after it; the trace
            // names the row that failed.
            ASSERT_FALSE(pair.stream->IsUnderflow());
            // Bytes left over would be taken for the id of the next message.
            EXPECT_EQ(pair.stream->Buffered(), 0u);
            c.check(*packet);
            // Writing a clone instead of the packet itself also tests that Clone carries over what
            // Write needs. The output includes the id, because it is compared with the full input.
            packet->Clone()->Write(*pair.stream);
            EXPECT_EQ(pair.Sent(), c.bytes);
        }
    }

    // Delivered one byte at a time, each message is rewound until its last byte and handled once.
    TEST(InstanceServerMessages, SplitAtEveryByteIsHandledOnceWhenComplete)
    {
        for (const ServerCase& c : ServerCases())
        {
            SCOPED_TRACE(c.name);
            Fixtures::StreamPair pair;
            CountingHandler handler;
            InstanceReceiver receiver(&handler);
            Network::PacketReceiverList list;
            Network::AddPacketReceiver(&receiver, list);
            for (std::size_t i = 0; i < c.bytes.size(); ++i)
            {
                pair.Feed({c.bytes[i]});
                Network::ReceivePackets(*pair.stream, list);
                // For Disconnect, the bytes 15 and 4, the count must be 0 after byte 0 and 1 after
                // byte 1. A message that is only an id is complete after its first byte.
                ASSERT_EQ(handler.packets.size(), i + 1 == c.bytes.size() ? 1u : 0u) << "after byte " << i;
            }
            // The last ASSERT above guarantees the packet, as each row has at least its id byte.
            c.check(*handler.packets[0]);
        }
    }

    // Two kinds of input can never become a valid message, however many bytes follow: an id the
    // factory does not know, and a count whose data exceeds the receive buffer. Both must throw
    // with the exact text, because waiting for more would stall the connection for good.
    TEST(InstanceServerMessages, BrokenFramingFailsTheConnection)
    {
        struct Case
        {
            const char* name;
            Bytes bytes;
            const char* error;
        };
        // The stat count asks for 65,535 * 6 = 393,210 bytes. The list32 row does the same for a
        // four-byte count, with 268,435,456 entries, and must fail before memory for them is set
        // aside.
        const Case cases[] = {
            {"unknown id", {200}, "Unable to deserialise packet with pid 200"},
            {"id of a client message", {8}, "Unable to deserialise packet with pid 8"},
            // 65,535 stat pairs of 6 bytes can never fit in the receive ring.
            {"count past the ring", InstanceWriter(10).U32(1).String(L"").U32(0).U8(0).Raw(Bytes{0, 0, 0, 0}).U16(0).U16(0xFFFF),
             "Received a packet that is too large to deserialise"},
            {"list32 count past the ring", InstanceWriter(27).U32(0x10000000), "Received a packet that is too large to deserialise"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            Fixtures::StreamPair pair;
            CountingHandler handler;
            InstanceReceiver receiver(&handler);
            Network::PacketReceiverList list;
            Network::AddPacketReceiver(&receiver, list);
            pair.Feed(c.bytes);
            try
            {
                Network::ReceivePackets(*pair.stream, list);
                // Reached only when ReceivePackets returns normally. Without it, a missing
                // exception would let the row pass.
                ADD_FAILURE() << "no failure";
            }
            catch (const Network::DeserialisationFailure& failure)
            {
                EXPECT_STREQ(failure.what(), c.error);
            }
            // A message that failed halfway must not reach the handler.
            EXPECT_TRUE(handler.packets.empty());
        }
    }

    // A count that the bytes received cannot hold leaves the message waiting, nothing sized.
    TEST(InstanceServerMessages, CountLargerThanWhatArrivedWaitsForMore)
    {
        Fixtures::StreamPair pair;
        CountingHandler handler;
        InstanceReceiver receiver(&handler);
        Network::PacketReceiverList list;
        Network::AddPacketReceiver(&receiver, list);
        // The count promises 200 * 4 = 800 bytes and only 4 are there. Unlike the counts in the
        // test above, 800 bytes can still arrive, so this is not an error.
        pair.Feed(InstanceWriter(51).U8(200).U32(1));
        Network::ReceivePackets(*pair.stream, list);
        EXPECT_TRUE(handler.packets.empty());
        // The id, the count and one U32 make 1 + 1 + 4 = 6 bytes. They must all be back in the
        // buffer, because the next attempt starts again from the id.
        EXPECT_EQ(pair.stream->Buffered(), 6u) << "rewound to the id";
    }

    // The item count goes out as a single byte, so 255 is the largest list it can describe; 256
    // would be sent as 0.
    TEST(InstanceClientMessages, ChatLineTakesAtMost255Items)
    {
        Fixtures::StreamPair pair;
        ChatLine(L"hi", std::vector<std::uint32_t>(255, 7)).Write(*pair.stream);
        const Bytes sent = pair.Sent();
        // The sum is the id, a two-byte text length, two characters of two bytes, the count byte
        // and 255 items of four bytes: 1,028 bytes in total.
        ASSERT_EQ(sent.size(), 1u + 2 + 4 + 1 + 255 * 4);
        // The length is big-endian and counts characters, not bytes, while each character has its
        // low byte first.
        EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 8), (Bytes{4, 0, 2, 'h', 0, 'i', 0, 255}));

        try
        {
            ChatLine(L"hi", std::vector<std::uint32_t>(256, 7)).Write(*pair.stream);
            ADD_FAILURE() << "256 items were written";
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_STREQ(error.what(), "Unable to send more than 255 items in one chat message");
        }
        // The size must be checked before the id is written, or half a message would stay queued
        // and corrupt whatever is sent next. The first chat line was already taken out by Sent, so
        // a queued byte could come only from the refused one.
        EXPECT_EQ(pair.stream->QueuedBytes(), 0u) << "nothing of the refused message is written";
    }
}
