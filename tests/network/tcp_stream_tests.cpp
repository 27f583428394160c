#include <gtest/gtest.h>

#include <numeric>
#include <thread>
#include <sys/socket.h>

#include "loopback.h"
#include "network/packet.h"
#include "network/tcp_stream.h"
#include "tests/fixtures/allocations/allocation_hooks.h"

namespace
{
    using Network::TcpStream;
    using NetworkTest::LoopbackPair;

    std::vector<std::uint8_t> Sequence(std::size_t count, std::uint8_t start = 0)
    {
        std::vector<std::uint8_t> bytes(count);
        std::iota(bytes.begin(), bytes.end(), start);
        return bytes;
    }

    // A key stream that is a function of the byte position, so that enciphering a byte twice or
    // skipping one shows in the deciphered result.
    class PositionCipher : public Network::StreamCipher
    {
    public:
        static std::uint8_t Key(std::uint64_t position) { return static_cast<std::uint8_t>(position * 31 + 7); }
        void Encipher(std::uint8_t* bytes, std::size_t length) override { Apply(bytes, length, out); }
        void Decipher(std::uint8_t* bytes, std::size_t length) override { Apply(bytes, length, in); }
        std::uint64_t out = 0;
        std::uint64_t in = 0;

    private:
        static void Apply(std::uint8_t* bytes, std::size_t length, std::uint64_t& position)
        {
            for (std::size_t i = 0; i < length; ++i)
                bytes[i] ^= Key(position++);
        }
    };

    void ApplyKeyStream(std::vector<std::uint8_t>& bytes, std::uint64_t start = 0)
    {
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] ^= PositionCipher::Key(start + i);
    }

    TEST(TcpStream, UnresolvableHostLeavesAnUnconnectedStreamThatUnderflows)
    {
        TcpStream stream("no-such-host.invalid", "1", true);
        EXPECT_FALSE(stream.IsConnected());
        std::uint8_t byte = 0x5A;
        stream.Read(&byte, 1);
        EXPECT_TRUE(stream.IsUnderflow());
        EXPECT_EQ(byte, 0x5A);
        stream.Receive();
        stream.Write(&byte, 1);
        stream.Flush(true);  // harmless on an unconnected stream
    }

    TEST(TcpStream, RefusedConnectionIsNotConnected)
    {
        std::uint16_t port = 0;
        const int listener = Platform::Socket::ListenLoopback(port);
        Platform::Socket::Close(listener);  // nothing listens on the port now
        TcpStream stream("127.0.0.1", std::to_string(port), true);
        EXPECT_FALSE(stream.IsConnected());
    }

    TEST(TcpStream, ReadsAreAllOrNothingAndUnderflowIsSticky)
    {
        LoopbackPair pair;
        pair.PeerSend({1, 2, 3});
        ASSERT_TRUE(pair.ReceiveAtLeast(3));
        std::uint8_t four[4] = {9, 9, 9, 9};
        pair.client->Read(four, 4);
        EXPECT_TRUE(pair.client->IsUnderflow());
        EXPECT_EQ(four[0], 9);
        std::uint8_t one = 9;
        pair.client->Read(&one, 1);
        EXPECT_EQ(one, 9) << "a read after underflow copies nothing";
        pair.client->Rewind();
        pair.client->Read(four, 3);
        EXPECT_FALSE(pair.client->IsUnderflow());
        EXPECT_EQ(std::vector<std::uint8_t>(four, four + 3), (std::vector<std::uint8_t>{1, 2, 3}));
    }

    TEST(TcpStream, RingWrapsAndNeverHoldsMoreThanItsCapacityLessOne)
    {
        LoopbackPair pair;
        const std::uint32_t capacity = TcpStream::RingSize - 1;
        const auto bytes = Sequence(TcpStream::RingSize + 1000);
        std::thread sender([&] { pair.PeerSend(bytes); });
        ASSERT_TRUE(pair.PumpUntil([&] { return pair.client->FreeSpace() == 0; }));
        EXPECT_EQ(pair.client->Buffered(), capacity);
        // A read that ends exactly at the end of the ring leaves the read position at 0.
        std::vector<std::uint8_t> got(capacity);
        pair.client->Read(got.data(), capacity - 1);
        pair.client->Commit();
        std::uint8_t last = 0;
        pair.client->Read(&last, 1);
        EXPECT_EQ(last, bytes[capacity - 1]);
        pair.client->Commit();
        // The rest arrives into the wrapped ring and reads across position 0.
        ASSERT_TRUE(pair.ReceiveAtLeast(1001));
        std::vector<std::uint8_t> rest(1001);
        pair.client->Read(rest.data(), rest.size());
        EXPECT_FALSE(pair.client->IsUnderflow());
        EXPECT_TRUE(std::equal(rest.begin(), rest.end(), bytes.begin() + capacity));
        sender.join();
    }

    // Passes count bytes through the stream and commits them, so that the read, committed and
    // write positions all stand at count.
    void Consume(LoopbackPair& pair, std::size_t count)
    {
        const auto lead = Sequence(count);
        std::thread sender([&] { pair.PeerSend(lead); });
        std::vector<std::uint8_t> skipped(lead.size());
        std::size_t taken = 0;
        while (taken < lead.size())
        {
            ASSERT_TRUE(pair.ReceiveAtLeast(1));
            const std::uint32_t chunk = pair.client->Buffered();
            pair.client->Read(skipped.data() + taken, chunk);
            pair.client->Commit();
            taken += chunk;
        }
        sender.join();
        ASSERT_TRUE(std::equal(skipped.begin(), skipped.end(), lead.begin()));
    }

    // Field-sized reads take the in-place path while the field lies whole before the ring's end and
    // the wrapping path when it straddles it; both give the bytes in order and stop at what arrived.
    TEST(TcpStream, SmallReadsAcrossTheRingEndKeepOrderAndBounds)
    {
        LoopbackPair pair;
        Consume(pair, TcpStream::RingSize - 10);
        ASSERT_FALSE(HasFailure());

        const auto fields = Sequence(30, 100);
        pair.PeerSend(fields);
        ASSERT_TRUE(pair.ReceiveAtLeast(30));
        std::vector<std::uint8_t> got;
        for (std::size_t size : {4, 4, 4, 4, 4, 4, 4, 2})
        {
            std::uint8_t field[4] = {};
            pair.client->Read(field, size);
            ASSERT_FALSE(pair.client->IsUnderflow()) << "at byte " << got.size();
            got.insert(got.end(), field, field + size);
        }
        EXPECT_EQ(got, fields);
        std::uint8_t beyond = 0x5A;
        pair.client->Read(&beyond, 1);
        EXPECT_TRUE(pair.client->IsUnderflow());
        EXPECT_EQ(beyond, 0x5A);
    }

    // A text across the ring's end is copied out whole before it is converted: a short one (a type
    // path, read each time an object is made) takes nothing from the heap when the string has room,
    // and a long one comes out whole too.
    TEST(TcpStream, TextAcrossTheRingEndIsReadWholeAndAShortOneTakesNoMemory)
    {
        LoopbackPair pair;
        const std::wstring path = L"Metadata/Projectiles/EmberBolt.ao";
        const std::wstring chat = [] {
            std::wstring text;
            for (int i = 0; i < 100; ++i)
                text += L"line " + std::to_wstring(i) + L" \u00e9\U0001F600 ";
            return text;
        }();
        ASSERT_GT(chat.size() * 2, 1024u);
        std::wstring text;
        text.reserve(path.size());
        std::size_t position = 0;
        for (const std::wstring* sent : {&path, &chat})
        {
            SCOPED_TRACE(sent->size());
            // The count (two bytes) lies before the end, the text's bytes from its last byte on.
            Consume(pair, TcpStream::RingSize - 3 - position);
            ASSERT_FALSE(HasFailure());
            std::vector<std::uint8_t> bytes{0, 0};
            for (const wchar_t c : *sent)
            {
                const auto unit = [&](std::uint32_t u) { bytes.insert(bytes.end(), {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8)}); };
                if (c >= 0x10000)
                {
                    unit(0xD800 + ((static_cast<std::uint32_t>(c) - 0x10000) >> 10));
                    unit(0xDC00 + ((static_cast<std::uint32_t>(c) - 0x10000) & 0x3FF));
                }
                else
                {
                    unit(static_cast<std::uint32_t>(c));
                }
            }
            const std::size_t units = (bytes.size() - 2) / 2;
            bytes[0] = static_cast<std::uint8_t>(units >> 8);
            bytes[1] = static_cast<std::uint8_t>(units);
            pair.PeerSend(bytes);
            ASSERT_TRUE(pair.ReceiveAtLeast(static_cast<std::uint32_t>(bytes.size())));
            ASSERT_EQ(pair.client->Takeable(), 2u) << "only the count lies whole before the ring's end";
            const std::uint64_t allocations = TestAllocations::CountAllocations([&] { Network::ReadWideString(*pair.client, text); });
            pair.client->Commit();
            EXPECT_EQ(text, *sent);
            if (sent == &path && TestAllocations::CanCountAllocations())
            {
                EXPECT_EQ(allocations, 0u);
            }
            position = bytes.size() - 3;
        }
    }

    std::vector<std::uint8_t> BytesOf(const std::uint8_t* bytes, std::size_t count) { return {bytes, bytes + count}; }

    // Take gives bytes in place only while they lie whole before the ring's end and have arrived;
    // what it refuses, Read still gives (wrapping) or refuses with underflow. Its limit must follow
    // every receive (also one that fills the ring to its end), read, underflow and rewind.
    TEST(TcpStream, TakeFollowsReceivesReadsUnderflowAndRewindAcrossTheRingEnd)
    {
        LoopbackPair pair;
        TcpStream& stream = *pair.client;
        Consume(pair, TcpStream::RingSize - 10);
        ASSERT_FALSE(HasFailure());
        EXPECT_EQ(stream.Take(1), nullptr) << "nothing buffered";
        EXPECT_EQ(stream.Takeable(), 0u);

        // The first ten bytes fill the ring to its end: the write position wraps to 0.
        const auto bytes = Sequence(40, 50);
        pair.PeerSend({bytes.begin(), bytes.begin() + 10});
        ASSERT_TRUE(pair.ReceiveAtLeast(10));
        EXPECT_EQ(stream.Takeable(), 9u) << "a take never reaches the ring's end";
        EXPECT_EQ(stream.Take(10), nullptr);
        const std::uint8_t* nine = stream.Take(9);
        ASSERT_NE(nine, nullptr);
        EXPECT_EQ(BytesOf(nine, 9), std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 9));
        EXPECT_EQ(stream.Take(1), nullptr);
        std::uint8_t last = 0;
        stream.Read(&last, 1);
        EXPECT_EQ(last, bytes[9]);
        EXPECT_EQ(stream.Take(1), nullptr) << "read and write positions both at 0";

        // The rest arrives at the ring's start; a take there may end at the write position.
        pair.PeerSend({bytes.begin() + 10, bytes.end()});
        ASSERT_TRUE(pair.ReceiveAtLeast(40));
        EXPECT_EQ(stream.Takeable(), 30u);
        const std::uint8_t* four = stream.Take(4);
        ASSERT_NE(four, nullptr);
        EXPECT_EQ(BytesOf(four, 4), std::vector<std::uint8_t>(bytes.begin() + 10, bytes.begin() + 14));
        std::uint8_t scratch[32] = {};
        const std::uint8_t* rest = stream.ReadView(26, scratch);
        ASSERT_EQ(rest, four + 4) << "in place, not copied";
        EXPECT_EQ(BytesOf(rest, 26), std::vector<std::uint8_t>(bytes.begin() + 14, bytes.end()));

        // A short read sets underflow: no take, no view, even of an empty list.
        EXPECT_EQ(stream.ReadView(1, scratch), nullptr);
        EXPECT_TRUE(stream.IsUnderflow());
        EXPECT_EQ(stream.Takeable(), 0u);
        EXPECT_EQ(stream.ReadView(0, scratch), nullptr);

        // The rewind goes back before the ring's end: the same bytes again, taken up to the end
        // and then read across it.
        stream.Rewind();
        EXPECT_FALSE(stream.IsUnderflow());
        EXPECT_EQ(stream.ReadView(0, scratch), scratch) << "an empty view takes nothing";
        EXPECT_EQ(stream.Takeable(), 9u);
        const std::uint8_t* again = stream.Take(9);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(BytesOf(again, 9), std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 9));
        const std::uint8_t* across = stream.ReadView(5, scratch);
        ASSERT_EQ(across, scratch) << "a view across the ring's end is copied";
        EXPECT_EQ(BytesOf(across, 5), std::vector<std::uint8_t>(bytes.begin() + 9, bytes.begin() + 14));
        EXPECT_EQ(stream.Takeable(), 26u);

        // The dispatcher's own underflow stops takes as a short read does.
        stream.SetUnderflow();
        EXPECT_EQ(stream.Take(1), nullptr);
        stream.Rewind();
        stream.Commit();
        EXPECT_EQ(stream.Takeable(), 9u);
    }

    TEST(TcpStream, OversizedReadOrWriteShutsTheConnectionDown)
    {
        {
            LoopbackPair pair;
            std::vector<std::uint8_t> big(TcpStream::RingSize);
            pair.client->Read(big.data(), big.size());
            EXPECT_FALSE(pair.client->IsConnected());
            EXPECT_FALSE(pair.client->IsUnderflow());
        }
        {
            LoopbackPair pair;
            std::vector<std::uint8_t> big(TcpStream::RingSize);
            EXPECT_EQ(pair.client->ReadView(big.size(), big.data()), nullptr) << "nothing was read to decode";
            EXPECT_FALSE(pair.client->IsConnected());
            EXPECT_FALSE(pair.client->IsUnderflow());
        }
        {
            LoopbackPair pair;
            const auto limit = Sequence(TcpStream::SendBufferSize);
            pair.client->Write(limit.data(), limit.size());
            EXPECT_TRUE(pair.client->IsConnected());
            EXPECT_EQ(pair.client->QueuedBytes(), TcpStream::SendBufferSize);
            const std::vector<std::uint8_t> more(TcpStream::SendBufferSize + 1);
            pair.client->Write(more.data(), more.size());
            EXPECT_FALSE(pair.client->IsConnected());
            EXPECT_EQ(pair.client->QueuedBytes(), TcpStream::SendBufferSize) << "nothing more was queued";
        }
    }

    TEST(TcpStream, PeerCloseEndsReceivingButKeepsBufferedBytes)
    {
        LoopbackPair pair;
        pair.PeerSend({7, 8});
        Platform::Socket::Close(pair.peer);
        pair.peer = -1;
        ASSERT_TRUE(pair.PumpUntil([&] { return !pair.client->IsReceiveOpen(); }));
        EXPECT_TRUE(pair.client->IsSendOpen());
        std::uint8_t two[2] = {};
        pair.client->Read(two, 2);
        EXPECT_EQ(two[1], 8);
        pair.client->ShutdownSend();
        EXPECT_FALSE(pair.client->IsConnected());
    }

    TEST(TcpStream, CipherSeesEveryByteOnceAcrossPartialSendsAndOverflow)
    {
        LoopbackPair pair;
        auto* cipher = new PositionCipher;
        pair.client->SetCipher(std::unique_ptr<Network::StreamCipher>(cipher));

        // Small kernel buffers (which also stop their autotuning) so the socket backs up early and
        // cannot later take a whole send buffer while the peer reads nothing.
        int small = 4096;
        setsockopt(pair.client->Socket(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        setsockopt(pair.peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);

        // The peer reads nothing until the socket backs up and a flush sends only part of the queue.
        std::vector<std::uint8_t> expected;
        for (int i = 0; i < 200 && pair.client->QueuedBytes() == 0; ++i)
        {
            const auto chunk = Sequence(50000, static_cast<std::uint8_t>(i));
            pair.client->Write(chunk.data(), chunk.size());
            expected.insert(expected.end(), chunk.begin(), chunk.end());
            pair.client->Flush(false);
        }
        ASSERT_GT(pair.client->QueuedBytes(), 0u) << "the socket never backed up";
        // Fill the queue to near its end without a flush, so the next write cannot fit beside it
        // however few bytes the kernel took from the partial send.
        const auto fill = Sequence(TcpStream::SendBufferSize - pair.client->QueuedBytes() - 100, 1);
        pair.client->Write(fill.data(), fill.size());
        expected.insert(expected.end(), fill.begin(), fill.end());
        ASSERT_EQ(pair.client->QueuedBytes(), TcpStream::SendBufferSize - 100);
        // A write that does not fit beside what is queued waits in the overflow buffer.
        const auto second = Sequence(TcpStream::SendBufferSize - 10, 2);
        pair.client->Write(second.data(), second.size());
        expected.insert(expected.end(), second.begin(), second.end());
        EXPECT_GT(pair.client->OverflowBytes(), 0u);
        // The overflow cannot take a further full buffer.
        const auto third = Sequence(TcpStream::SendBufferSize, 3);
        EXPECT_THROW(
            {
                try
                {
                    pair.client->Write(third.data(), third.size());
                }
                catch (const std::runtime_error& e)
                {
                    EXPECT_STREQ(e.what(), "Overflowed the overflow TCP buffer. Should not occur");
                    throw;
                }
            },
            std::runtime_error);

        std::vector<std::uint8_t> received;
        std::thread reader([&] { received = pair.PeerReceive(expected.size()); });
        while (pair.client->QueuedBytes() != 0 || pair.client->OverflowBytes() != 0)
            pair.client->Flush(true);
        reader.join();
        ApplyKeyStream(received);
        ASSERT_EQ(received.size(), expected.size());
        EXPECT_TRUE(received == expected) << "bytes were enciphered twice, skipped or reordered";
        EXPECT_EQ(cipher->out, expected.size());
        EXPECT_EQ(pair.client->OverflowBytes(), 0u);
    }

    TEST(TcpStream, WaitingFlushThrowsWhenAskedNotToBlock)
    {
        LoopbackPair pair;
        int small = 4096;
        setsockopt(pair.client->Socket(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        setsockopt(pair.peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        pair.client->SetThrowOnWouldBlock(true);
        const auto bytes = Sequence(100000);
        pair.client->Write(bytes.data(), bytes.size());
        try
        {
            pair.client->Flush(true);
            FAIL() << "a full socket did not throw";
        }
        catch (const Network::OperationWouldBlock& e)
        {
            EXPECT_STREQ(e.what(), "Operation would block");
            EXPECT_EQ(e.stream, pair.client.get());
        }
    }

    TEST(TcpStream, BytesQueuedBeforeTheCipherGoOutInClear)
    {
        LoopbackPair pair;
        const auto clear = Sequence(10, 100);
        pair.client->Write(clear.data(), clear.size());
        pair.client->SetCipher(std::make_unique<PositionCipher>());
        const auto secret = Sequence(10, 200);
        pair.client->Write(secret.data(), secret.size());
        pair.client->Flush(true);
        auto got = pair.PeerReceive(20);
        ASSERT_EQ(got.size(), 20u);
        EXPECT_TRUE(std::equal(clear.begin(), clear.end(), got.begin()));
        std::vector<std::uint8_t> tail(got.begin() + 10, got.end());
        ApplyKeyStream(tail);
        EXPECT_EQ(tail, secret);
    }

    TEST(TcpStream, CipherInstalledMidStreamDeciphersWhatFollowsTheReadPosition)
    {
        LoopbackPair pair;
        std::vector<std::uint8_t> wire = {0xAA, 0xBB};
        std::vector<std::uint8_t> after = {1, 2, 3};
        ApplyKeyStream(after);
        wire.insert(wire.end(), after.begin(), after.end());
        pair.PeerSend(wire);
        ASSERT_TRUE(pair.ReceiveAtLeast(5));
        std::uint8_t head[2];
        pair.client->Read(head, 2);
        pair.client->SetCipher(std::make_unique<PositionCipher>());
        std::uint8_t rest[3];
        pair.client->Read(rest, 3);
        EXPECT_EQ(std::vector<std::uint8_t>(rest, rest + 3), (std::vector<std::uint8_t>{1, 2, 3}));
    }
}
