// A 200 x 200-tile area of the client world on the null device: every cell a tile with a ground
// quad and one normal segment, corner materials drawn from a materials list with doodad layers and
// sprinkles, random decals. The world is the scene's content as in the client, so its draw calls are
// filed in the scene's grid of one tile a cell. Measured: attaching it (building its draw calls),
// culling its draw calls for a game camera through the scene grid against a flat loop over every
// draw call's box, and frames of a walk across it (focus with doodad and decal streaming, the
// world's update with the roof fade, culling) against frames standing still.

#include "bench_run.h"
#include "dds_writer.h"
#include "fixed_mesh_bytes.h"
#include "pack/pack_builder.h"
#include "platform/device/null_device.h"
#include "renderer/mesh_material.h"
#include "renderer/scene.h"
#include "client_world/client_world.h"
#include "terrain/scene/area_decorations.h"
#include "terrain/scene/client_area.h"
#include "terrain/scene/corner_materials.h"
#include "utility/random.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <limits>
#include <memory>
#include <string>

namespace
{
    // The smoke run only checks that every benchmark still runs: a small area keeps it quick under
    // the sanitizers.
    const std::int32_t kTiles = Bench::IsSmokeRun() ? 48 : 200;

    std::vector<std::uint8_t> BenchTileMesh()
    {
        TileMeshBytes::Mesh m = TileMeshBytes::GroundQuad();
        m.normalVertices = 3, m.normalTriangles = 1;
        m.normal = {{{100, 150, 100, 150, -40, 0}, 0, 3, L"Art/rock.mat"}};
        return TileMeshBytes::Write(m);
    }

    std::uint64_t PeakResidentKilobytes()
    {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("VmHWM:", 0) == 0)
                return std::stoull(line.substr(6));
        return 0;
    }

    struct BenchArea
    {
        BenchArea()
        {
            reader = pack.Open();
            File::CurrentPack = reader.get();
            Renderer::SetMeshMaterialLoader([](const std::wstring& path) -> Renderer::MeshMaterial {
                return Materials::GetMaterial(path, Resource::GetDeviceResourceManager());
            });
            Resource::GetDeviceResourceManager().OnDeviceCreated(device);
            auto* data = new Terrain::TileData(L"Tiles/t.tdt", tiles, 1, 1);
            tiles.Register(*data);
            data->pieces[0].name = L"Tiles/t.tgm";
            tile = Terrain::TileDataHandle(data);
            BuildWorld();
        }
        // A new world of the same area: what the world keeps for its life (doodad placements among
        // it) starts again, and the generator's state is the same after every build.
        void BuildWorld()
        {
            world = std::make_unique<Client::ClientWorld>();
            area = &world->GetAreaGrid();
            area->Resize(kTiles, kTiles);
            const auto grass = Terrain::GetGroundType(L"g/grass.gt");
            for (std::int32_t y = 0; y < kTiles; ++y)
                for (std::int32_t x = 0; x < kTiles; ++x)
                    area->PlaceTile(x, y, tile, (x + y) & 7, 0);
            for (std::int32_t y = 0; y <= kTiles; ++y)
                for (std::int32_t x = 0; x <= kTiles; ++x)
                    area->SetCornerGroundType(x, y, grass, true);
            area->BuildPathing();
            Utility::RandomState = 2024;
            const std::vector<Terrain::Generation::DecorationRegion> regions = {{0, 0, kTiles, kTiles, L"Lists/bench.ml", L"Sets/bench.ds", L""}};
            Terrain::Generation::AssignCornerMaterials(*area, regions);
            Terrain::Generation::PlaceRandomDecals(*area, regions);
        }
        ~BenchArea()
        {
            world.reset();
            tile = {};
            Resource::GetDeviceResourceManager().OnDeviceDestroyed();
            Renderer::SetMeshMaterialLoader({});
            File::CurrentPack = nullptr;
        }

        Fixtures::TestPack pack{{
            {L"Art/a.mat", Fixtures::Utf16Text(L"Version 3")},
            {L"Art/b.mat", Fixtures::Utf16Text(L"Version 3")},
            {L"Art/rock.mat", Fixtures::Utf16Text(L"Version 3 RoofSection")},
            {L"Art/decal.mat", Fixtures::Utf16Text(L"Version 3")},
            {L"Art/decals.atlas", Fixtures::Utf16Text(L"Art/decal.mat\ncrack 0 0 0.5 0.5\n")},
            {L"Art/tuft.fmt", FixedMeshBytes::Write(12, 4, {L"Art/a.mat"})},
            {L"Art/Textures/masks/mask.dds", DdsWriter::Chain(64, 64, 1, 0xFF80FF80u)},
            {L"Layers/grass.dlp", Fixtures::Utf16Text(L"0.5 1.5 1\r\n\"Art/tuft.fmt\" 3\r\n")},
            {L"g/grass.gt", Fixtures::Utf16Text(L"Grass 1 1 1 1 0\r\n")},
            {L"Lists/bench.ml", Fixtures::Utf16Text(L"version 5 1 1 \"Art/a.mat\" \"Layers/grass.dlp\"\r\n10 1\r\n\"Art/b.mat\"\r\n")},
            {L"Sets/bench.ds", Fixtures::Utf16Text(L"version 2 0.1 Default 1 \"Art/decals.atlas\" \"crack\" 40\r\n")},
            {L"Tiles/t.tgm", BenchTileMesh()},
        }};
        std::unique_ptr<File::PackFile> reader;
        Platform::NullDevice device{{1280, 720, Platform::PixelFormat::X8R8G8B8, true}};
        Resource::Manager tiles;
        Terrain::TileDataHandle tile;
        std::unique_ptr<Client::ClientWorld> world;
        Terrain::ClientArea* area = nullptr;
        Renderer::Scene scene;

        // The world becomes the scene's content and files its area in the scene's grid.
        Renderer::SceneGrid& Attach()
        {
            scene.OnDeviceReset(device);
            scene.SetContent(world.get());
            return *scene.DrawCallGrid();
        }
        void Detach()
        {
            scene.SetContent(nullptr);
            scene.OnDeviceLost();
        }
    };

    BenchArea& Area()
    {
        static BenchArea area;
        return area;
    }

    // The game camera over a point: looking down at it from behind and above.
    Renderer::Matrix4 CameraOver(float x, float y)
    {
        const Renderer::Matrix4 view = Renderer::LookAtLH({x - 600.0f, y - 600.0f, -1100.0f}, {x, y, 0.0f}, {0.0f, 0.0f, -1.0f});
        return Renderer::Multiply(view, Renderer::PerspectiveFovLH(0.7f, 16.0f / 9.0f, 50.0f, 3500.0f));
    }

    struct CountingListener final : Renderer::SceneGridListener
    {
        void OnItemVisible(Renderer::SceneGridView&, Renderer::SceneGridEntry&) override { ++visible; }
        void OnItemHidden(Renderer::SceneGridView&, Renderer::SceneGridEntry&) override { --visible; }
        long visible = 0;
    };

    void BuildScene(benchmark::State& state)
    {
        BenchArea& a = Area();
        const std::uint64_t before = PeakResidentKilobytes();
        double seconds = 0;
        for (auto _ : state)
        {
            const auto start = std::chrono::steady_clock::now();
            a.Attach();
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            state.PauseTiming();
            a.Detach();
            state.ResumeTiming();
        }
        state.counters["attach_ms"] = seconds * 1000.0 / double(state.iterations());
        state.counters["peak_rss_growth_kb"] = double(PeakResidentKilobytes() - before);
        state.counters["peak_rss_kb"] = double(PeakResidentKilobytes());
    }
    BENCHMARK(BuildScene)->Iterations(Bench::Iterations(3))->Unit(benchmark::kMillisecond);

    // Culling a moving camera's view: the scene grid's incremental update against testing every
    // draw call's box.
    void CullThroughGrid(benchmark::State& state)
    {
        BenchArea& a = Area();
        Renderer::SceneGrid& grid = a.Attach();
        CountingListener listener;
        Renderer::FrustumView view(grid, &listener);
        float x = 5000.0f;
        long seen = 0;
        for (auto _ : state)
        {
            // Back and forth across the middle of the area, 12 units a frame.
            x = x >= 45000.0f ? 5000.0f : x + 12.0f;
            Renderer::Frustum::FromMatrix(CameraOver(x * float(kTiles) / 200.0f, 125.0f * float(kTiles)), view.frustum);
            grid.UpdateView(view);
            seen += listener.visible;
        }
        state.counters["mean_visible"] = double(seen) / double(std::max<benchmark::IterationCount>(1, state.iterations()));
        a.Detach();
    }
    BENCHMARK(CullThroughGrid)->Unit(benchmark::kMicrosecond);

    void CullFlatLoop(benchmark::State& state)
    {
        BenchArea& a = Area();
        a.Attach();
        std::vector<const Renderer::BoundingBox*> boxes;
        std::vector<std::uint8_t> hints;
        for (std::int32_t y = 0; y < kTiles; ++y)
            for (std::int32_t x = 0; x < kTiles; ++x)
                for (const auto& call : a.area->Instance(x, y).drawCalls)
                    if (call)
                        boxes.push_back(&call->gridEntry.bounds);
        hints.assign(boxes.size(), 0);
        Renderer::Frustum frustum;
        float x = 5000.0f;
        long visible = 0;
        for (auto _ : state)
        {
            x = x >= 45000.0f ? 5000.0f : x + 12.0f;
            Renderer::Frustum::FromMatrix(CameraOver(x * float(kTiles) / 200.0f, 125.0f * float(kTiles)), frustum);
            visible = 0;
            for (std::size_t i = 0; i < boxes.size(); ++i)
                visible += frustum.TestBox(*boxes[i], hints[i]) != 0;
            benchmark::DoNotOptimize(visible);
        }
        state.counters["draw_calls"] = double(boxes.size());
        state.counters["visible"] = double(visible);
        a.Detach();
    }
    BENCHMARK(CullFlatLoop)->Unit(benchmark::kMicrosecond);

    // The CPU time of this thread: a frame's own work, without the time a busy machine gives to others.
    double ThreadMilliseconds()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1.0e6;
    }

    // One frame of the walk or the stand, a function of its own so that a profile can take it alone:
    //   valgrind --tool=callgrind --toggle-collect="*MeasuredFrame*" terrain_scene_bench --benchmark_filter=WalkingFrames
    [[gnu::noinline]] void MeasuredFrame(BenchArea& a, Renderer::SceneGrid& grid, Renderer::FrustumView& view, std::int32_t sx, std::int32_t sy)
    {
        a.area->SetFocus(sx, sy);
        a.world->Update(1.0f / 60.0f);
        Renderer::Frustum::FromMatrix(CameraOver(float(sx) * Terrain::WorldUnitsPerSubTile, float(sy) * Terrain::WorldUnitsPerSubTile), view.frustum);
        grid.UpdateView(view);
    }

    // Frames: focus (awake window, decal and doodad streaming, roof fade), the world's update and
    // culling; walking moves the player a sub-tile per frame across the area, standing does not.
    // A frame takes a few microseconds, so one timer interrupt or page fault decides a pass's worst
    // frame. The walk is deterministic: it runs several passes, each on a new world from the same
    // settled start, and keeps per frame the least CPU time of its passes. A boundary's cost shows
    // in every pass; the machine's noise in one. Both measures are reported: the first pass's own
    // frames (mean_, median_, p99_, worst_frame_ms, worst_over_median) and the least of the passes
    // (least_...).
    const std::size_t kFramesPerPass = Bench::IsSmokeRun() ? 1 : 2000;
    const std::size_t kPasses = Bench::IsSmokeRun() ? 1 : 5;

    struct FrameFigures
    {
        double mean = 0, median = 0, p99 = 0, worst = 0;
        std::size_t worstFrame = 0;
    };
    FrameFigures Figures(const std::vector<double>& times)
    {
        FrameFigures f;
        if (times.empty())
            return f;
        std::vector<double> sorted = times;
        std::sort(sorted.begin(), sorted.end());
        for (double t : times)
            f.mean += t;
        f.mean /= double(times.size());
        f.median = sorted[sorted.size() / 2];
        f.p99 = sorted[std::min(sorted.size() - 1, std::size_t(0.99 * double(sorted.size())))];
        f.worst = sorted.back();
        f.worstFrame = std::size_t(std::max_element(times.begin(), times.end()) - times.begin());
        return f;
    }

    void Frames(benchmark::State& state, bool walking)
    {
        BenchArea& a = Area();
        std::unique_ptr<CountingListener> listener;
        std::unique_ptr<Renderer::FrustumView> view;
        Renderer::SceneGrid* grid = nullptr;
        const std::int32_t startX = 23 * 20, sy = 23 * (kTiles / 2);
        std::int32_t sx = startX;
        std::size_t settleFrames = 0;
        // A new world, attached, focused at the start and updated standing for a second and until
        // its streamers have nothing left to do, as a player who entered the area and stood.
        const auto startPass = [&] {
            view.reset();
            a.Detach();
            a.BuildWorld();
            grid = &a.Attach();
            listener = std::make_unique<CountingListener>();
            view = std::make_unique<Renderer::FrustumView>(*grid, listener.get());
            sx = startX;
            auto& doodads = a.area->Doodads();
            auto& decals = a.area->Decals();
            for (std::size_t i = 0; i < 1000; ++i, ++settleFrames)
            {
                MeasuredFrame(a, *grid, *view, sx, sy);
                if (i >= 60 && doodads.PendingBlockCount() + doodads.LeavingBlockCount() + doodads.UnpreparedBlockCount() + decals.PendingEntryCount() + decals.LeavingEntryCount() == 0)
                    break;
            }
        };
        std::vector<double> first, least(kFramesPerPass, std::numeric_limits<double>::infinity());
        first.reserve(kFramesPerPass);
        std::size_t frame = kFramesPerPass, pass = 0;
        for (auto _ : state)
        {
            if (frame == kFramesPerPass)
            {
                state.PauseTiming();
                startPass();
                frame = 0, ++pass;
                state.ResumeTiming();
            }
            const double start = ThreadMilliseconds();
            if (walking && ++sx >= 23 * (kTiles - 20))
                sx = startX;
            MeasuredFrame(a, *grid, *view, sx, sy);
            const double t = ThreadMilliseconds() - start;
            if (pass == 1)
                first.push_back(t);
            least[frame] = std::min(least[frame], t);
            ++frame;
        }
        least.resize(pass == 1 ? frame : kFramesPerPass);
        const FrameFigures once = Figures(first), best = Figures(least);
        state.counters["mean_frame_ms"] = once.mean;
        state.counters["median_frame_ms"] = once.median;
        state.counters["p99_frame_ms"] = once.p99;
        state.counters["worst_frame_ms"] = once.worst;
        state.counters["worst_over_median"] = once.median > 0.0 ? once.worst / once.median : 0.0;
        state.counters["least_mean_ms"] = best.mean;
        state.counters["least_median_ms"] = best.median;
        state.counters["least_p99_ms"] = best.p99;
        state.counters["least_worst_ms"] = best.worst;
        state.counters["least_worst_frame"] = double(best.worstFrame);
        state.counters["least_worst_over_median"] = best.median > 0.0 ? best.worst / best.median : 0.0;
        state.counters["settle_frames"] = double(settleFrames) / double(std::max<std::size_t>(1, pass));
        view.reset();
        a.Detach();
    }
    void WalkingFrames(benchmark::State& state) { Frames(state, true); }
    void StandingFrames(benchmark::State& state) { Frames(state, false); }
    BENCHMARK(WalkingFrames)->Iterations(benchmark::IterationCount(kFramesPerPass * kPasses))->Unit(benchmark::kMicrosecond);
    BENCHMARK(StandingFrames)->Iterations(benchmark::IterationCount(kFramesPerPass * kPasses))->Unit(benchmark::kMicrosecond);
}

BENCHMARK_MAIN();
