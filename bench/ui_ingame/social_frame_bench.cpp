// The social panel in the in-game frame: update and draw through the UI root on the null device, the
// in-game UI built from the sample layout and bound through the loopback instance peer's session,
// which delivered 200 friends (100 online with a status, 100 offline). Measured: the frame with the
// panel open on the friends page and 8 text boxes rising at the right edge, against the same frame
// with the panel hidden and no boxes, in the same run; and the frame that opens the panel. The UI
// clock is held while frames are measured, so the boxes never expire; when they have risen onto
// the edge they are put back 600 units lower, so every measured frame moves them. Allocations are
// counted per frame.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "frame_bench_support.h"
#include "in_game_ui_fixture.h"
#include "instance_server.h"
#include "ui/controls/ui_root.h"
#include "ui/ingame/social/friends_list.h"
#include "ui/ingame/social/notification_list.h"
#include "ui/ingame/social/social_category.h"
#include "ui/ingame/social/social_panel.h"
#include "ui/controls/layout/layout_frame.h"

namespace
{
    namespace InGame = UI::Controls::InGame;
    using Peers::InstanceWriter;

    struct SocialWorld : FrameBench::LoadedPlayer<InGameUiTesting::InGameUiTest>
    {
        SocialWorld()
        {
            EnterWorld();
            ui_ = Make();
            ui_->SetSession(session.get(), &world, nullptr);
            // One delivery: 200 records, each followed by its friend entry.
            std::vector<std::uint8_t> bytes;
            const auto add = [&bytes](const std::vector<std::uint8_t>& message) { bytes.insert(bytes.end(), message.begin(), message.end()); };
            for (int i = 0; i < 200; ++i)
            {
                const std::wstring account = L"friend" + std::to_wstring(i);
                InstanceWriter record(61);
                record.String(account).String(L"Out on the reefs until the tide turns, then mapping the coast " + std::to_wstring(i));
                if (i < 100)
                    record.U8(1).String(L"Sailor" + std::to_wstring(i)).U32(std::uint32_t(10 + i % 60)).U8(std::uint8_t(i % 7)).U32(0).U8(0);
                else
                    record.U8(0);
                add(record);
                add(InstanceWriter(88).Raw(std::vector<std::uint8_t>{1, 0, 0, 0}).String(account));
            }
            Deliver(bytes);
            for (int frame = 0; frame < 5; ++frame)
                Frame();
            const InGame::FriendsList& friends = *Panel().GetFriendsList();
            if (friends.GetOnline().GetContent().children.Size() != 100 || friends.GetOffline().GetContent().children.Size() != 100)
                throw std::runtime_error("the friends page does not hold 100 online and 100 offline rows");
        }
        ~SocialWorld() override
        {
            ui_->SetSession(nullptr, nullptr, nullptr);
            ui_.reset();
        }
        InGame::SocialPanel& Panel() { return *ui_->GetSocialPanel(); }
        InGame::NotificationList& Boxes() { return *ui_->GetNotificationList(); }

        void OpenWithBoxes()
        {
            ui_->ShowPanel(&Panel(), false);
            for (int i = 0; i < 8; ++i)
                Boxes().AddText(L"Notice " + std::to_wstring(i) + L": a friend has come online in the harbour");
            for (int frame = 0; frame < 30; ++frame)
                HeldFrame();
            if (!Panel().IsVisible() || Boxes().GetEntries().size() != 8)
                throw std::runtime_error("the panel is not open over 8 boxes");
        }
        // A frame of the held clock: the update's 16 ms move the boxes, the expiry never comes.
        void HeldFrame()
        {
            const float held = ui->totalTime;
            KeepRising();
            Frame();
            ui->totalTime = held;
        }
        // Boxes that have come to rest go back 600 units down, to rise again.
        void KeepRising()
        {
            const auto& entries = Boxes().GetEntries();
            if (entries.empty())
                return;
            const InGame::Notification& newest = *entries.back().notification;
            if (newest.GetPosition().y + newest.GetHeight() > Boxes().GetHeight() + 0.5f)
                return;
            for (const InGame::NotificationList::Entry& entry : entries)
                entry.notification->SetY(entry.notification->GetPosition().y + 600.0f);
        }
    };

    // The baseline: the same world and frame with the panel hidden and no boxes.
    void BM_InGameFrameSocialHidden(benchmark::State& state)
    {
        SocialWorld world;
        for (int frame = 0; frame < 30; ++frame)
            world.HeldFrame();
        FrameBench::MeasureSteps(state, world, [&] { world.HeldFrame(); });
    }
    BENCHMARK(BM_InGameFrameSocialHidden);

    // The panel open on 200 friends, 8 boxes rising beside it.
    void BM_InGameFrameSocialOpenWithBoxes(benchmark::State& state)
    {
        SocialWorld world;
        world.OpenWithBoxes();
        FrameBench::MeasureSteps(state, world, [&] { world.HeldFrame(); });
    }
    BENCHMARK(BM_InGameFrameSocialOpenWithBoxes);

    // The frame that opens the panel on the friends page (closing it again is not timed).
    void BM_InGameFrameOpeningSocialPanel(benchmark::State& state)
    {
        SocialWorld world;
        std::uint64_t allocations = 0, frames = 0;
        for (auto _ : state)
        {
            state.PauseTiming();
            world.ui_->HidePanel(&world.Panel(), false);
            world.HeldFrame();
            state.ResumeTiming();
            const std::uint64_t before = Bench::Allocations();
            world.ui_->ShowPanel(&world.Panel(), false);
            world.HeldFrame();
            allocations += Bench::Allocations() - before;
            ++frames;
        }
        state.counters["allocations_per_frame"] = frames == 0 ? 0.0 : double(allocations) / double(frames);
    }
    BENCHMARK(BM_InGameFrameOpeningSocialPanel);
}

BENCHMARK_MAIN();
