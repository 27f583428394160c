// An item record of arbitrary bytes, sent by the server as the item it puts on the player's
// cursor: message 82 into the cursor inventory, through a real instance session. Before the input
// the target connects to the loopback peer, has the server add the cursor inventory (83) and binds
// the cursor item frame as the in-game UI binds it. Whatever item the session reads is then shown
// as a player would see it: its icon on the pointer (with its sockets), a preview of it and its
// full tooltip (player-evaluated, with the cost list), each updated and drawn on the null device
// every frame while the pointer moves. When the held item changes or goes, the preview and tooltip
// go with it and are made again for the new one. Input: the item record, after which the server
// sends nothing more and closes the connection (bytes the record does not use are read as further
// server messages).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../support/instance_fuzz_session.h"
#include "../support/null_device_ui.h"
#include "in_game_stage.h"
#include "../../renderer/dds_writer.h"
#include "data/monster_type_tables.h"
#include "font_fixture.h"
#include "items/inventory_set.h"
#include "item_test_support.h"
#include "network/packet.h"
#include "platform/device/null_device.h"
#include "platform/input/window_messages.h"
#include "resource/exception.h"
#include "resource/manager.h"
#include "session_test_data.h"
#include "tests/fixtures/data/table_writer.h"
#include "tile_map/terrain_generation_error.h"
#include "ui/controls/style_variables.h"
#include "ui/controls/ui_root.h"
#include "ui/ingame/items/cursor_item_frame.h"
#include "ui/ingame/items/item_icon.h"
#include "ui/ingame/items/item_preview.h"
#include "ui/ingame/items/item_tooltip.h"
#include "ui/renderer_2d.h"

namespace
{
    namespace InGame = UI::Controls::InGame;
    namespace ItemControls = UI::Controls::ItemControls;

    constexpr std::uint32_t kCursorInventory = 12;
    constexpr std::uint8_t kCursorType = 11;

    // The item fixture's visual identities with pictures: identity 1 names none, 2 a flask strip
    // (front, back and content side by side), 3 and 4 a plain square, so that records choosing any
    // of them draw art; and gems of a colour.
    Data::Testing::DataFiles CursorFiles()
    {
        Data::Testing::DataFiles files = FuzzSupport::WithEmptyNamedColours(SessionTest::SessionDataFiles(ItemsTest::ItemDataFiles()));
        const auto picture = [](std::uint32_t width, std::uint32_t height) {
            std::vector<std::uint8_t> out = DdsWriter::Header(Platform::PixelFormat::A8R8G8B8, width, height, 1);
            out.resize(out.size() + std::size_t(width) * height * 4, 0xC0);
            return out;
        };
        files[L"Art/fuzz_flask.dds"] = picture(120, 80);
        files[L"Art/fuzz_square.dds"] = picture(32, 32);
        Data::Testing::TableWriter looks(Data::ItemVisualIdentity_Row::kLayout);
        const wchar_t* textures[] = {nullptr, L"Art/fuzz_flask.dds", L"Art/fuzz_square.dds", L"Art/fuzz_square.dds"};
        for (unsigned i = 1; i <= 4; ++i)
        {
            const std::wstring look = L"Look" + std::to_wstring(i);
            auto row = looks.AddRow().Set(L"Id", Data::Testing::FieldValue{look}).Set(L"AnimatedObject", Data::Testing::FieldValue{L"Art/Items/" + look + L".ao"})
                           .Set(L"Number", i);
            if (textures[i - 1] == nullptr)
                continue;
            const std::wstring details = L"Art/2DItems/" + look + L".txt";
            row.Set(L"ImageDetails", Data::Testing::FieldValue{details});
            files[details] = Fixtures::Utf16Text(L"version 1\nimage \"" + std::wstring(textures[i - 1]) + L"\" 0\n");
        }
        files[looks.Layout().Path()] = looks.Write();
        // Coloured gems: a socketed gem shows its picture, chosen by whether it is a support.
        Data::Testing::TableWriter effects(Data::GrantedEffects_Row::kLayout);
        effects.AddRow().Set(L"Id", L"Fireball").Set(L"Colour", 1);
        effects.AddRow().Set(L"Id", L"Cleave").Set(L"LowAttributeFactor", true).Set(L"Colour", 2);
        files[effects.Layout().Path()] = effects.Write();
        return files;
    }

    // The item types, the session's tables, the fonts, the styles the item controls read and the
    // UI renderer on the null device: made once, as nothing the input does changes them.
    struct CursorStage
    {
        ItemsTest::ItemWorld items{CursorFiles()};
        Platform::NullDevice device{{1920, 1080, Platform::PixelFormat::X8R8G8B8, true}};

        CursorStage()
        {
            FuzzSupport::StartInGameUiOnNullDevice(device);
            UI::Controls::AddStyleNumber(L"$globalFontSizeMediumLarge", 20.0f);
            // The flask strip's frames: 40 wide, 80 high, the liquid rows 30 to 69.
            UI::Controls::AddStyleNumber(L"$flask_width", 40.0f);
            UI::Controls::AddStyleNumber(L"$flask_bottom", 80.0f);
            UI::Controls::AddStyleNumber(L"$flask_content_bottom_buffer", 10.0f);
            UI::Controls::AddStyleNumber(L"$flask_content_height", 40.0f);
        }
    };

    CursorStage& TheCursorStage()
    {
        static CursorStage* stage = new CursorStage();
        return *stage;
    }

    // The preview and the tooltip of the held item, remade when the held item changes.
    struct Shown
    {
        UI::Controls::UIRoot& root;
        Sessions::InstanceSession& session;
        const Items::Item* item = nullptr;
        ItemControls::ItemPreview* preview = nullptr;
        ItemControls::ItemTooltip* tooltip = nullptr;

        void Drop()
        {
            for (UI::Controls::Element* control : {static_cast<UI::Controls::Element*>(preview), static_cast<UI::Controls::Element*>(tooltip)})
                if (control != nullptr)
                {
                    root.GetRootControl().children.Remove(control);
                    delete control;
                }
            preview = nullptr;
            tooltip = nullptr;
            item = nullptr;
        }
        void Follow(const InGame::CursorItemFrame& cursor)
        {
            const Items::Item* held = cursor.GetItem();
            if (held == item)
                return;
            Drop();
            if (held == nullptr)
                return;
            item = held;
            // Created hidden, as world labels make them, then shown: the tooltip builds on show.
            preview = ItemControls::CreateItemPreview(&session, *held, true, false);
            preview->ownedByParent = false;
            preview->SetVisible(false);
            root.GetRootControl().children.Append(preview);
            preview->SetPosition(20.0f, 20.0f);
            preview->SetVisible(true);
            tooltip = new ItemControls::ItemTooltip(&session, *held, nullptr, ItemControls::ItemTooltip::kPlayerEvaluated | ItemControls::ItemTooltip::kShowCost);
            tooltip->ownedByParent = false;
            root.GetRootControl().children.Append(tooltip);
            tooltip->SetPosition(900.0f, 20.0f);
            tooltip->Refresh(false);
        }
    };

    // The failures an item record can cause that its reader reports by design; the client ends
    // the connection with them as with any broken message.
    bool IsDocumentedItemFailure(const std::runtime_error& error)
    {
        static const std::set<std::string> texts = {"Deserialised a mod that we don't recognise", "Attempt to set visual identity to NULL",
                                                    "Unable to deserialise ItemisedVisualEffect on item", "Unable to find armour row for item",
                                                    "It isn't possible to add more than 4 effects to an items effect stack."};
        return texts.contains(error.what());
    }

    std::vector<std::uint8_t> CursorInventoryAdded()
    {
        // Set 0, the cursor's id, type and slot, 2 x 4 cells, one position, not equipment, no items.
        return Peers::InstanceWriter(83).U8(0).U32(kCursorInventory).U8(kCursorType).U8(kCursorInventory).U8(2).U8(4).U8(1).U8(0).U8(0).U32(0).U8(0).U8(0)
            .bytes;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static FuzzSupport::NullLog log;
    Utility::CurrentLog = &log;
    CursorStage& stage = TheCursorStage();
    if (size > 60000)
        return 0;

    Client::ClientWorld world;
    FuzzSupport::InstanceFuzzSession feed(world, "item_cursor");
    UI::Controls::UIRoot root;
    InGame::CursorItemFrame cursor;
    cursor.ownedByParent = false;
    root.GetRootControl().children.Append(&cursor);
    Shown shown{root, feed.session};
    std::uint32_t frame = 0;
    const auto frameOnce = [&] {
        // The pointer wanders, and the held item's sockets show now and then.
        const int x = 100 + int(frame * 37 % 1700), y = 100 + int(frame * 53 % 900);
        root.HandleWindowMessage(nullptr, Platform::Message::kMouseMove, 0, Platform::MakePointParam(x, y));
        if (cursor.GetIcon() != nullptr)
            cursor.GetIcon()->ShowSockets(frame % 4 != 3, std::int32_t(frame % 5) + 1);
        ++frame;
        shown.Follow(cursor);
        FuzzSupport::UpdateAndDraw(root, stage.device, 16);
    };
    // The cursor inventory first: the frame listens to the inventories there are when bound.
    feed.server.Send(CursorInventoryAdded());
    bool bound = false;
    FuzzSupport::DriveUntilClosed(
        feed,
        [&] {
            if (bound)
                frameOnce();
            else if (feed.session.GetOwnInventories().GetInventoryInSlot(Items::InventorySet::CursorSlot))
            {
                bound = true;
                cursor.SetSession(&feed.session);
                Peers::InstanceWriter change(82);
                change.U8(0).U32(kCursorInventory).U32(1).U32(0).U32(1).U32(1).U8(0).U8(0).Raw(std::vector<std::uint8_t>(data, data + size));
                feed.SendAndClose(change.bytes, 0);
            }
        },
        IsDocumentedItemFailure);
    // A few frames more, whatever the session did: the item stays held and drawn.
    for (int more = 0; more < 8; ++more)
        frameOnce();
    shown.Drop();
    cursor.SetSession(nullptr);
    root.GetRootControl().children.Remove(&cursor);
    return 0;
}
