// Frames of a world with objects spread over the tile map at a fixed density while the player
// walks across it: the tile window wakes and sleeps the client's objects, the server's objects
// near the player are replicated (created once, then moved by update records every frame), and
// the registry updates every awake object. The map grows with the object count, so the work near
// the player stays the same; what grows with the count is what the frame cost should not follow.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

#include "allocation_counter.h"
#include "../../tests/game/game_test_support.h"
#include "game/components/positioned.h"
#include "game/game_object_packet_handler.h"
#include "network/packet.h"

namespace
{
    constexpr std::int32_t ObjectsPerTile = 10;
    constexpr std::uint32_t ServerObjects = 200;
    constexpr std::uint32_t UpdatesPerFrame = 50;

    struct Scene
    {
        explicit Scene(std::int64_t count)
            : side(static_cast<std::uint32_t>(static_cast<std::int64_t>(std::sqrt(static_cast<double>(count) / ObjectsPerTile) + 0.5))),
              world(side, side), handler(world)
        {
            Game::GetGameObjectRegister()->Insert(L"Metadata/Doodad", L"");
            Game::GetGameObjectRegister()->Insert(L"Metadata/Monster", L"");
            env.AddType(L"Metadata/Doodad", L"BaseEvents { no_serialise = true }\nTest { }");
            env.AddType(L"Metadata/Monster", L"Positioned { blocking = true }\nTest { }");
            Network::AddPacketReceiver(&handler, receivers);
            const auto doodad = env.Load(L"Metadata/Doodad");
            const std::int32_t cells = static_cast<std::int32_t>(side) * 23;
            std::uint32_t seed = 12345;
            auto next = [&seed](std::int32_t n) {
                seed = seed * 1664525u + 1013904223u;
                return static_cast<std::int32_t>((seed >> 8) % static_cast<std::uint32_t>(n));
            };
            for (std::int64_t i = 0; i < count; ++i)
                world.ConstructGameObject(doodad)->GetPositioned().SetPositionAtCell({next(cells), next(cells)});
            player = {cells / 2, cells / 2};
            world.map.SetFocus(player.x, player.y);
            // The server's objects around the player.
            GameTest::Bytes records;
            const std::uint32_t key = Game::HashTypePath(L"Metadata/Monster");
            for (std::uint32_t id = 1; id <= ServerObjects; ++id)
                records.u8(0xF0).u32(key).u32(id).u8(0).i32(player.x + next(100) - 50).i32(player.y + next(100) - 50).f32(0).le32(0).f32(1);
            Deliver(records);
        }

        void Deliver(const GameTest::Bytes& bytes)
        {
            pair.Feed(bytes.data);
            while (Network::ReadPacket(*pair.stream, receivers))
            {
            }
        }

        void Frame(std::uint32_t frame)
        {
            // The player walks diagonally, turning back at the map's edges.
            const std::int32_t cells = static_cast<std::int32_t>(side) * 23;
            player.x += direction;
            player.y += direction;
            if (player.x <= 23 || player.x >= cells - 23)
                direction = -direction;
            GameTest::Bytes updates;
            updates.data.reserve(UpdatesPerFrame * 32);
            for (std::uint32_t i = 0; i < UpdatesPerFrame; ++i)
            {
                const std::uint32_t id = 1 + (frame * UpdatesPerFrame + i) % ServerObjects;
                updates.u8(0xF1).u32(id).u8(0).le32(1u << 4).i32(player.x + static_cast<std::int32_t>(i % 40) - 20)
                    .i32(player.y + static_cast<std::int32_t>(i / 2 % 40) - 20).i32(0x7FFFFFFF).f32(0);
            }
            Deliver(updates);
            world.registry.Update(1.0f / 60.0f);
            world.map.SetFocus(player.x, player.y);
        }

        GameTest::TypeEnvironment env;
        std::uint32_t side;
        GameTest::TestWorld world;
        Game::GameObjectPacketHandler handler;
        Network::PacketReceiverList receivers;
        GameTest::StreamPair pair;
        Utility::Point player;
        std::int32_t direction = 1;
    };

    void BM_WorldFrame(benchmark::State& state)
    {
        Scene scene(state.range(0));
        std::uint32_t frame = 0;
        // Warm up one full window crossing so that every container has reached its size.
        for (; frame < 200; ++frame)
            scene.Frame(frame);
        const std::uint64_t before = Bench::Allocations();
        std::uint64_t frames = 0;
        for (auto _ : state)
        {
            scene.Frame(frame++);
            ++frames;
        }
        state.counters["allocs_per_frame"] = static_cast<double>(Bench::Allocations() - before) / static_cast<double>(frames);
        state.counters["map_tiles"] = static_cast<double>(scene.side) * scene.side;
        state.counters["awake"] = static_cast<double>(scene.world.registry.AwakeCount());
    }
    BENCHMARK(BM_WorldFrame)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
}

BENCHMARK_MAIN();
