// A busy in-world frame, as a player in a fight sees it: the sample account's character played
// into the sample area "coast" through the login and instance peers, on the null device (every file
// loaded, every draw submitted, nothing rasterised), through the client's own window, frame
// callbacks, render system and states. Around the player the instance peer keeps 200 raiders
// walking (each slides to a new sub-tile of a ring round the player every two seconds) and
// attacking (each hits the player every four seconds, which plays the hit's impact effect), 50
// bolts in flight (each crosses the ring in a second, is removed and sent again), 20 burning
// effects that stay four seconds each before the next replaces them, and 50 items on the ground,
// whose labels show ("always highlight" is on). The HUD is up, the chat window is open with lines in
// it, and the display settings are the client's defaults: lights, and variance shadow maps.
//
// The sample content's skills name no action the client registers, so the bolts and burning effects
// are objects the server makes (Positioned and Animated, playing the sample's bolt and sparkle), not
// the client's skill classes; the raiders' hits are the server's executed action events.
//
// Timed: one frame of the client's main loop (the waiting window messages, then update and draw),
// median of 500; frames start at 60 Hz as the main loop paces them, the wait between them untimed. The peer's messages for a frame are
// sent before it, untimed; the client reads them inside the frame as it reads a server's. Counted:
// allocations of the client's thread per frame (the peer's thread allocates on its own), draws of
// the last frame, the objects the client world holds awake, and the seconds of fight before the
// first timed frame (the warm-up, which lasts until the fight is steady).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

#include "allocation_counter.h"
#include "bench_run.h"
#include "client_run.h"
#include "client_world/client_world.h"
#include "game/object_registry.h"
#include "sample_items.h"
#include "ui/ingame/chat/chat_window.h"
#include "ui/ingame/hud/world_labels.h"
#include "ui/ingame/in_game_ui.h"

namespace
{
    using PlayedClient::ClientRun;
    using Clock = std::chrono::steady_clock;

    constexpr int kMonsters = 200;
    constexpr int kBolts = 50;
    constexpr int kBurning = 20;
    constexpr int kGroundItems = 50;
    constexpr std::uint32_t kFirstMonster = 61001;
    constexpr std::uint32_t kFirstBolt = 63001;
    constexpr std::uint32_t kFirstBurning = 65001;
    constexpr std::uint32_t kFirstGroundItem = 70001;
    constexpr std::uint32_t kCoast = 0x1002;
    const wchar_t* const kEffectType = L"Metadata/Projectiles/Projectile";
    const wchar_t* const kBolt = L"Metadata/Projectiles/EmberBolt.ao";
    const wchar_t* const kSparkle = L"Metadata/Effects/Sparkle.ao";

    constexpr double kWalkEvery = 2.0, kHitEvery = 4.0, kBoltFlight = 1.0, kBurnFor = 4.0;
    // Seconds without an allocation on the client's thread that end the warm-up.
    constexpr double kQuietWarmUp = 5.0;

    struct Point
    {
        std::int32_t x, y;
    };

    // A point of the ring round the player, in sub-tiles.
    Point OnRing(const Peers::SampleArea& area, double turn, double radius)
    {
        const double angle = turn * 2.0 * std::numbers::pi;
        return {area.x + static_cast<std::int32_t>(std::lround(radius * std::cos(angle))),
                area.y + static_cast<std::int32_t>(std::lround(radius * std::sin(angle)))};
    }

    // The area the peer serves: the player in the coast, the raiders round it, the items on the
    // ground and a chat with lines.
    void SetUpArea(Peers::SampleArea& area)
    {
        area.areaHash = kCoast;
        for (int i = 0; i < kMonsters; ++i)
        {
            const Point at = OnRing(area, double(i) / kMonsters, 40.0 + (i % 5) * 10.0);
            Peers::SampleMonster raider = Peers::SampleRaider(area);
            raider.id = kFirstMonster + std::uint32_t(i);
            raider.x = at.x;
            raider.y = at.y;
            area.monsters.push_back(raider);
        }
        area.items = Peers::SampleItems{};
        area.items->PlaceAround(area.x, area.y);
        const std::vector<Peers::SampleGroundItem> kinds = area.items->ground;
        area.items->ground.clear();
        for (int i = 0; i < kGroundItems; ++i)
        {
            Peers::SampleGroundItem item = kinds[std::size_t(i) % kinds.size()];
            const Point at = OnRing(area, double(i) / kGroundItems, 12.0 + (i % 3) * 8.0);
            item.objectId = kFirstGroundItem + std::uint32_t(i);
            item.x = at.x;
            item.y = at.y;
            area.items->ground.push_back(item);
        }
        for (int i = 0; i < 12; ++i)
            if (auto line = Peers::ChatEcho(L"#line " + std::to_wstring(i) + L" of the harbour's talk", L"Saltwhisper"))
                area.chat.push_back(*line);
    }

    // The server's side of the fight: what is due by a time (seconds since the fight began) is
    // sent once, in order.
    class Fight
    {
    public:
        Fight(Peers::InstanceServer& peer, const Peers::SampleArea& area) : peer_(peer), area_(area)
        {
            for (int i = 0; i < kMonsters; ++i)
                monsters_.push_back({L"Metadata/Monsters/Sample/Raider", kFirstMonster + std::uint32_t(i), 0, 0});
        }

        void SendDue(double now)
        {
            // Each kind of event has its own count of those sent; each object's turn comes once
            // per period, staggered over it.
            const auto due = [now](double period, int count) { return std::int64_t(std::floor(now / period * count)); };
            for (const std::int64_t until = due(kWalkEvery, kMonsters); walks_ <= until; ++walks_)
            {
                const int i = int(walks_ % kMonsters);
                const Point to = OnRing(area_, double(i) / kMonsters + 0.05 * double(walks_ / kMonsters % 2 == 0 ? 1 : -1), 30.0 + double(walks_ % 7) * 8.0);
                peer_.Send(Peers::SampleSlide(monsters_[std::size_t(i)].id, to.x, to.y, float(kWalkEvery)));
            }
            for (const std::int64_t until = due(kHitEvery, kMonsters); hits_ <= until; ++hits_)
                peer_.Send(Peers::SampleMonsterHit(area_, monsters_[std::size_t(hits_ % kMonsters)], std::uint16_t(hits_ & 0x7FFF), 5, 0));
            for (const std::int64_t until = due(kBoltFlight, kBolts); bolts_ <= until; ++bolts_)
                Replace(kFirstBolt, kBolts, bolts_, kBolt, [&](int i) {
                    const Point from = OnRing(area_, double(i) / kBolts, 60.0), to = OnRing(area_, double(i) / kBolts + 0.5, 60.0);
                    return std::pair{from, to};
                });
            for (const std::int64_t until = due(kBurnFor, kBurning); burning_ <= until; ++burning_)
                Replace(kFirstBurning, kBurning, burning_, kSparkle, [&](int i) {
                    const Point at = OnRing(area_, double(i) / kBurning, 25.0);
                    return std::pair{at, at};
                });
        }

    private:
        // The object of a slot ends and the slot's next one starts where it is placed, moving to
        // the second point over the period when the points differ.
        template <typename Where>
        void Replace(std::uint32_t first, int count, std::int64_t sent, const wchar_t* animated, Where where)
        {
            const int slot = int(sent % count);
            const std::uint32_t id = first + std::uint32_t(slot);
            if (sent >= count)
                peer_.Send(Peers::SampleRemoval(id));
            const auto [from, to] = where(slot);
            peer_.Send(Peers::SampleAnimatedObject(kEffectType, id, from.x, from.y, animated));
            if (from.x != to.x || from.y != to.y)
                peer_.Send(Peers::SampleSlide(id, to.x, to.y, float(kBoltFlight)));
        }

        Peers::InstanceServer& peer_;
        Peers::SampleArea area_;
        std::vector<Peers::SampleMonster> monsters_;
        std::int64_t walks_ = 0, hits_ = 0, bolts_ = 0, burning_ = 0;
    };

    std::size_t AwakeObjects(const ClientRun& run)
    {
        std::vector<Game::GameObject*> objects;
        run.InGame().GetCurrentWorld()->GetRegistry().CollectObjects(true, objects);
        return objects.size();
    }

    // How many of the ids from the first on the client world holds.
    double Present(const ClientRun& run, std::uint32_t first, int count)
    {
        Game::ObjectRegistry& registry = run.InGame().GetCurrentWorld()->GetRegistry();
        int present = 0;
        for (std::uint32_t id = first; id < first + std::uint32_t(count); ++id)
            present += registry.FindEntity(id) != nullptr;
        return present;
    }

    void BusyFrame(benchmark::State& state)
    {
        PlayedClient::StartProcessOnce();
        PlayedClient::NoClicks clicks;
        UI::Controls::Standard::ClickSoundPlayer* previous = UI::Controls::Standard::SetClickSoundPlayer(&clicks);
        PlayedClient::Folder().EnterRunFolder("busy");
        Client::Settings::Get().SetAlwaysHighlight(true);
        Client::Settings::Get().SetShadowType(2);

        Peers::SampleArea area;
        SetUpArea(area);
        std::unique_ptr<ClientRun> run;
        std::unique_ptr<Fight> fight;
        try
        {
            run = std::make_unique<ClientRun>(false, SetUpArea);
            run->StartToSelection();
            run->PlayToFirstWorldFrame(std::chrono::seconds(120));
            // Enter opens the chat's input over the world.
            run->PressKey(13);
            run->Frame();
            fight = std::make_unique<Fight>(run->Instance(), area);
        }
        catch (const std::exception& e)
        {
            state.SkipWithError(e.what());
        }

        // Frames start at 60 Hz, as the main loop paces them, so that each frame's time step and the
        // server's messages between two frames are a 60 Hz frame's. The fight runs until every
        // object has had its turn (the burning effects' four seconds), and on until the client's
        // storage has grown to the fight (kept lists and pools reach their highest counts, such
        // as the hit effects alive at once on the player, over tens of seconds): until five
        // seconds pass without an allocation on the client's thread, for at most a minute. A
        // frame that allocates in a steady fight keeps the warm-up to its minute and is counted.
        const auto began = Clock::now();
        const auto fightTime = [began] { return std::chrono::duration<double>(Clock::now() - began).count(); };
        auto nextFrame = Clock::now();
        const auto paced = [&nextFrame] {
            nextFrame += std::chrono::microseconds(16667);
            std::this_thread::sleep_until(nextFrame);
        };
        const double leastWarmUp = Bench::IsSmokeRun() ? 0.05 : kBurnFor + 0.5, mostWarmUp = Bench::IsSmokeRun() ? 0.05 : 60.0;
        double quietSince = 0;
        if (fight)
            while (fightTime() < mostWarmUp && (fightTime() < leastWarmUp || fightTime() - quietSince < kQuietWarmUp))
            {
                fight->SendDue(fightTime());
                const std::uint64_t before = Bench::ThreadAllocations();
                run->Frame();
                if (Bench::ThreadAllocations() != before)
                    quietSince = fightTime();
                paced();
            }
        const double warmUp = fightTime();

        std::vector<double> frames;
        std::uint64_t allocations = 0;
        for (auto _ : state)
        {
            if (!fight)
                break;
            fight->SendDue(fightTime());
            const std::uint64_t before = Bench::ThreadAllocations();
            const auto start = Clock::now();
            run->Frame();
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            allocations += Bench::ThreadAllocations() - before;
            frames.push_back(seconds);
            state.SetIterationTime(seconds);
            paced();
        }
        if (!frames.empty())
        {
            std::vector<double> sorted = frames;
            std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(sorted.size() / 2), sorted.end());
            state.counters["median_frame_ms"] = sorted[sorted.size() / 2] * 1e3;
            state.counters["slowest_frame_ms"] = *std::max_element(frames.begin(), frames.end()) * 1e3;
            state.counters["allocations_per_frame"] = double(allocations) / double(frames.size());
            state.counters["warm_up_s"] = warmUp;
            state.counters["draws"] = double(run->DrawsInFrame());
            state.counters["awake_objects"] = double(AwakeObjects(*run));
            state.counters["monsters"] = Present(*run, kFirstMonster, kMonsters);
            state.counters["bolts"] = Present(*run, kFirstBolt, kBolts);
            state.counters["burning"] = Present(*run, kFirstBurning, kBurning);
            state.counters["ground_items"] = Present(*run, kFirstGroundItem, kGroundItems);
            UI::Controls::InGame::InGameUI* ui = run->InGame().GetInGameUI();
            state.counters["chat_open"] = ui != nullptr && ui->GetChatWindow() != nullptr && ui->GetChatWindow()->IsInputOpen() ? 1 : 0;
            state.counters["labels_shown"] = ui != nullptr && ui->GetWorldLabels() != nullptr && ui->GetWorldLabels()->IsHighlighted() ? 1 : 0;
        }
        fight.reset();
        run.reset();
        UI::Controls::Standard::SetClickSoundPlayer(previous);
    }
}

BENCHMARK(BusyFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(Bench::Iterations(500));

BENCHMARK_MAIN();
