// From the play request to the first in-world frame, as the client plays a character: on the
// character selection of the sample account, with a character chosen, Enter is pressed; the
// selection pushes the waiting state and sends the play request to the login peer, which answers
// with instance details naming its instance peer (until then each frame draws the front end with
// the ship's hold behind it, under the waiting state); the pre-game state pops every state at its
// next frame, which takes the hold out of the scene and stops the front end's music and ambient
// loops, and hands the session and the details to the in-game state, which shows the area-loading
// screen with the area's loading picture, connects, receives the sample area "harbour", generates
// its terrain from the seed, makes the player and the area's objects and builds the HUD. The road
// ends with the first in-world frame: the first frame drawn after one whole frame in world (player
// named, scene drawn) in which no shader program the world asked for was still awaited, so that it
// shows the terrain, the objects and the HUD. On the GL device that frame is read back, so its
// drawing is paid.
//
// Measured on the GL backend headless through EGL against the same road on the null device in the
// same run (every file loaded, nothing drawn); both through the client's own window, frame
// callbacks, render system and states, made by the client's own start-up functions, frames run
// back to back without the main loop's pacing.
//
// Timed: from the key press to the end of that frame (and its read-back). Not timed: the start-up
// before it (pack, object kinds, sound, fonts, UI settings, states, window, device, render system,
// shader fragments, preload, front end with the ship's hold, login on the peer, character list
// shown) and the teardown.
// Every iteration starts the client afresh, so the area's files are read again; the shader cache
// folder (ShaderCache/ in the run folder) is kept between iterations, as between a player's runs:
// shader compiles are in the figure only as the returning player pays them (a folder read, and on
// GL the driver's compile of the translated program). The first play of each device, which fills
// the folder, is run before timing and reported as first_play_ms.
//
// Counters: the mean frames of the road, the draws of its last frame, the shader compiles of the
// last road (0 once the folder is filled), when each step was first seen after the key press:
// hand_over_ms (the in-game state or its area-loading screen on top), in_world_ms (the player
// named in the generated area), shaders_ready_ms (the first frame in world with no shader program
// awaited); and world_frame_ms, the first in-world frame alone with its read-back.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "bench_run.h"
#include "client_run.h"

namespace
{
    using PlayedClient::ClientRun;
    using PlayedClient::Clock;
    using PlayedClient::Folder;
    using PlayedClient::NoClicks;
    using PlayedClient::StartProcessOnce;

    void PlayToWorld(benchmark::State& state, bool gl)
    {
        StartProcessOnce();
        NoClicks clicks;
        UI::Controls::Standard::ClickSoundPlayer* previous = UI::Controls::Standard::SetClickSoundPlayer(&clicks);
        std::unique_ptr<ClientRun> run;
        Folder().EnterRunFolder(gl ? "gl" : "null");
        // The first play of this run folder, with its shader cache empty; a smoke run only checks
        // the road and leaves it out.
        if (!Bench::IsSmokeRun())
            try
            {
                run = std::make_unique<ClientRun>(gl);
                run->StartToSelection();
                const auto start = Clock::now();
                run->PlayToFirstWorldFrame(std::chrono::seconds(600));
                state.counters["first_play_ms"] = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                state.counters["first_play_shader_compiles"] = double(run->ShaderCompiles());
            }
            catch (const std::exception& e)
            {
                state.SkipWithError(e.what());
            }
        std::uint64_t frames = 0, draws = 0, iterations = 0;
        double handOver = 0, inWorld = 0, shadersReady = 0, worldFrame = 0;
        for (auto _ : state)
        {
            if (state.error_occurred())
                break;
            state.PauseTiming();
            run.reset();
            try
            {
                run = std::make_unique<ClientRun>(gl);
                run->StartToSelection();
            }
            catch (const std::exception& e)
            {
                state.SkipWithError(e.what());
                state.ResumeTiming();
                break;
            }
            state.ResumeTiming();
            try
            {
                const ClientRun::Road road = run->PlayToFirstWorldFrame(std::chrono::seconds(120));
                frames += road.frames;
                handOver += road.handOver;
                inWorld += road.inWorld;
                shadersReady += road.shadersReady;
                worldFrame += road.worldFrame;
            }
            catch (const std::exception& e)
            {
                state.SkipWithError(e.what());
                break;
            }
            draws += run->DrawsInFrame();
            ++iterations;
        }
        if (iterations > 0)
        {
            state.counters["frames"] = double(frames) / double(iterations);
            state.counters["hand_over_ms"] = handOver / double(iterations);
            state.counters["in_world_ms"] = inWorld / double(iterations);
            state.counters["shaders_ready_ms"] = shadersReady / double(iterations);
            state.counters["world_frame_ms"] = worldFrame / double(iterations);
            state.counters["draws_in_world_frame"] = double(draws) / double(iterations);
            state.counters["shader_compiles"] = double(run->ShaderCompiles());
        }
        run.reset();
        UI::Controls::Standard::SetClickSoundPlayer(previous);
    }
}

// The baseline: the same road with every file loaded and nothing drawn.
BENCHMARK_CAPTURE(PlayToWorld, null_device, false)->Unit(benchmark::kMillisecond)->Iterations(Bench::Iterations(5));
BENCHMARK_CAPTURE(PlayToWorld, gl_headless, true)->Unit(benchmark::kMillisecond)->Iterations(Bench::Iterations(5));

BENCHMARK_MAIN();
