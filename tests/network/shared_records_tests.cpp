/*
 * Checks the byte layout, limits and text forms of the shared network records, and the ids hashed
 * from action names. Addresses and hashes are compared directly, while vote states and patch lists
 * are written to a loopback stream. The patch list also comes back through a small packet
 * receiver, in two parts, to show that an incomplete message is kept and read again from its
 * start.
 */
#include <gtest/gtest.h>

#include "loopback.h"
#include "network/shared_records.h"

namespace
{
    using namespace Network;
    using NetworkTest::LoopbackPair;

    TEST(SharedRecords, SocketAddressText)
    {
        // Byte 0 holds the address family, bytes 2 and 3 the port with the high byte first (0x30 *
        // 256 + 0x39 = 12345), and bytes 4 to 7 the IPv4 address.
        SocketAddressRecord v4;
        v4.bytes[0] = 2;
        v4.bytes[2] = 0x30, v4.bytes[3] = 0x39;  // 12345
        v4.bytes[4] = 10, v4.bytes[5] = 1, v4.bytes[6] = 2, v4.bytes[7] = 3;
        EXPECT_EQ(ToString(v4), L"10.1.2.3:12345");
        SocketAddressRecord v6;
        // Family 23 is the Winsock number for IPv6. The port again sits in bytes 2 and 3, but the
        // address takes bytes 8 to 23, printed as sixteen two-digit hex groups.
        v6.bytes[0] = 23;
        v6.bytes[3] = 1;
        v6.bytes[8] = 0x0F;
        v6.bytes[23] = 0xAB;
        EXPECT_EQ(ToString(v6), L"0F:00:00:00:00:00:00:00:00:00:00:00:00:00:00:AB:1");
        SocketAddressRecord other;
        // 10 is the Linux number for IPv6. It must be refused, because the record uses fixed
        // family numbers whatever the platform.
        other.bytes[0] = 10;
        try
        {
            ToString(other);
            FAIL();
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ(e.what(), "Unsupported SockAddr type when serialising address");
        }
    }

    TEST(SharedRecords, VoteStateHoldsAtMost255Voters)
    {
        LoopbackPair pair;
        VoteState state;
        state.first = 1;
        state.second = 2;
        state.voters.assign(255, Voter{L"v", 1});
        Write(*pair.client, state);
        // Three bytes of head, then five per voter: a two-byte text length, one two-byte character
        // and the one-byte vote, 1278 in all.
        EXPECT_EQ(pair.client->QueuedBytes(), 3u + 255u * 5u);
        state.voters.emplace_back(Voter{L"w", 0});
        try
        {
            Write(*pair.client, state);
            FAIL();
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ(e.what(), "Unable to send a vote state with more than 255 voters");
        }
        // The limit is checked after the first two fields are queued, so a caller that catches the
        // exception still has those two bytes in its send queue.
        EXPECT_EQ(pair.client->QueuedBytes(), 3u + 255u * 5u + 2u) << "only the two leading bytes went out";
    }

    class PatchList : public Packet
    {
    public:
        PatchList() : Packet(4) {}
        std::unique_ptr<Packet> Clone() const override { return std::make_unique<PatchList>(*this); }
        PatchFileList list;
    };

    // Acts as both factory and handler: CreatePacket parses the bytes after the id, and
    // HandlePacket copies the list out because the packet is destroyed when the call ends.
    struct PatchReceiver : PacketReceiver, PacketHandler
    {
        PatchReceiver() : PacketReceiver(this) {}
        std::unique_ptr<Packet> CreatePacket(std::uint8_t id, TcpStream& stream) override
        {
            if (id != 4)
                return nullptr;
            auto message = std::make_unique<PatchList>();
            // The read may run short, and the packet is returned even so. ReceivePackets has to
            // notice the underflow and rewind instead of handing over a half-filled list.
            Read(stream, message->list);
            return message;
        }
        void HandlePacket(TcpStream&, std::unique_ptr<Packet> packet) override
        {
            if (packet)
                received.push_back(static_cast<PatchList&>(*packet).list);
        }
        std::vector<PatchFileList> received;
    };

    TEST(SharedRecords, PatchFileListRoundTripsAndAPartialEntryRewindsTheMessage)
    {
        LoopbackPair pair;
        PatchFileList list;
        list.name = L"root";
        list.entries.push_back(PatchFileEntry{1, L"Data/Stats.dat", 1234, {}});
        list.entries.push_back(PatchFileEntry{2, L"Audio", 0, {}});
        list.entries[0].digest[31] = 0x77;
        std::uint8_t id = 4;
        // Write covers only the list, so the id byte that selects the packet type is queued by
        // hand.
        pair.client->Write(&id, 1);
        Write(*pair.client, list);
        const std::uint32_t size = pair.client->QueuedBytes();
        pair.client->Flush(true);
        const auto bytes = pair.PeerReceive(size);
        ASSERT_EQ(bytes.size(), size);

        // Loop the bytes back to the client side in two parts: the count and half the first entry, then the rest.
        PatchReceiver receiver;
        PacketReceiverList receivers;
        AddPacketReceiver(&receiver, receivers);
        // One id byte, 2 + 8 for the name "root", 4 for the entry count and 20 bytes of the first
        // entry: 35 in all.
        const std::size_t cut = 1 + 2 + 8 + 4 + 20;
        pair.PeerSend(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + cut));
        ASSERT_TRUE(pair.ReceiveAtLeast(cut));
        ReceivePackets(*pair.client, receivers);
        EXPECT_TRUE(receiver.received.empty());
        EXPECT_EQ(pair.client->ConsumedOfMessage(), 0u);
        pair.PeerSend(std::vector<std::uint8_t>(bytes.begin() + cut, bytes.end()));
        // The first 35 bytes were never committed, so they still count towards the full size
        // awaited here.
        ASSERT_TRUE(pair.ReceiveAtLeast(static_cast<std::uint32_t>(bytes.size())));
        ReceivePackets(*pair.client, receivers);
        ASSERT_EQ(receiver.received.size(), 1u);
        const PatchFileList& got = receiver.received[0];
        EXPECT_EQ(got.name, L"root");
        ASSERT_EQ(got.entries.size(), 2u);
        EXPECT_EQ(got.entries[0].name, L"Data/Stats.dat");
        EXPECT_EQ(got.entries[0].size, 1234u);
        EXPECT_EQ(got.entries[0].digest[31], 0x77);
        EXPECT_EQ(got.entries[1].kind, 2);
    }

    TEST(SharedRecords, ActionIdsDependOnlyOnTheirNames)
    {
        // FNV-1 from 0, folded: worked by hand for a one-byte name ("A" = 0x41 -> 0x41).
        static_assert(Actions::HashName("A") == 0x41);
        static_assert(Actions::HashName("") == 0);
        // The interaction id keeps 14 bits of its key; the default skill id keeps all 16.
        EXPECT_EQ(Actions::HashName("Interaction"), 0xC266);
        // Clearing the top two bits of 0xC266 (and with 0x3FFF) leaves 0x0266.
        EXPECT_EQ(InteractionActionId, 0x0266);
        EXPECT_NE(InteractionActionId, DefaultSkillId);
    }
}
