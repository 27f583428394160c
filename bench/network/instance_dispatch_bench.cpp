// Replicated-object update records (0xF1) through the instance connection's receive side: receive
// into the ring, Salsa20 in place, the receiver chain (the replicated-object receiver first, the
// instance message factory behind it) and the component's change reader; against receiving,
// deciphering and copying the same bytes. Both run over the same local socket pair in one run.

#include <benchmark/benchmark.h>

#include <cryptopp/salsa.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "allocation_counter.h"
#include "game/game_object_packet_handler.h"
#include "game_test_support.h"
#include "network/key_exchange.h"
#include "network/packet.h"
#include "platform/socket/socket.h"
#include "session/instance_messages.h"
#include "client_world/client_world.h"

namespace
{
    constexpr std::size_t Messages = 100000;
    constexpr std::uint32_t ObjectId = 7;

    // Both ends derive the same block: byte i is i * 13 + 1 cut to eight bits, so index 20 gives
    // 261, stored as 5. Setup and DecipherAndCopy take the key from bytes 0 to 31 and the nonce
    // from bytes 48 to 55, so the block must hold at least 56 bytes.
    Network::KeyBlock Key()
    {
        Network::KeyBlock block;
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<std::uint8_t>(i * 13 + 1);
        return block;
    }

    struct Factory : Network::PacketReceiver
    {
        using PacketReceiver::PacketReceiver;
        std::unique_ptr<Network::Packet> CreatePacket(std::uint8_t id, Network::TcpStream& stream) override
        {
            return Sessions::CreateInstancePacket(id, stream);
        }
    };

    // Gives Factory the handler its constructor takes. The measured wire holds nothing but 0xF1
    // records, so this has no work to do; a packet passed to it is simply destroyed.
    struct NoHandler : Network::PacketHandler
    {
        void HandlePacket(Network::TcpStream&, std::unique_ptr<Network::Packet>) override {}
    };

    // The world with one server object whose "Test" component reads a u32 change; the wire image
    // of the update records, enciphered as the server sends them.
    struct Setup
    {
        // The declaration order matters on destruction: objects refers to world and goes before
        // it, and the type environment outlives both.
        GameTest::TypeEnvironment env;
        Client::ClientWorld world;
        std::unique_ptr<Game::GameObjectPacketHandler> objects;
        std::vector<std::uint8_t> wire;
        std::uint8_t component = 0;

        Setup()
        {
            Game::GetGameObjectRegister()->Insert(L"Metadata/Monster", L"");
            env.AddType(L"Metadata/Monster", L"Test { }");
            objects = std::make_unique<Game::GameObjectPacketHandler>(world);
            GameTest::Bytes create;
            create.u8(0xF0).u32(Game::HashTypePath(L"Metadata/Monster")).u32(ObjectId).u8(0);
            create.i32(4).i32(4).f32(0.0f).le32(0).f32(1.0f);
            int fds[2];
            socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
            {
                // This stream has no cipher, so the creation record travels in plain form; only
                // the update records below are enciphered. The few bytes are in the socket before
                // Receive is called, so one thread can play both ends.
                Network::TcpStream stream(fds[0]);
                ::send(fds[1], create.data.data(), create.data.size(), 0);
                stream.Receive();
                Network::PacketReceiverList list;
                Network::AddPacketReceiver(objects.get(), list);
                Network::ReceivePackets(stream, list);
            }
            ::close(fds[1]);
            Game::GameObject* object = world.GetRegistry().FindEntity(ObjectId);
            // Dispatch dereferences the result of the same lookup without a check, so a failed
            // creation has to stop the run here.
            if (object == nullptr)
                std::abort();
            // Update records name a component by its index among the object's networked ones, so
            // the index is searched for instead of assumed.
            for (std::size_t i = 0; i < object->GetType().GetNetworkedCount(); ++i)
                if (dynamic_cast<GameTest::TestComponent*>(object->GetNetworkedComponent(i)) != nullptr)
                    component = static_cast<std::uint8_t>(i);
            // Each record carries its own number, 0 to 99999, which lets Dispatch tell from the
            // component how far it has got.
            for (std::size_t m = 0; m < Messages; ++m)
            {
                GameTest::Bytes update;
                update.u8(0xF1).u32(ObjectId).u8(component).u32(static_cast<std::uint32_t>(m));
                wire.insert(wire.end(), update.data.begin(), update.data.end());
            }
            const Network::KeyBlock key = Key();
            CryptoPP::Salsa20::Encryption server;
            server.SetKeyWithIV(key.data(), 32, key.data() + 48, 8);
            // One keystream runs over the whole buffer, across record borders. A receiver must
            // therefore start with a fresh cipher and take the bytes in order from the first one.
            server.ProcessData(wire.data(), wire.data(), wire.size());
        }
    };

    Setup& Shared()
    {
        // Built on the first call, which Run makes before its timed loop, then shared by both
        // benchmarks and all their iterations. Changes to the world's object therefore carry over
        // from one iteration to the next.
        static Setup setup;
        return setup;
    }

    // Sends the enciphered records from a thread while the caller takes them in.
    template <typename Receive>
    void Run(benchmark::State& state, Receive receive)
    {
        Setup& setup = Shared();
        std::size_t steadyAllocations = 0;
        for (auto _ : state)
        {
            int fds[2];
            socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
            // At 10 bytes a record the wire is 1,000,000 bytes, which may exceed what the socket
            // buffers; sending it from the receiving thread could block for good.
            std::thread sender([&] { Platform::Socket::SendAll(fds[1], setup.wire.data(), setup.wire.size()); });
            // The receive function takes over fds[0] and must see to its closing; only the sending
            // end is closed here.
            steadyAllocations += receive(fds[0], setup);
            sender.join();
            ::close(fds[1]);
        }
        state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * Messages));
        state.counters["allocations/message"] = static_cast<double>(steadyAllocations) / static_cast<double>(state.iterations() * Messages);
    }

    // Allocations after the first tenth of the records (the stream and ring set up) are counted.
    std::size_t Dispatch(int socket, Setup& setup)
    {
        Network::TcpStream stream(socket);
        stream.SetCipher(std::make_unique<Network::CipherPair>(Key()));
        NoHandler handler;
        Factory factory(&handler);
        Network::PacketReceiverList list;
        Network::AddPacketReceiver(&factory, list);
        Network::AddPacketReceiver(setup.objects.get(), list);
        auto* test = dynamic_cast<GameTest::TestComponent*>(setup.world.GetRegistry().FindEntity(ObjectId)->GetNetworkedComponent(setup.component));
        std::uint64_t before = 0;
        bool counting = false;
        // The last record's number ends the loop, as the sending end stays open until this
        // function has returned.
        while (test->lastChange != Messages - 1)
        {
            // Checked between receives, so counting starts at the first batch border at or after
            // record 10000, not exactly on it.
            if (!counting && test->lastChange >= Messages / 10)
            {
                counting = true;
                before = Bench::ThreadAllocations();
            }
            int error = 0;
            Platform::Socket::WaitReadable(socket, std::chrono::milliseconds(5), error);
            stream.Receive();
            Network::ReceivePackets(stream, list);
        }
        const std::size_t counted = static_cast<std::size_t>(Bench::ThreadAllocations() - before);
        // The component outlives this call; left at 99999, it would end the next iteration's loop
        // before anything was read.
        test->lastChange = 0;
        return counted;
    }

    std::size_t DecipherAndCopy(int socket, Setup& setup)
    {
        const Network::KeyBlock key = Key();
        CryptoPP::Salsa20::Decryption cipher;
        cipher.SetKeyWithIV(key.data(), 32, key.data() + 48, 8);
        // Static, so the buffers are allocated once and not in every iteration. A receive takes at
        // most 131072 bytes, so the whole wire needs eight or more.
        static std::vector<std::uint8_t> ring(0x20000), copy(0x20000);
        std::size_t total = 0;
        while (total < setup.wire.size())
        {
            int error = 0;
            const long n = Platform::Socket::Receive(socket, ring.data(), ring.size(), error);
            if (n <= 0)
                continue;
            // The cipher keeps its keystream position between calls, so pieces may be cut
            // anywhere, even inside a record.
            cipher.ProcessData(ring.data(), ring.data(), static_cast<std::size_t>(n));
            std::memcpy(copy.data(), ring.data(), static_cast<std::size_t>(n));
            benchmark::DoNotOptimize(copy.data());
            total += static_cast<std::size_t>(n);
        }
        ::close(socket);
        // Nothing is counted for the baseline, so its allocations counter reads zero by
        // definition, not by measurement.
        return 0;
    }

    void UpdateRecordsDispatched(benchmark::State& state) { Run(state, Dispatch); }
    void UpdateRecordsDecipheredAndCopied(benchmark::State& state) { Run(state, DecipherAndCopy); }
}

// Real time is used because the work is spread over two threads and includes waiting on the
// socket, which the calling thread's CPU time would leave out.
BENCHMARK(UpdateRecordsDecipheredAndCopied)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(UpdateRecordsDispatched)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
