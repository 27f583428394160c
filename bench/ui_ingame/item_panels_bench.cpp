// The item panels open in town: the in-game UI built from the sample layout and art, bound to the
// loopback instance peer's session, the inventory panel full (60 items in the 12 x 5 backpack, an
// item in every equipment slot of both weapon sets, five flasks) beside the stash, opened by the
// server, showing a tab of 144 items (12 x 12), and a 2 x 3 body armour held by the server over
// the middle of the backpack.
//
// Frame: one in-game frame (update and draw on the null device) with both panels shown, against
// the same frame of the same UI with both hidden (the armour still held, the mouse where it was).
// Steady frames are counted for heap allocations.
//
// Opening: the frame that shows both panels after the session was bound again (the grids made
// anew, their icons queued while hidden), so that it makes every icon of both panels.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "frame_bench_support.h"
#include "in_game_ui_fixture.h"
#include "items/inventory_type.h"
#include "platform/input/window_messages.h"
#include "ui/ingame/common/in_game_settings.h"
#include "ui/ingame/items/cursor_item_frame.h"
#include "ui/ingame/items/inventory_grid.h"
#include "ui/ingame/items/inventory_panel.h"
#include "ui/ingame/items/item_container_grids.h"
#include "ui/ingame/items/item_icon.h"
#include "ui/ingame/items/stash_panel.h"

namespace
{
    namespace InGame = UI::Controls::InGame;
    namespace ItemControls = UI::Controls::ItemControls;
    using Type = Items::InventoryType;

    // Inventory ids: 100 + the slot the inventory fills; the stash tab's contents apart.
    constexpr std::uint32_t kSlotBase = 100, kStashTabId = 200;
    constexpr std::uint32_t kHeldKey = 9000;

    struct PanelWorld : InGameUiTesting::WithSampleGame<FrameBench::LoadedPlayer<HudTest::SampleItemHudFixture>>
    {
        PanelWorld()
        {
            InGameUiTesting::BindDefaultKeys(settings);
            Game::GameObject& player = AddLocalPlayer();
            world.SetTown(true);

            struct Slot
            {
                Type type;
                std::uint8_t slot, width, height;
            };
            const Slot slots[] = {{Type::MainInventory, 0, 12, 5}, {Type::BodyArmour, 1, 2, 3}, {Type::Weapon, 2, 2, 4}, {Type::OffHand, 3, 2, 4},
                                  {Type::Helm, 4, 2, 2},           {Type::Amulet, 5, 1, 1},     {Type::Ring, 6, 1, 1},   {Type::Ring, 7, 1, 1},
                                  {Type::Gloves, 8, 2, 2},         {Type::Boots, 9, 2, 2},      {Type::Belt, 10, 2, 1},  {Type::Flask, 11, 5, 1},
                                  {Type::Cursor, 12, 2, 4},        {Type::Weapon, 14, 2, 4},    {Type::OffHand, 15, 2, 4}};
            for (const Slot& s : slots)
            {
                const bool equipment = s.slot != 0 && s.slot != 11 && s.slot != 12;
                Inventory(kSlotBase + s.slot, s.type, s.slot, s.width, s.height, equipment);
            }
            Inventory(kStashTabId, Type::MainInventory, 13, 12, 12, false);
            OpenGame();

            const std::vector<std::uint8_t> ring = ItemsTest::WriteItem(*ReadWithArt(ItemsTest::kRing, HudTest::kRedItemArt));
            const std::vector<std::uint8_t> sword = ItemsTest::WriteItem(*ReadWithArt(ItemsTest::kSword, HudTest::kRedItemArt));
            const std::vector<std::uint8_t> flask = ItemsTest::WriteItem(*ReadWithArt(ItemsTest::kFlask, HudTest::kFlaskItemArt));
            const std::vector<std::uint8_t> body = ItemsTest::WriteItem(*items.Make(ItemsTest::kBody));
            const std::vector<std::uint8_t> buckler = ItemsTest::WriteItem(*items.Make(ItemsTest::kBuckler));
            std::uint32_t key = 1;
            for (std::uint8_t y = 0; y < 5; ++y)
                for (std::uint8_t x = 0; x < 12; ++x)
                    Add(kSlotBase, key++, ring, x, y);
            Add(kSlotBase + 1, key++, body, 0, 0);
            for (std::uint8_t slot : {2, 14})
                Add(kSlotBase + slot, key++, sword, 0, 0);
            for (std::uint8_t slot : {3, 15, 4, 8, 9})
                Add(kSlotBase + slot, key++, buckler, 0, 0);
            for (std::uint8_t slot : {5, 6, 7, 10})
                Add(kSlotBase + slot, key++, ring, 0, 0);
            for (std::uint8_t x = 0; x < 5; ++x)
                Add(kSlotBase + 11, key++, flask, x, 0);
            for (std::uint8_t y = 0; y < 12; ++y)
                for (std::uint8_t x = 0; x < 12; ++x)
                    Add(kStashTabId, key++, ring, x, y);

            // The account's one tab, its contents known; the server opens the stash.
            Deliver(Peers::InstanceWriter(12).U32(player.GetId()).U16(1).U32(kStashTabId).U32(0).String(L"Bench").U16(0).U8(0).U8(0).U8(1)
                        .String(L"").U32(0).U8(0).U8(0));
            Deliver(Peers::InstanceWriter(39).U32(1));
            // The body armour on the pointer, over the middle of the backpack.
            Add(kSlotBase + 12, kHeldKey, body, 0, 0);
            Settle();
            const UI::FloatRect backpack = Backpack().GetScreenRect();
            ui->HandleWindowMessage(nullptr, Platform::Message::kMouseMove, 0,
                                    Platform::MakePointParam(std::int32_t((backpack.left + backpack.right) * 0.5f), std::int32_t((backpack.top + backpack.bottom) * 0.5f)));
            Settle();
            ExpectShown();
        }
        // Message 83: an inventory of the own set.
        void Inventory(std::uint32_t id, Type type, std::uint8_t slot, std::uint8_t w, std::uint8_t h, bool equipment)
        {
            Deliver(Peers::InstanceWriter(83).U8(0).U32(id).U8(static_cast<std::uint8_t>(type)).U8(slot).U8(w).U8(h).U8(equipment ? 1 : 0)
                        .U8(equipment ? 1 : 0).U8(0).U32(0).U8(0).U8(0));
        }
        // Message 82: an item arrives at a cell.
        void Add(std::uint32_t inventory, std::uint32_t key, const std::vector<std::uint8_t>& item, std::uint8_t x, std::uint8_t y)
        {
            const std::uint32_t revision = session->GetOwnInventories().GetInventory(inventory)->GetRevision() + 1;
            Deliver(Peers::InstanceWriter(82).U8(0).U32(inventory).U32(revision).U32(0).U32(1).U32(key).U8(x).U8(y).Raw(item));
        }
        void Settle()
        {
            for (int frame = 0; frame < 30; ++frame)
                Frame();
        }

        InGame::InventoryPanel& Bag() { return *game->GetInventoryPanel(); }
        InGame::StashPanel& Stash() { return *game->GetStashPanel(); }
        ItemControls::InventoryGrid& Backpack() { return *Bag().GetGrid(InGame::InventoryPanel::kBackpack); }

        static std::size_t Icons(const ItemControls::InventoryGrid* grid)
        {
            std::size_t n = 0;
            if (grid != nullptr)
                for (const UI::Controls::Element* child : grid->children.Items())
                    n += child->tag == ItemControls::kItemViewTag;
            return n;
        }

        void HideBoth()
        {
            game->HidePanel(&Stash(), false);
            game->HidePanel(&Bag(), false);
        }
        // As the server's word does: the stash, and the inventory beside it.
        void ShowBoth()
        {
            game->ShowPanel(&Stash(), true);
            if (!Bag().IsVisible())
                game->ShowPanel(&Bag(), true);
        }

        // Both panels shown with every icon made, and the armour held.
        void ExpectShown()
        {
            if (!Stash().IsVisible() || !Bag().IsVisible())
                throw std::runtime_error("the stash and the inventory are not both shown");
            if (Icons(&Backpack()) != 60)
                throw std::runtime_error("the backpack shows " + std::to_string(Icons(&Backpack())) + " icons, not 60");
            for (std::size_t i = 0; i < InGame::InventoryPanel::kGridCount; ++i)
                if (Icons(Bag().GetGrid(InGame::InventoryPanel::GridIndex(i))) == 0)
                    throw std::runtime_error("inventory grid " + std::to_string(i) + " shows no item");
            if (Stash().GetEntries().size() != 1 || Icons(Stash().GetEntries()[0].grid) != 144)
                throw std::runtime_error("the stash tab does not show 144 icons");
            if (game->GetCursorItemFrame()->GetKind() != InGame::CursorItemFrame::kServerCursor || game->GetCursorItemFrame()->GetItemId() != kHeldKey)
                throw std::runtime_error("the armour is not on the pointer");
        }
    };

    void BM_InGameFrameInventoryAndStashShownArmourHeld(benchmark::State& state)
    {
        PanelWorld world;
        FrameBench::MeasureSteps(state, world, [&world] { world.Frame(); });
        world.ExpectShown();
        state.counters["icons"] = double(60 + 144 + 18);
    }
    BENCHMARK(BM_InGameFrameInventoryAndStashShownArmourHeld);

    // The baseline: the same screen with both panels hidden, the armour still held.
    void BM_InGameFrameBothHiddenArmourHeld(benchmark::State& state)
    {
        PanelWorld world;
        world.HideBoth();
        world.Settle();
        if (world.Stash().IsVisible() || world.Bag().IsVisible() || world.game->GetCursorItemFrame()->GetKind() != InGame::CursorItemFrame::kServerCursor)
            throw std::runtime_error("a panel shows, or the pointer is empty");
        FrameBench::MeasureSteps(state, world, [&world] { world.Frame(); });
    }
    BENCHMARK(BM_InGameFrameBothHiddenArmourHeld);

    // The frame that shows both panels, every grid made anew while hidden so that it makes all
    // their icons.
    void BM_FrameOpeningBothPanels(benchmark::State& state)
    {
        PanelWorld world;
        std::uint64_t allocations = 0, frames = 0;
        for (auto _ : state)
        {
            state.PauseTiming();
            world.HideBoth();
            world.game->SetSession(nullptr, nullptr, nullptr);
            world.game->SetSession(world.session.get(), &world.world, nullptr);
            world.Frame();
            if (PanelWorld::Icons(&world.Backpack()) != 0)
                throw std::runtime_error("the hidden backpack made its icons");
            state.ResumeTiming();
            const std::uint64_t before = Bench::Allocations();
            world.ShowBoth();
            world.Frame();
            allocations += Bench::Allocations() - before;
            ++frames;
        }
        world.ExpectShown();
        state.counters["allocations_per_frame"] = frames == 0 ? 0.0 : double(allocations) / double(frames);
    }
    BENCHMARK(BM_FrameOpeningBothPanels);
}

BENCHMARK_MAIN();
