// The in-game state and its client world driven by an instance server that sends arbitrary bytes
// once the player stands in the world. Before the input, the target enters the generated sample
// area on the loopback test peer with a local player that acts (Actor, Life, Player); then the
// peer enciphers the input and the application's frames run (session update, ground point, camera,
// effects, reveal, UI, hover) with the left button held, so that the player keeps sending
// requests. Whatever the server sends, the state either stays in the world or falls back to the
// pre-game state with the reason queued; nothing escapes the frame. Input: byte 0 is the size of
// each delivery (0: all in one send), the rest is what the server sends.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "area_run_support.h"
#include "platform/input/input_queue.h"
#include "client_world/client_world.h"
#include "ui/controls/ui_root.h"
#include "ui/ingame/in_game_ui.h"
#include "utility/log.h"

namespace
{
    struct NullLog : Utility::Log
    {
        void Write(std::uint32_t, std::int64_t, std::uint32_t, Utility::LogLevel, const std::string&, std::uint32_t, const std::wstring&) override {}
    };

    StatesTest::AreaData& TheData()
    {
        static StatesTest::AreaData* data = new StatesTest::AreaData();
        return *data;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static NullLog log;
    Utility::CurrentLog = &log;
    StatesTest::AreaData& stage = TheData();
    if (size == 0)
        return 0;
    const std::size_t chunk = data[0];
    const std::vector<std::uint8_t> bytes(data + 1, data + size);

    StatesTest::AreaRun run(stage, [](StatesTest::TestStack& stack, std::function<std::uint64_t()> clock) {
        return std::make_shared<States::InGameState>(nullptr, stack, std::move(clock));
    });
    try
    {
        run.Enter();
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "in_game_session_fuzz: no entry: %s\n", error.what());
        std::abort();
    }
    States::InGameState& game = *run.game;
    // The left button held on the world: each time the actor is ready a request goes out.
    Platform::KeyboardState::Keys keys{};
    keys[0x01] = 0x80;
    Platform::GetKeyboardState().Set(keys);
    UI::Controls::MouseEventArgs press;
    press.button = static_cast<decltype(press.button)>(1);
    game.OnWorldMouseDown(nullptr, &press);

    for (std::size_t at = 0; at < bytes.size();)
    {
        const std::size_t n = chunk == 0 ? bytes.size() - at : std::min(chunk, bytes.size() - at);
        run.server.Send(std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + n)));
        at += n;
    }
    run.server.CloseClient();
    // Until the closed connection sends the state back to the pre-game state, at most two seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (run.stack.GetTopState() == run.game && std::chrono::steady_clock::now() < deadline)
    {
        if (game.GetInGameUI() != nullptr)
            game.GetUIRoot().hovered = &game.GetInGameUI()->GetWorldFrame();
        run.Frame();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    if (run.stack.GetTopState() == run.game)
    {
        std::fprintf(stderr, "in_game_session_fuzz: the closed connection did not end the area\n");
        std::abort();
    }
    return 0;
}
