// Messages through the stream (write, Salsa20, send; receive, Salsa20, dispatch) on loopback,
// against Salsa20 plus plain blocking sends and receives of the same bytes.

#include <benchmark/benchmark.h>

#include <cryptopp/salsa.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

#include "allocation_counter.h"
#include "network/key_exchange.h"
#include "network/packet.h"
#include "platform/socket/socket.h"

namespace
{
    namespace Socket = Platform::Socket;
    constexpr std::size_t PayloadSize = 60;
    // The id byte, the four bytes of the sequence and the payload make 65 bytes. The baseline
    // sizes its buffer with this constant, so both benchmarks report and move the same bytes for a
    // message.
    constexpr std::size_t MessageSize = 1 + 4 + PayloadSize;

    class BenchMessage : public Network::Packet
    {
    public:
        BenchMessage() : Packet(7) {}
        // The order here is a contract with Counter::CreatePacket, which gets the id passed in and
        // then reads the sequence and the payload in the same order and sizes.
        void Write(Network::TcpStream& stream) const override
        {
            Packet::Write(stream);
            Network::WriteU32(stream, sequence);
            Network::WriteRaw(stream, payload, PayloadSize);
        }
        std::unique_ptr<Packet> Clone() const override { return std::make_unique<BenchMessage>(*this); }
        std::uint32_t sequence = 0;
        std::uint8_t payload[PayloadSize] = {};
    };

    // Both halves of the receiving side in one object: it builds the packets and, having passed
    // itself to the PacketReceiver base, also handles them.
    struct Counter : Network::PacketReceiver, Network::PacketHandler
    {
        Counter() : PacketReceiver(this) {}
        std::unique_ptr<Network::Packet> CreatePacket(std::uint8_t id, Network::TcpStream& stream) override
        {
            if (id != 7)
                return nullptr;
            auto message = std::make_unique<BenchMessage>();
            Network::ReadU32(stream, message->sequence);
            Network::ReadRaw(stream, message->payload, PayloadSize);
            return message;
        }
        void HandlePacket(Network::TcpStream&, std::unique_ptr<Network::Packet> packet) override
        {
            if (packet)
                ++count;
        }
        // A plain integer is enough because the benchmark thread never looks at it; the reader
        // compares it with the atomic expected instead.
        std::uint64_t count = 0;
    };

    // A connected pair of loopback sockets. It has no destructor, so closing them is left to the
    // user: BaselineThroughput closes both itself, StreamThroughput hands them to its two streams.
    struct Pair
    {
        int client = -1;
        int server = -1;
        Pair()
        {
            std::uint16_t port = 0;
            const int listener = Socket::ListenLoopback(port);
            std::vector<Socket::ResolvedAddress> addresses;
            Socket::Resolve("127.0.0.1", std::to_string(port), addresses);
            client = Socket::Open(addresses[0].family);
            // Nagle's algorithm would hold back a small message while earlier data is
            // unacknowledged, which would distort the runs with one message per flush. Only the
            // client sends, so only it needs this.
            Socket::SetNoDelay(client, true);
            // One thread can connect and then accept because the kernel completes the handshake
            // for a listening socket before Accept is called.
            Socket::Connect(client, addresses[0], std::chrono::seconds(5));
            server = Socket::Accept(listener, std::chrono::seconds(5));
            Socket::Close(listener);
        }
    };

    // The same bytes on every call, so both ends get matching keys. Values wrap at 256: byte 19 is
    // 248 and byte 20 is 261 - 256 = 5. The baseline needs at least 40 bytes of it.
    Network::KeyBlock Key()
    {
        Network::KeyBlock block;
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<std::uint8_t>(i * 13 + 1);
        return block;
    }

    void StreamThroughput(benchmark::State& state)
    {
        const auto batch = static_cast<std::size_t>(state.range(0));
        Pair pair;
        Network::TcpStream sender(pair.client);
        Network::TcpStream receiver(pair.server);
        sender.SetCipher(std::make_unique<Network::CipherPair>(Key()));
        receiver.SetCipher(std::make_unique<Network::CipherPair>(Key(), true));
        std::atomic<bool> done{false};
        std::atomic<std::uint64_t> expected{0};
        Counter counter;
        std::thread reader([&] {
            Network::PacketReceiverList list;
            Network::AddPacketReceiver(&counter, list);
            // The reader stops only when the sender has finished and every message has been
            // counted. The 5 ms limit on the wait lets it test this again even when nothing
            // arrives.
            while (!(done && counter.count >= expected))
            {
                int error = 0;
                Socket::WaitReadable(receiver.Socket(), std::chrono::milliseconds(5), error);
                receiver.Receive();
                Network::ReceivePackets(receiver, list);
            }
        });
        BenchMessage message;
        std::uint64_t sent = 0;
        // One round to reach the steady state before allocations are counted.
        message.Write(sender);
        sender.Flush(true);
        // The warm-up message reaches the reader's count too, so it must be part of the expected
        // total. The timed messages therefore start at sequence 1.
        ++sent;
        const std::uint64_t before = Bench::ThreadAllocations();
        for (auto _ : state)
        {
            for (std::size_t i = 0; i < batch; ++i)
            {
                message.sequence = static_cast<std::uint32_t>(sent++);
                message.Write(sender);
            }
            sender.Flush(true);
        }
        const std::uint64_t sendAllocations = Bench::ThreadAllocations() - before;
        // Must be stored before done. In the other order the reader could see done with expected
        // still 0 and leave while messages are on their way.
        expected = sent;
        done = true;
        reader.join();
        state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * batch));
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * batch * MessageSize));
        state.counters["send_allocations"] = static_cast<double>(sendAllocations);
    }

    void BaselineThroughput(benchmark::State& state)
    {
        const auto batch = static_cast<std::size_t>(state.range(0));
        Pair pair;
        // Salsa20 XORs the data with a key stream, so an encryption object also decrypts. Each
        // object keeps its position between calls, which lets the reader process chunks of
        // whatever size arrives, in order.
        CryptoPP::Salsa20::Encryption out, in;
        const Network::KeyBlock key = Key();
        out.SetKeyWithIV(key.data(), 32, key.data() + 32, 8);
        in.SetKeyWithIV(key.data(), 32, key.data() + 32, 8);
        std::atomic<bool> done{false};
        std::atomic<std::uint64_t> expectedBytes{0};
        std::thread reader([&] {
            std::vector<std::uint8_t> buffer(1 << 17);
            std::uint64_t got = 0;
            while (!(done && got >= expectedBytes))
            {
                int error = 0;
                if (Socket::WaitReadable(pair.server, std::chrono::milliseconds(5), error) != Socket::WaitResult::Ready)
                    continue;
                const long n = Socket::Receive(pair.server, buffer.data(), buffer.size(), error);
                if (n <= 0)
                    continue;
                in.ProcessData(buffer.data(), buffer.data(), static_cast<std::size_t>(n));
                got += static_cast<std::uint64_t>(n);
            }
        });
        Socket::SetNonBlocking(pair.client, false);
        std::vector<std::uint8_t> bytes(batch * MessageSize, 0x5A);
        std::uint64_t total = 0;
        for (auto _ : state)
        {
            // Encrypting in place makes each round's input the previous round's output. That is
            // harmless here, as the reader counts bytes and never compares them.
            out.ProcessData(bytes.data(), bytes.data(), bytes.size());
            Socket::SendAll(pair.client, bytes.data(), bytes.size());
            total += bytes.size();
        }
        expectedBytes = total;
        done = true;
        reader.join();
        state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * batch));
        state.SetBytesProcessed(static_cast<std::int64_t>(total));
        // Only after the join, since the reader uses the server socket until its loop ends.
        Socket::Close(pair.client);
        Socket::Close(pair.server);
    }
}

// Wall time is measured because a second thread shares the work and the sender may block; the
// sender's CPU time alone would leave that out.
BENCHMARK(StreamThroughput)->Arg(1)->Arg(64)->UseRealTime();
BENCHMARK(BaselineThroughput)->Arg(1)->Arg(64)->UseRealTime();
BENCHMARK_MAIN();
