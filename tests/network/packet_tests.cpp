/*
 * Drives packet framing over a real loopback connection: the test's raw socket sends hand-built
 * bytes, the client stream collects them, and ReceivePackets turns them into packets through the
 * registered receivers, which pass them to recording handlers. Deliver waits until the client
 * holds the bytes just sent before it parses once, so the test decides where a message is cut, not
 * socket timing. Tests of broken framing or of a close do the sending, pumping and parsing
 * themselves. The last test runs the other way and compares what the client writes with literal
 * bytes.
 */
#include <gtest/gtest.h>

#include "loopback.h"
#include "network/packet.h"
#include "network/testing_master_messages.h"

namespace
{
    using namespace Network;
    using NetworkTest::LoopbackPair;

    // id 5: u32 number, string text, u16-list8 values.
    class SampleMessage : public Packet
    {
    public:
        SampleMessage() : Packet(5) {}
        void Write(TcpStream& stream) const override
        {
            // The base write comes first because the id must lead the message: the reading side
            // chooses its parser by it. The fields then follow in the order CreatePacket reads
            // them.
            Packet::Write(stream);
            WriteU32(stream, number);
            WriteWideString(stream, text);
            WriteU16List8(stream, values);
        }
        std::unique_ptr<Packet> Clone() const override { return std::make_unique<SampleMessage>(*this); }
        std::uint32_t number = 0;
        std::wstring text;
        std::vector<std::uint16_t> values;
    };

    // id 7: list32 of u32.  id 8: chunks of (u16 n, n bytes) until a chunk of 0.
    class ListMessage : public Packet
    {
    public:
        explicit ListMessage(std::uint8_t id) : Packet(id) {}
        std::unique_ptr<Packet> Clone() const override { return std::make_unique<ListMessage>(*this); }
        std::vector<std::uint32_t> values;
    };

    class SampleReceiver : public PacketReceiver
    {
    public:
        using PacketReceiver::PacketReceiver;
        std::unique_ptr<Packet> CreatePacket(std::uint8_t id, TcpStream& stream) override
        {
            // Counted before the id is examined, so a message arriving in pieces adds one for each
            // parse that starts again at its id.
            ++attempts;
            if (id == 5)
            {
                // Nothing here checks for underflow. A message cut short still yields a partly
                // filled packet, and the tests rely on ReceivePackets to withhold it from the
                // handler and rewind the stream.
                auto message = std::make_unique<SampleMessage>();
                ReadU32(stream, message->number);
                ReadWideString(stream, message->text);
                ReadU16List8(stream, message->values);
                return message;
            }
            if (id == 7)
            {
                auto message = std::make_unique<ListMessage>(id);
                // The 4 is the number of bytes one u32 element takes on the wire.
                ReadList<std::uint32_t>(stream, message->values, 4, [](TcpStream& s, std::uint32_t& v) { ReadU32(s, v); });
                // Keeps the list's size even when the packet is later discarded, so a test can
                // tell whether an unfulfilled count caused an allocation.
                sizedTo = message->values.size();
                return message;
            }
            if (id == 8)
            {
                auto message = std::make_unique<ListMessage>(id);
                for (;;)
                {
                    std::uint16_t n = 0;
                    ReadU16(stream, n);
                    // The loop ends when the count itself is incomplete, on the closing zero
                    // chunk, or when n bytes do not fit. The test stands before the allocation, so
                    // no chunk is sized for a count that failed it, and an exhausted stream cannot
                    // keep the loop spinning.
                    if (stream.IsUnderflow() || n == 0 || !CountFits(stream, n, 1))
                        break;
                    std::vector<std::uint8_t> chunk(n);
                    ReadRaw(stream, chunk.data(), n);
                }
                return message;
            }
            // Null means this receiver does not know the id. With no receiver left to supply a
            // packet, ReceivePackets throws.
            return nullptr;
        }
        int attempts = 0;
        std::size_t sizedTo = 0;
    };

    // Takes ownership of each packet in arrival order. A null packet is the notice that the
    // connection closed, so it is counted apart and never stored.
    class RecordingHandler : public PacketHandler
    {
    public:
        void HandlePacket(TcpStream&, std::unique_ptr<Packet> packet) override
        {
            if (!packet)
                ++closeNotices;
            else
                packets.push_back(std::move(packet));
        }
        std::vector<std::unique_ptr<Packet>> packets;
        int closeNotices = 0;
    };

    // Builds the wire form of id 5 independently of SampleMessage::Write. Numbers and counts go
    // high byte first, characters low byte first: 0x1234 as a value becomes 12 34, while 'K'
    // becomes 4B 00. The text count's high byte is fixed at 0 and the list count is one byte, so
    // both are limited to 255 entries.
    std::vector<std::uint8_t> SampleBytes(std::uint32_t number, const std::wstring& text, std::vector<std::uint16_t> values)
    {
        std::vector<std::uint8_t> bytes = {5, std::uint8_t(number >> 24), std::uint8_t(number >> 16), std::uint8_t(number >> 8),
                                           std::uint8_t(number), 0, std::uint8_t(text.size())};
        for (wchar_t c : text)
        {
            bytes.push_back(std::uint8_t(c));
            bytes.push_back(std::uint8_t(c >> 8));
        }
        bytes.push_back(std::uint8_t(values.size()));
        for (std::uint16_t v : values)
        {
            bytes.push_back(std::uint8_t(v >> 8));
            bytes.push_back(std::uint8_t(v));
        }
        return bytes;
    }

    // The list refers to the receiver and the receiver to the handler by address, so all three
    // live together here. Registration waits for the constructor body, when the members are
    // already built.
    struct Connection : LoopbackPair
    {
        Connection() { AddPacketReceiver(&receiver, list); }
        RecordingHandler handler;
        SampleReceiver receiver{&handler};
        PacketReceiverList list;

        void Deliver(const std::vector<std::uint8_t>& bytes)
        {
            // Bytes left from an earlier incomplete message still count as buffered, so the target
            // is relative: with 3 waiting and 9 more sent, the wait is for 12.
            const std::uint32_t before = Buffered();
            PeerSend(bytes);
            ASSERT_TRUE(ReceiveAtLeast(before + static_cast<std::uint32_t>(bytes.size())));
            ReceivePackets(*client, list);
        }
        // A wrong index or packet type throws here, which fails the test instead of reading an
        // unrelated object.
        const SampleMessage& Sample(std::size_t i) const { return dynamic_cast<const SampleMessage&>(*handler.packets.at(i)); }
    };

    TEST(Framing, MessageSplitOverThreeReceivesIsHandledOnceWithItsFields)
    {
        Connection c;
        const auto bytes = SampleBytes(0xA1B2C3D4, L"Kestrel", {1, 0x1234, 0xFFFF});
        // The message has 28 bytes: 7 up to the text, 14 of text, 1 list count and 6 of values.
        // The cuts fall inside the number (3) and in the middle of the third character (12).
        const std::size_t cuts[] = {3, 12, bytes.size()};
        std::size_t from = 0;
        for (std::size_t cut : cuts)
        {
            c.Deliver(std::vector<std::uint8_t>(bytes.begin() + from, bytes.begin() + cut));
            from = cut;
            if (cut != bytes.size())
            {
                EXPECT_TRUE(c.handler.packets.empty());
                EXPECT_EQ(c.client->ConsumedOfMessage(), 0u) << "an incomplete message is rewound to its id";
                EXPECT_FALSE(c.client->IsUnderflow());
            }
        }
        ASSERT_EQ(c.handler.packets.size(), 1u);
        EXPECT_EQ(c.Sample(0).number, 0xA1B2C3D4u);
        EXPECT_EQ(c.Sample(0).text, L"Kestrel");
        EXPECT_EQ(c.Sample(0).values, (std::vector<std::uint16_t>{1, 0x1234, 0xFFFF}));
        EXPECT_EQ(c.receiver.attempts, 3);
        EXPECT_EQ(c.client->Buffered(), 0u);
    }

    TEST(Framing, TwoMessagesInOneReceiveAreHandledInOrderAndAHalfMessageWaits)
    {
        Connection c;
        auto bytes = SampleBytes(1, L"one", {});
        const auto second = SampleBytes(2, L"two", {7});
        const auto third = SampleBytes(3, L"three", {8, 9});
        bytes.insert(bytes.end(), second.begin(), second.end());
        // Nine bytes are the 7 before the text plus the first character of "three", so the third
        // message breaks off inside its string.
        bytes.insert(bytes.end(), third.begin(), third.begin() + 9);
        c.Deliver(bytes);
        ASSERT_EQ(c.handler.packets.size(), 2u);
        EXPECT_EQ(c.Sample(0).text, L"one");
        EXPECT_EQ(c.Sample(1).text, L"two");
        EXPECT_EQ(c.client->ConsumedOfMessage(), 0u);
        EXPECT_EQ(c.client->Buffered(), 9u) << "the third message stays from its id byte on";
        c.Deliver(std::vector<std::uint8_t>(third.begin() + 9, third.end()));
        ASSERT_EQ(c.handler.packets.size(), 3u);
        EXPECT_EQ(c.Sample(2).values, (std::vector<std::uint16_t>{8, 9}));
    }

    TEST(Framing, StringShorterThanItsCountIsRewound)
    {
        Connection c;
        const auto bytes = SampleBytes(1, L"abcde", {});
        // Seven leading bytes and 6 of text supply three of the five announced characters. All 13
        // must remain buffered for a later attempt.
        c.Deliver(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 7 + 6));
        EXPECT_TRUE(c.handler.packets.empty());
        EXPECT_EQ(c.client->Buffered(), 13u);
    }

    // A handler that fails leaves the message behind it handled: the rewind after the next
    // incomplete message goes back to that one, not to the failed one.
    TEST(Framing, AMessageWhoseHandlerThrewIsNotHandledAgain)
    {
        struct Throwing : RecordingHandler
        {
            void HandlePacket(TcpStream& stream, std::unique_ptr<Packet> packet) override
            {
                if (packet && dynamic_cast<const SampleMessage&>(*packet).number == 13)
                    throw std::runtime_error("unlucky");
                RecordingHandler::HandlePacket(stream, std::move(packet));
            }
        };
        Connection c;
        Throwing handler;
        // Replaces the handler given at construction, so packets reach the throwing one and
        // c.handler stays empty.
        c.receiver.handler = &handler;
        EXPECT_THROW(c.Deliver(SampleBytes(13, L"x", {})), std::runtime_error);
        const auto next = SampleBytes(2, L"two", {});
        // Three bytes leave the next message incomplete and force a rewind. Were the failed
        // message still uncommitted, the following parse would meet number 13 again and throw.
        c.Deliver(std::vector<std::uint8_t>(next.begin(), next.begin() + 3));
        c.Deliver(std::vector<std::uint8_t>(next.begin() + 3, next.end()));
        ASSERT_EQ(handler.packets.size(), 1u);
        EXPECT_EQ(dynamic_cast<const SampleMessage&>(*handler.packets[0]).number, 2u);
    }

    TEST(Framing, UnknownIdNamesItInTheFailure)
    {
        Connection c;
        c.PeerSend({200, 1, 2});
        ASSERT_TRUE(c.ReceiveAtLeast(3));
        try
        {
            ReceivePackets(*c.client, c.list);
            FAIL() << "no failure";
        }
        catch (const DeserialisationFailure& e)
        {
            EXPECT_STREQ(e.what(), "Unable to deserialise packet with pid 200");
            EXPECT_EQ(e.stream, c.client.get());
        }
    }

    TEST(Framing, MessageLargerThanTheRingFails)
    {
        Connection c;
        // Chunks of 1000 bytes without the closing empty chunk: the ring fills and the message can never complete.
        std::vector<std::uint8_t> bytes = {8};
        // Each round adds 1002 bytes, a count of 0x03E8 (1000) and its data, until the message
        // exceeds the ring by at least 5000 bytes.
        while (bytes.size() < Network::TcpStream::RingSize + 5000)
        {
            bytes.push_back(0x03);
            bytes.push_back(0xE8);
            bytes.resize(bytes.size() + 1000, 0x55);
        }
        // Sending so much can block until the client reads, so it runs beside the pumping. The
        // thread borrows bytes and c, and must be joined before either goes away.
        std::thread sender([&] { c.PeerSend(bytes); });
        bool failed = false;
        const bool done = c.PumpUntil([&] {
            // Caught inside the condition, because an exception leaving the test while the thread
            // is joinable would terminate the process.
            try
            {
                ReceivePackets(*c.client, c.list);
            }
            catch (const DeserialisationFailure& e)
            {
                EXPECT_STREQ(e.what(), "Received a packet that is too large to deserialise");
                failed = true;
            }
            return failed;
        });
        // EXPECT rather than ASSERT, since returning early would skip the join below.
        EXPECT_TRUE(done);
        EXPECT_EQ(c.client->FreeSpace(), 0u);
        c.client.reset();  // closing lets the sender finish
        sender.join();
    }

    TEST(Framing, CountsNeverSizeMoreThanTheBytesThatArrived)
    {
        {
            // A count that could fit in the ring waits for its elements without sizing the list.
            Connection c;
            // The count is 0x00100000, or 1048576 elements, but only one element's 4 bytes follow.
            c.Deliver({7, 0, 0, 0x10, 0, 0, 0, 0, 1});
            EXPECT_TRUE(c.handler.packets.empty());
            EXPECT_EQ(c.receiver.sizedTo, 0u);
        }
        {
            // A count that could never fit breaks the framing at once.
            Connection c;
            c.PeerSend({7, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1});
            ASSERT_TRUE(c.ReceiveAtLeast(9));
            EXPECT_THROW(ReceivePackets(*c.client, c.list), DeserialisationFailure);
            EXPECT_EQ(c.receiver.sizedTo, 0u);
        }
    }

    TEST(Framing, ReceiverAddedLastIsAskedFirstAndAllHearOfTheClose)
    {
        Connection c;
        RecordingHandler secondHandler;
        SampleReceiver second(&secondHandler);
        AddPacketReceiver(&second, c.list);
        c.PeerSend(SampleBytes(4, L"x", {}));
        Platform::Socket::Close(c.peer);
        // Keeps the destructor from closing the same descriptor a second time, when its number
        // might already belong to another socket.
        c.peer = -1;
        // Waiting for the end of the stream, not for a byte count, lets the single parse below
        // both hand over the message and announce the close.
        ASSERT_TRUE(c.PumpUntil([&] { return !c.client->IsReceiveOpen(); }));
        ReceivePackets(*c.client, c.list);
        EXPECT_EQ(secondHandler.packets.size(), 1u);
        EXPECT_TRUE(c.handler.packets.empty());
        EXPECT_EQ(secondHandler.closeNotices, 1);
        EXPECT_EQ(c.handler.closeNotices, 1);
    }

    TEST(Framing, MessagesWriteTheirWireImage)
    {
        LoopbackPair pair;
        SampleMessage sample;
        sample.number = 0x01020304;
        sample.text = L"h\u00e9";
        sample.values = {0x0A0B};
        sample.Write(*pair.client);
        ByteMessage(14, 15).Write(*pair.client);
        U32Message(19, 0x11223344).Write(*pair.client);
        TestingMasterStatus(L"a", L"b").Write(*pair.client);
        // The flush must precede the read: both ends run on this thread, so nothing else could
        // push out buffered bytes while PeerReceive waits.
        pair.client->Flush(true);
        // The four messages follow one another without separators. In the first, the text count is
        // 0, 2 and é is E9 00, while the list is a count of 1 and then 0A 0B.
        const std::vector<std::uint8_t> expected = {5, 1, 2, 3, 4, 0, 2, 'h', 0, 0xE9, 0, 1, 0x0A, 0x0B,
                                                    14, 15, 19, 0x11, 0x22, 0x33, 0x44,
                                                    154, 0, 1, 'a', 0, 0, 1, 'b', 0};
        EXPECT_EQ(pair.PeerReceive(expected.size()), expected);
    }
}
