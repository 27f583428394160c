// The patch messages on the wire: exact bytes, reads from pieces, and the framing failures.

#include <gtest/gtest.h>

#include <thread>

#include "loopback.h"
#include "patching/patch_messages.h"

namespace
{
    using Bytes = std::vector<std::uint8_t>;
    using NetworkTest::LoopbackPair;

    // Reads the queued size before the flush, since that is the number of bytes the peer has to
    // wait for; the result is the message as it came through the socket, not a copy of the
    // stream's buffer.
    Bytes Written(const Network::Packet& packet)
    {
        LoopbackPair pair;
        packet.Write(*pair.client);
        const std::uint32_t queued = pair.client->QueuedBytes();
        pair.client->Flush(true);
        return pair.PeerReceive(queued);
    }

    struct Collector : Network::PacketHandler
    {
        // Takes ownership of each message, so the packets outlive the stream that they were read
        // from; a null packet is dropped and does not count.
        void HandlePacket(Network::TcpStream&, std::unique_ptr<Network::Packet> packet) override
        {
            if (packet)
                packets.push_back(std::move(packet));
        }
        std::vector<std::unique_ptr<Network::Packet>> packets;
    };

    // The client reads bytes sent in pieces of `piece` bytes; every message handled once.
    std::vector<std::unique_ptr<Network::Packet>> Received(const Bytes& bytes, std::size_t piece)
    {
        LoopbackPair pair;
        Collector collector;
        Patching::PatchPacketReceiver receiver(&collector);
        Network::PacketReceiverList list;
        Network::AddPacketReceiver(&receiver, list);
        std::size_t sent = 0;
        std::size_t received = 0;
        // The last piece may be shorter: 12 bytes in pieces of 7 go out as 0..7 and 7..12. A
        // `piece` of zero would never advance.
        for (std::size_t at = 0; at < bytes.size(); at += piece)
        {
            const Bytes part(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                             bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + piece)));
            pair.PeerSend(part);
            sent += part.size();
            const auto deadline = std::chrono::steady_clock::now() + NetworkTest::Generous;
            // Waits for the whole piece before parsing, so that the reader really meets messages
            // cut at these places. After the deadline the loop goes on, and the caller sees too
            // few packets.
            while (received < sent && std::chrono::steady_clock::now() < deadline)
            {
                int error = 0;
                Platform::Socket::WaitReadable(pair.client->Socket(), std::chrono::milliseconds(50), error);
                // Counts arrivals by the growth of the buffer, because ReadPacket below takes
                // bytes out again and the buffered size alone is no running total.
                const std::uint32_t before = pair.Buffered();
                pair.client->Receive();
                received += pair.Buffered() - before;
            }
            // One piece may complete several messages, so this reads until no whole message is
            // left.
            while (Network::ReadPacket(*pair.client, list))
            {
            }
        }
        // The move is needed: a member of a local is not moved implicitly, and a vector of
        // unique_ptr cannot be copied.
        return std::move(collector.packets);
    }

    // The bytes run from 0xA0 to 0xBF and all differ, so a shifted or reordered digest cannot
    // compare equal.
    const Bytes Hash = [] {
        Bytes h(32);
        for (std::size_t i = 0; i < 32; ++i)
            h[i] = static_cast<std::uint8_t>(0xA0 + i);
        return h;
    }();

    Bytes Concat(std::initializer_list<Bytes> parts)
    {
        Bytes out;
        for (const Bytes& part : parts)
            out.insert(out.end(), part.begin(), part.end());
        return out;
    }
}

TEST(PatchProtocol, ClientMessagesHaveTheirExactBytes)
{
    EXPECT_EQ(Written(Patching::ProtocolVersionPacket()), (Bytes{0x01, 0x03}));
    EXPECT_EQ(Written(Patching::FolderRequestPacket(L"")), (Bytes{0x03, 0x00, 0x00}));
    // A string is a two-byte count of UTF-16 units, high byte first, then the units, low byte
    // first: "Data" gives 00 04, then 44 00 for the D.
    EXPECT_EQ(Written(Patching::FolderRequestPacket(L"Data")), (Bytes{0x03, 0x00, 0x04, 0x44, 0x00, 0x61, 0x00, 0x74, 0x00, 0x61, 0x00}));
    EXPECT_EQ(Written(Patching::NewsRequestPacket()), (Bytes{0x05}));
    EXPECT_EQ(Written(Patching::NewsLocationPacket(L"u")), (Bytes{0x06, 0x00, 0x01, 0x75, 0x00}));

    Patching::FolderListingPacket listing;
    Patching::FolderEntry entry;
    entry.kind = 0;
    entry.name = L"a";
    entry.size = 5;
    std::copy(Hash.begin(), Hash.end(), entry.digest.begin());
    listing.listing.entries.push_back(entry);
    // In order: id 4, the empty folder name, a four-byte entry count of 1, then the entry's kind,
    // name, size of 5 and digest. Counts and sizes have the high byte first.
    EXPECT_EQ(Written(listing), Concat({{0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x01, 0x61, 0x00, 0x00, 0x00, 0x00, 0x05}, Hash}));
}

TEST(PatchProtocol, ServerMessagesReadInAnyPiecesAndWriteBackToTheSameBytes)
{
    const Bytes webRoots = Concat({{0x02}, Hash, {0x00, 0x01, 0x77, 0x00, 0x00, 0x02, 0x62, 0x00, 0x63, 0x00}});
    const Bytes listing = Concat({{0x04, 0x00, 0x01, 0x44, 0x00, 0x00, 0x00, 0x00, 0x04},
                                  {0x00, 0x00, 0x01, 0x61, 0x00, 0x00, 0x00, 0x00, 0x05}, Hash,
                                  {0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, Hash,
                                  {0x07, 0x00, 0x01, 0x63, 0x00, 0x00, 0x00, 0x00, 0x00}, Hash,
                                  {0xFF, 0x00, 0x01, 0x64, 0x00, 0x12, 0x34, 0x56, 0x78}, Hash});
    const Bytes news = {0x06, 0x00, 0x01, 0x75, 0x00};
    const Bytes all = Concat({webRoots, listing, news});

    // The three messages take 43 + 171 + 5 = 219 bytes. In sevens, the piece from 42 to 49 holds
    // the last byte of the first message and the start of the second.
    for (const std::size_t piece : {all.size(), std::size_t{1}, std::size_t{7}})
    {
        SCOPED_TRACE(piece);
        const auto packets = Received(all, piece);
        ASSERT_EQ(packets.size(), 3u);
        // The casts are unchecked and rely on the packets arriving in the order sent.
        const auto& roots = static_cast<const Patching::WebRootsPacket&>(*packets[0]);
        EXPECT_EQ(roots.WebRoot(), L"w");
        EXPECT_EQ(roots.BackupWebRoot(), L"bc");
        EXPECT_TRUE(std::equal(Hash.begin(), Hash.end(), roots.RootHash().begin()));
        const auto& folder = static_cast<const Patching::FolderListingPacket&>(*packets[1]);
        EXPECT_EQ(folder.listing.name, L"D");
        ASSERT_EQ(folder.listing.entries.size(), 4u);
        EXPECT_EQ(folder.listing.entries[1].name, L"");  // an empty name is a valid string
        // An unknown kind is kept as it came rather than refused, which the write-back below needs
        // too.
        EXPECT_EQ(folder.listing.entries[3].kind, 0xFF);
        EXPECT_EQ(folder.listing.entries[3].size, 0x12345678u);
        EXPECT_EQ(static_cast<const Patching::NewsLocationPacket&>(*packets[2]).url, L"u");

        EXPECT_EQ(Written(*packets[0]), webRoots);
        EXPECT_EQ(Written(*packets[1]), listing);
        EXPECT_EQ(Written(*packets[2]), news);
    }
}

TEST(PatchProtocol, WebRootsWithAPairedSurrogateWriteBackUnchanged)
{
    // "b" then U+1F000 as a surrogate pair (D83C DC00).
    const Bytes webRoots = Concat({{0x02}, Hash, {0x00, 0x01, 0x77, 0x00, 0x00, 0x03, 0x62, 0x00, 0x3C, 0xD8, 0x00, 0xDC}});
    const auto packets = Received(webRoots, webRoots.size());
    ASSERT_EQ(packets.size(), 1u);
    // The count on the wire is 3 units for two characters. With a 32-bit wchar_t, as on Linux,
    // reading joins the pair and writing has to split it again.
    EXPECT_EQ(static_cast<const Patching::WebRootsPacket&>(*packets[0]).BackupWebRoot(), L"b\U0001F000");
    EXPECT_EQ(Written(*packets[0]), webRoots);
}

TEST(PatchProtocol, FramingFailuresAreDeserialisationFailures)
{
    struct Case
    {
        const char* name;
        Bytes bytes;
        std::string message;
    };
    // The last case has an empty name and a count of 0xFFFFFFFF with one byte after it: the count
    // alone must cause the failure, without a wait for entries that could never fit.
    const std::vector<Case> cases = {
        {"unknown id", {0x07, 0x00}, "Unable to deserialise packet with pid 7"},
        {"a client message", {0x03, 0x00, 0x00}, "Unable to deserialise packet with pid 3"},
        {"an entry count no message holds", {0x04, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}, "Received a packet that is too large to deserialise"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LoopbackPair pair;
        Collector collector;
        Patching::PatchPacketReceiver receiver(&collector);
        Network::PacketReceiverList list;
        Network::AddPacketReceiver(&receiver, list);
        pair.PeerSend(c.bytes);
        // All the bytes are buffered first, so the single ReceivePackets call below has what it
        // needs to fail.
        ASSERT_TRUE(pair.ReceiveAtLeast(static_cast<std::uint32_t>(c.bytes.size())));
        try
        {
            Network::ReceivePackets(*pair.client, list);
            FAIL() << "no failure";
        }
        catch (const Network::DeserialisationFailure& e)
        {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        EXPECT_TRUE(collector.packets.empty());
    }
}

TEST(PatchProtocol, AListingOverTheReceiveBufferIsTooLarge)
{
    // 3,000 entries of 20-unit names: about 237 KB, more than the 128 KiB the stream holds.
    Bytes listing = {0x04, 0x00, 0x00, 0x00, 0x00, 0x0B, 0xB8};
    // The count 0x0BB8 above is 3,000 and must match this loop. An entry takes 1 + 2 + 40 + 4 + 32
    // = 79 bytes, so the message has 7 + 237,000.
    for (int i = 0; i < 3000; ++i)
    {
        listing.insert(listing.end(), {0x00, 0x00, 0x14});
        for (int c = 0; c < 20; ++c)
            listing.insert(listing.end(), {0x61, 0x00});
        listing.insert(listing.end(), {0x00, 0x00, 0x00, 0x01});
        listing.insert(listing.end(), Hash.begin(), Hash.end());
    }
    LoopbackPair pair;
    Collector collector;
    Patching::PatchPacketReceiver receiver(&collector);
    Network::PacketReceiverList list;
    Network::AddPacketReceiver(&receiver, list);
    // Sending needs its own thread: the message can exceed what the socket buffers take, and a
    // blocking send would then wait for the reads made below.
    std::thread sender([&] { Platform::Socket::SendAll(pair.peer, listing.data(), listing.size()); });
    std::string failure;
    const auto deadline = std::chrono::steady_clock::now() + NetworkTest::Generous;
    while (failure.empty() && std::chrono::steady_clock::now() < deadline)
    {
        int error = 0;
        Platform::Socket::WaitReadable(pair.client->Socket(), std::chrono::milliseconds(50), error);
        pair.client->Receive();
        try
        {
            Network::ReceivePackets(*pair.client, list);
        }
        catch (const Network::DeserialisationFailure& e)
        {
            failure = e.what();
        }
    }
    // The client stops reading once it has failed, so the sender may still be blocked; the
    // shutdown releases it, and only then can the join return.
    Platform::Socket::ShutdownBoth(pair.peer);
    sender.join();
    EXPECT_EQ(failure, "Received a packet that is too large to deserialise");
    EXPECT_TRUE(collector.packets.empty());
}
