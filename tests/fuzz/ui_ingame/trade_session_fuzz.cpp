// The trade window, the sell panel and the waiting-for-trade box bound to a real instance session
// whose server sends arbitrary bytes: trade records (76) and ends (77), the offer inventories (83)
// and their items (82), and whatever else the session dispatches. The windows are shown and bound
// as the in-game UI binds them, and the box is shown for a request of the local player's own as the
// in-game UI shows it. Every frame the session is updated and the windows are updated and drawn on
// the null device while, in turn, the pointer passes over the other offer, Accept and Cancel are
// pressed on each panel, a tab is chosen, the close buttons are pressed and Escape hides a window
// (shown again the next frame). Input: byte 0 is the size of each delivery (0: all in one send),
// the rest is what the server sends.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "../support/instance_fuzz_session.h"
#include "../support/null_device_ui.h"
#include "in_game_stage.h"
#include "font_fixture.h"
#include "item_test_support.h"
#include "pack/pack_builder.h"
#include "platform/device/null_device.h"
#include "platform/input/window_messages.h"
#include "session_test_data.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/tab_container.h"
#include "ui/controls/style_variables.h"
#include "ui/controls/ui_root.h"
#include "ui/ingame/items/item_container_grids.h"
#include "ui/ingame/world/sell_panel.h"
#include "ui/ingame/world/trade_window.h"
#include "ui/ingame/dialogs/waiting_for_trade_window.h"

namespace
{
    namespace InGame = UI::Controls::InGame;

    // The item types the offers' records name, the session's tables, the fonts and the UI renderer
    // on the null device: made once, as nothing the input does changes them.
    Data::Testing::DataFiles TradeFiles()
    {
        return FuzzSupport::WithEmptyNamedColours(SessionTest::SessionDataFiles(ItemsTest::ItemDataFiles()));
    }

    struct TradeStage
    {
        ItemsTest::ItemWorld items{TradeFiles()};
        Platform::NullDevice device{{1920, 1080, Platform::PixelFormat::X8R8G8B8, true}};

        TradeStage()
        {
            FuzzSupport::StartInGameUiOnNullDevice(device);
            UI::Controls::AddStyleNumber(L"$buttonHeight", 40.0f);
        }
    };

    TradeStage& TheTradeStage()
    {
        static TradeStage* stage = new TradeStage();
        return *stage;
    }

    struct Windows
    {
        InGame::TradeWindow* trade;
        InGame::SellPanel* sell;
        InGame::WaitingForTradeWindow* waiting;
    };

    void Click(UI::Controls::Element* button)
    {
        if (auto* base = dynamic_cast<UI::Controls::Standard::ButtonBase*>(button))
            base->Click.Raise(base);
    }

    void Escape(UI::Controls::Element& window)
    {
        UI::Controls::KeyEventArgs args;
        args.key = 27;
        window.OnKeyDown(args);
    }

    // What a player does with the windows, one gesture a frame in turn.
    void Gesture(UI::Controls::UIRoot& root, const Windows& w, std::uint32_t frame)
    {
        auto& tabs = w.trade->GetTabs();
        InGame::TradePanel* panel = nullptr;
        if (tabs.selectedIndex >= 0 && static_cast<std::size_t>(tabs.selectedIndex) < tabs.tabs.size())
            for (UI::Controls::Element* child : tabs.tabs[static_cast<std::size_t>(tabs.selectedIndex)].page->children.Items())
                if (auto* found = dynamic_cast<InGame::TradePanel*>(child))
                    panel = found;
        auto move = [&root](float x, float y) {
            root.HandleWindowMessage(nullptr, Platform::Message::kMouseMove, 0, Platform::MakePointParam(static_cast<int>(x), static_cast<int>(y)));
        };
        switch (frame % 10)
        {
        case 0:
        case 1:
        case 2:
            // Over the other offer, a cell at a time.
            if (panel != nullptr)
            {
                const UI::FloatRect r = panel->GetOtherGrid().GetScreenRect();
                move(r.left + 39.0f + 78.0f * static_cast<float>(frame / 10 % 12), r.top + 39.0f + 78.0f * static_cast<float>(frame % 3));
            }
            break;
        case 3:
            if (panel != nullptr)
                Click(&panel->GetAcceptButton());
            break;
        case 4:
            if (InGame::TradePanel* sold = w.sell->GetTradePanel())
                Click(&sold->GetAcceptButton());
            break;
        case 5:
            if (tabs.GetTabCount() > 0)
                tabs.SelectTab(static_cast<std::int32_t>(frame / 10 % tabs.GetTabCount()));
            break;
        case 6:
            if (frame % 40 == 6)
                Click(w.trade->GetCloseButton());
            else if (panel != nullptr && frame % 40 == 16)
                Click(&panel->GetCancelButton());
            break;
        case 7:
            if (frame % 30 == 7)
                Click(w.sell->GetCloseButton());
            break;
        case 8:
            Escape(frame % 20 == 8 ? static_cast<UI::Controls::Element&>(*w.trade) : static_cast<UI::Controls::Element&>(*w.waiting));
            break;
        default:
            w.trade->SetVisible(true);
            w.sell->SetVisible(true);
            break;
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static FuzzSupport::NullLog log;
    Utility::CurrentLog = &log;
    TradeStage& stage = TheTradeStage();
    if (size == 0)
        return 0;
    const std::size_t chunk = data[0];
    const std::vector<std::uint8_t> bytes(data + 1, data + size);

    Client::ClientWorld world;
    FuzzSupport::InstanceFuzzSession feed(world, "trade_session");
    UI::Controls::UIRoot root;
    Windows w{new InGame::TradeWindow(), new InGame::SellPanel(), new InGame::WaitingForTradeWindow()};
    for (UI::Controls::Element* window : {static_cast<UI::Controls::Element*>(w.trade), static_cast<UI::Controls::Element*>(w.sell),
                                          static_cast<UI::Controls::Element*>(w.waiting)})
        root.GetRootControl().children.Append(window);
    w.sell->SetPosition(1000.0f, 0.0f);
    w.trade->SetVisible(true);
    w.sell->SetVisible(true);
    w.trade->SetSession(&feed.session);
    w.sell->SetSession(&feed.session);
    Sessions::InstanceSession* session = &feed.session;
    // As the in-game UI does: the box for a request of our own, which withdraws it as it goes.
    auto showBox = [&w, session](const Sessions::Server::TradeState& state) {
        const auto record = InGame::TradeRequestInfo::From(state);
        if (record.tradeId == 0)
            return;
        w.waiting->ClearCallback();
        w.waiting->SetVisible(false);
        if (record.Has(InGame::TradeRequestInfo::kLocalAgreed) && !record.Has(InGame::TradeRequestInfo::kOtherAgreed))
            w.waiting->Show(L"Waiting for player to accept trade request...", L"Cancel",
                            [session, id = record.tradeId] { session->SendCancelTrade(id); });
    };
    struct BoxHandler
    {
        decltype(showBox)* show;
        void On(const Sessions::Server::TradeState& state) { (*show)(state); }
    } handler{&showBox};
    session->TradeState.Subscribe(&handler, &BoxHandler::On);
    feed.SendAndClose(bytes, chunk);
    std::uint32_t frame = 0;
    const auto frameOnce = [&] {
        Gesture(root, w, frame++);
        FuzzSupport::UpdateAndDraw(root, stage.device, 16);
    };
    FuzzSupport::DriveUntilClosed(feed, frameOnce);
    for (int more = 0; more < 12; ++more)
        frameOnce();
    session->TradeState.Unsubscribe(&handler, &BoxHandler::On);
    w.waiting->ClearCallback();
    w.trade->SetSession(nullptr);
    w.sell->SetSession(nullptr);
    return 0;
}
