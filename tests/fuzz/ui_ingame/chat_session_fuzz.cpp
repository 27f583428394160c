// The chat window bound to a real instance session whose server sends arbitrary bytes: chat
// messages (5) with their item links and flags, the player records (61) that whisper partners and
// known names are looked up in, and whatever else the session dispatches. Before the input the
// target connects to the loopback peer and binds the window as the in-game UI binds it; every
// frame the session is updated and the window is updated and drawn on the null device, while in
// turn it is scrolled up (lines pile up past the trimming), scrolled back, opened, hovered, filtered
// and closed, so that arriving lines are laid out, trimmed, hidden and faded as a player would see
// them. Input: byte 0 is the size of each delivery (0: all in one send), the rest is what the server
// sends.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "../support/instance_fuzz_session.h"
#include "../support/null_device_ui.h"
#include "in_game_stage.h"
#include "font_fixture.h"
#include "item_test_support.h"
#include "network/packet.h"
#include "platform/device/null_device.h"
#include "platform/input/window_messages.h"
#include "resource/exception.h"
#include "resource/manager.h"
#include "session_test_data.h"
#include "tile_map/terrain_generation_error.h"
#include "ui/controls/style_variables.h"
#include "ui/controls/ui_root.h"
#include "ui/ingame/chat/chat_window.h"
#include "ui/ingame/common/hud_services.h"
#include "ui/ingame/common/in_game_settings.h"
#include "ui/renderer_2d.h"

namespace
{
    namespace InGame = UI::Controls::InGame;

    std::uint32_t g_ticks = 1000;

    // The item types the links name, the session's tables, the fonts and the UI renderer on the
    // null device: made once, as nothing the input does changes them.
    struct ChatStage
    {
        ItemsTest::ItemWorld items{SessionTest::SessionDataFiles(ItemsTest::ItemDataFiles())};
        Platform::NullDevice device{{1920, 1080, Platform::PixelFormat::X8R8G8B8, true}};

        ChatStage()
        {
            FuzzSupport::StartInGameUiOnNullDevice(device);
            // The chat's fades read the tick clock, which the frames move on.
            InGame::SetTickClock([] { return g_ticks; });
        }
    };

    ChatStage& TheChatStage()
    {
        static ChatStage* stage = new ChatStage();
        return *stage;
    }

    // What a player does with the chat, one gesture a frame in turn.
    void Gesture(UI::Controls::UIRoot& root, InGame::ChatWindow& chat, std::uint32_t frame)
    {
        const UI::FloatRect bar = chat.GetOutput().GetScreenRect();
        const int x = int(bar.left + bar.Width() / 2.0f), y = int(bar.top + bar.Height() / 2.0f);
        auto send = [&root](std::uint32_t message, Platform::WParam w, int px, int py) {
            root.HandleWindowMessage(nullptr, message, w, Platform::MakePointParam(px, py));
        };
        switch (frame % 8)
        {
        // Up the output: trimming stops while the player reads old lines.
        case 0: send(Platform::Message::kMouseWheel, Platform::WParam(std::uint16_t(std::int16_t(360))) << 16, x, y); break;
        case 1:
            if (chat.GetOutput().verticalBar != nullptr)
                chat.GetOutput().verticalBar->ScrollBy(-3);
            break;
        case 2: chat.ActivateInput(); break;
        case 3: chat.SetChannelShown(int(frame / 8 % 6), frame / 8 % 2 == 0); break;
        case 4: chat.CloseInput(); break;
        case 5: send(Platform::Message::kMouseMove, 0, int(bar.right) - 2, y); break;
        case 6: send(Platform::Message::kMouseMove, 0, 1, 1); break;
        // Back down, now and then: trimming resumes.
        default:
            if (frame % 64 == 7 && chat.GetOutput().verticalBar != nullptr)
                chat.GetOutput().verticalBar->ScrollIntoView(chat.GetOutput().CountTextLines());
            break;
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static FuzzSupport::NullLog log;
    Utility::CurrentLog = &log;
    ChatStage& stage = TheChatStage();
    if (size == 0)
        return 0;
    const std::size_t chunk = data[0];
    const std::vector<std::uint8_t> bytes(data + 1, data + size);

    Client::ClientWorld world;
    FuzzSupport::InstanceFuzzSession feed(world, "chat_session");
    InGame::InGameSettingsStore settings{{}};
    UI::Controls::UIRoot root;
    auto* chat = new InGame::ChatWindow(settings);
    root.GetRootControl().children.Append(chat);
    chat->SetSizeXY(1040.0f, 640.0f);
    chat->SetPosition(10.0f, 300.0f);
    chat->SetSession(&feed.session);
    feed.SendAndClose(bytes, chunk);
    std::uint32_t frame = 0;
    const auto frameOnce = [&] {
        Gesture(root, *chat, frame++);
        g_ticks += 250;
        FuzzSupport::UpdateAndDraw(root, stage.device, 16);
    };
    FuzzSupport::DriveUntilClosed(feed, frameOnce);
    // A few frames more, whatever the session did: what arrived is laid out and faded.
    for (int more = 0; more < 16; ++more)
        frameOnce();
    chat->SetSession(nullptr);
    return 0;
}
