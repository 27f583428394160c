// The chat in the in-game frame: update and draw through the UI root on the null device, the
// in-game UI built from the sample layout and bound through the loopback instance peer's session,
// its chat window closed and holding 500 lines of every channel that the session delivered, 50 of
// them with an item link, the newest 20 halfway through their fade; against the same frame with
// the chat window hidden, in the same run. The tick clock is held while frames are measured, so
// that every frame is the same steady frame (the 20 lines stay mid-fade, the older ones faded).
// Steady frames are counted for heap allocations; a third run delivers a line every frame and
// counts those frames' allocations.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "frame_bench_support.h"
#include "in_game_ui_fixture.h"
#include "items/item.h"
#include "items/item_entry_list.h"
#include "ui/ingame/chat/chat_window.h"

namespace
{
    namespace InGame = UI::Controls::InGame;

    struct ChatWorld : FrameBench::LoadedPlayer<InGameUiTesting::InGameUiTest>
    {
        std::shared_ptr<Items::Item> flask;
        int sent = 0;

        ChatWorld()
        {
            RegisterFlaskType();
            EnterWorld();
            ui_ = Make();
            ui_->SetSession(session.get(), &world, nullptr);
            flask = std::make_shared<Items::Item>(Items::GetItemType(L"Metadata/Items/Flasks/Life1"));
            // 480 lines long faded, then 20 that are halfway through their fade when measured.
            for (int i = 0; i < 480; ++i)
                Say();
            ticks += 2000;
            for (int i = 0; i < 20; ++i)
                Say();
            ticks += 13750;
            if (Chat().GetOutput().GetLines().size() != 500)
                throw std::runtime_error("the chat does not hold 500 lines");
            for (int frame = 0; frame < 30; ++frame)
                Frame();
        }
        ~ChatWorld() override
        {
            ui_->SetSession(nullptr, nullptr, nullptr);
            ui_.reset();
        }
        InGame::ChatWindow& Chat() { return *ui_->GetChatWindow(); }
        // The next line of the six senders in turn (Local, Global, Party, Whisper, Server, Trade);
        // every tenth links the flask at its placeholder.
        void Say()
        {
            static const wchar_t* const senders[] = {L"Ann", L"#Bo", L"%Cy", L"@Dee", L"*", L"$Eve"};
            const int n = sent++;
            Items::ItemEntryList links;
            std::wstring text = L"line " + std::to_wstring(n) + L" of the harbour's chatter";
            if (n % 10 == 0)
            {
                links.entries.push_back({std::uint32_t(text.size() + 1), flask});
                text += L" _ for sale";
            }
            session->ChatReceived.Raise(senders[n % 6], text, links, 0);
        }
    };

    void Measure(benchmark::State& state, ChatWorld& world, bool lineArrives)
    {
        FrameBench::MeasureSteps(state, world, [&] {
            if (lineArrives)
                world.Say();
            world.Frame();
        });
    }

    // The baseline: the same frame with the chat window hidden.
    void BM_InGameFrameChatHidden(benchmark::State& state)
    {
        ChatWorld world;
        world.Chat().SetVisible(false);
        world.Frame();
        Measure(state, world, false);
    }
    BENCHMARK(BM_InGameFrameChatHidden);

    // The chat closed over its 500 lines.
    void BM_InGameFrameChatClosed(benchmark::State& state)
    {
        ChatWorld world;
        Measure(state, world, false);
    }
    BENCHMARK(BM_InGameFrameChatClosed);

    // A line arriving every frame.
    void BM_InGameFrameChatLineArriving(benchmark::State& state)
    {
        ChatWorld world;
        Measure(state, world, true);
    }
    BENCHMARK(BM_InGameFrameChatLineArriving);
}

BENCHMARK_MAIN();
