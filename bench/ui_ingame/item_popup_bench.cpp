// Hovering an item in the inventory: the in-game UI built from the sample layout and art, bound to
// the loopback instance peer's session, the inventory panel open with a rare two-handed axe in the
// backpack (six linked sockets, a gem in each, eight mod lines, an unmet level) and a worn bow and
// body armour that it compares with while the highlight key holds the grids' comparison mode.
//
// Hover: the mouse comes to rest on a freshly made axe icon (away from its sockets) through the UI
// root, and the UI's update that follows builds what the pop-up group shows: the axe's tooltip and
// the two comparison tooltips, laid out beside each other and placed over the icon. The baseline,
// fixed before the first run: the same update of the same UI after as many AdvancedLabels as the
// shown group holds, each with the text, font, width limit and alignment of one of the group's
// labels, were made and appended; nothing else (no header art, separators, descriptions or layout
// of a group).
//
// Frame: one in-game frame (update and draw on the null device) with that group shown and a life
// flask held on the pointer by the server, against the same frame with the mouse over nothing and
// the pointer empty. Steady frames are counted for heap allocations.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "frame_bench_support.h"
#include "in_game_ui_fixture.h"
#include "items/base.h"
#include "items/inventory_type.h"
#include "items/skill_gem.h"
#include "items/sockets.h"
#include "pack/pack_builder.h"
#include "platform/input/window_messages.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/ingame/common/in_game_settings.h"
#include "ui/ingame/items/cursor_item_frame.h"
#include "ui/ingame/items/inventory_grid.h"
#include "ui/ingame/items/inventory_panel.h"
#include "ui/ingame/items/item_icon.h"
#include "ui/ingame/items/item_tooltip.h"

namespace
{
    namespace InGame = UI::Controls::InGame;
    namespace ItemControls = UI::Controls::ItemControls;
    namespace Standard = UI::Controls::Standard;
    using UI::FloatPoint;
    using Type = Items::InventoryType;
    using ItemsTest::ModsRecord;

    constexpr std::uint32_t kMainId = 1, kBodyId = 2, kWeaponId = 3, kCursorId = 5, kFlaskId = 11;
    constexpr std::uint32_t kAxeKey = 10, kBowKey = 20, kVestKey = 21, kHeldFlaskKey = 40;

    // The gem world with the sample in-game content, its named colours and its vial and stone
    // pictures; the item fixture's stat lines and four more, so that each of the axe's eight mod
    // lines has a text.
    Data::Testing::DataFiles PopupFiles()
    {
        Data::Testing::DataFiles f = HudTest::WithSampleInGameContent(HudTest::GemDataFiles());
        HudTest::AddSampleItemPictures(f);
        std::wstring lines = L"\"Data/Stats.dat\"\r\n"
                             L"description\r\n\t1 stat_10\r\n\t2\r\n\t\t1|# \"+%1% to maximum Life\"\r\n\t\t#|-1 \"%1% to maximum Life\"\r\n";
        const std::pair<int, const wchar_t*> more[] = {{11, L"increased Damage"},          {119, L"increased Armour"},
                                                       {28, L"increased Physical Damage"}, {14, L"increased Life Recovered"},
                                                       {381, L"increased Evasion during Flask effect"},
                                                       {72, L"increased Attack Speed"},    {122, L"increased Evasion Rating"},
                                                       {370, L"reduced Enemy Stun Threshold"}, {405, L"chance to avoid being Stunned"}};
        for (const auto& [stat, text] : more)
            lines += L"description\r\n\t1 stat_" + std::to_wstring(stat) + L"\r\n\t1\r\n\t\t# \"%1%%% " + text + L"\"\r\n";
        f[ItemsTest::kStatDescriptions] = Fixtures::Utf16Text(lines);
        return f;
    }

    struct PopupFixture : HudTest::ItemHudFixture
    {
        PopupFixture() : ItemHudFixture(PopupFiles())
        {
            // The two-handed axe takes sockets as the fixture's body armour does.
            items.files.files[std::wstring(ItemsTest::kAxe) + L".ot"] =
                L"version 2\r\nextends \"nothing\"\r\n\r\nBase\r\n{\r\n}\r\nLocalStats\r\n{\r\n}\r\n"
                L"Mods\r\n{\r\n\tstat_description_list = \"Metadata/item_stat_descriptions.txt\"\r\n\tenable_rarity = \"Rare\"\r\n"
                L"\tinventory_type = \"weapon\"\r\n}\r\nQuality\r\n{\r\n}\r\nAttributeRequirements\r\n{\r\n}\r\n"
                L"Weapon\r\n{\r\n\tweapon_class = \"TwoHandAxe\"\r\n}\r\nSockets\r\n{\r\n\tsocket_info = \"0:10:20 1:30:20\"\r\n}\r\n";
        }
    };

    // One label of a shown group, as the baseline makes it again.
    struct LabelText
    {
        std::wstring text;
        UI::FontDescriptor font;
        float maxWidth;
        std::int32_t alignment;
    };

    struct PopupWorld : InGameUiTesting::WithSampleGame<FrameBench::LoadedPlayer<PopupFixture>>
    {
        std::vector<std::uint8_t> axeBytes;

        PopupWorld()
        {
            InGameUiTesting::BindDefaultKeys(settings);
            AddLocalPlayer();
            Inventory(kMainId, Type::MainInventory, 0, 12, 5, false);
            Inventory(kBodyId, Type::BodyArmour, 1, 2, 3, true);
            Inventory(kWeaponId, Type::Weapon, 2, 2, 4, true);
            Inventory(kCursorId, Type::Cursor, 12, 2, 4, false);
            Inventory(kFlaskId, Type::Flask, 11, 5, 1, false);
            OpenGame();

            axeBytes = ItemsTest::WriteItem(*Axe());
            Add(kMainId, kAxeKey, axeBytes, 0, 0);
            ModsRecord bow;
            bow.rarity = 1;
            bow.explicits = {{ItemsTest::HeavyPrefix, {20}}};
            Add(kWeaponId, kBowKey,
                ItemsTest::WriteItem(*ItemsTest::ReadItem(
                    ItemsTest::ItemHeader(ItemsTest::kBow).raw(ItemsTest::BaseRecord(HudTest::kRedItemArt).data).raw(ItemsTest::Encode(bow).data).u32(0).data)),
                0, 0);
            ModsRecord vest;
            vest.rarity = 1;
            vest.explicits = {{ItemsTest::SturdyPrefix, {20}}};
            Add(kBodyId, kVestKey, ItemsTest::WriteItem(*ItemsTest::ReadItem(ItemsTest::BodyRecord(vest, 5).data)), 0, 0);
            for (std::uint8_t slot = 0; slot < 2; ++slot)
                Add(kFlaskId, 30 + slot, ItemsTest::WriteItem(*ReadWithArt(ItemsTest::kFlask, HudTest::kFlaskItemArt)), slot, 0);

            game->ShowPanel(game->GetInventoryPanel(), false);
            Settle();
            if (AxeIcon() == nullptr)
                throw std::runtime_error("the backpack shows no axe");
        }

        // The rare axe: named, eight mod lines, level 12 asked of a level-1 player, six linked
        // sockets of three colours with a gem in each.
        std::unique_ptr<Items::Item> Axe()
        {
            ModsRecord mods;
            mods.rarity = 2;
            mods.words = {7, 8};
            mods.requiredLevel = 12;
            mods.explicits = {{ItemsTest::HeavyPrefix, {40}}, {ItemsTest::FurySuffix, {5}},     {ItemsTest::WhaleSuffix, {30}},
                              {ItemsTest::SkillSuffix, {8}},  {ItemsTest::DurablePrefix, {20, 15}}, {ItemsTest::DeathlessSuffix, {12}},
                              {ItemsTest::SturdyPrefix, {25}}};
            auto axe = ItemsTest::ReadItem(ItemsTest::ItemHeader(ItemsTest::kAxe)
                                               .raw(ItemsTest::BaseRecord(HudTest::kRedItemArt).data)
                                               .raw(ItemsTest::Encode(mods).data)
                                               .u32(0)
                                               .raw(ItemsTest::NoSockets().data)
                                               .data);
            auto* sockets = axe != nullptr ? axe->GetComponent<Items::Sockets>() : nullptr;
            if (sockets == nullptr)
                throw std::runtime_error("the axe was not read with sockets");
            const std::int32_t colours[] = {1, 2, 3, 1, 2, 3};
            for (std::size_t i = 0; i < 6; ++i)
            {
                sockets->colours[i] = colours[i];
                sockets->items[i] = items.Make(ItemsTest::kGem);
                sockets->items[i]->GetComponent<Items::Base>()->SetVisualIdentityByKey(4);
                sockets->items[i]->GetComponent<Items::SkillGem>()->experience = 2000 * std::uint32_t(i);
                sockets->items[i]->GetComponent<Items::SkillGem>()->RecomputeLevel();
            }
            sockets->linkGroups = {6};
            return axe;
        }

        // Message 83: an inventory of the own set.
        void Inventory(std::uint32_t id, Type type, std::uint8_t slot, std::uint8_t w, std::uint8_t h, bool equipment)
        {
            Deliver(Peers::InstanceWriter(83).U8(0).U32(id).U8(static_cast<std::uint8_t>(type)).U8(slot).U8(w).U8(h).U8(equipment ? 1 : 0)
                        .U8(equipment ? 1 : 0).U8(0).U32(0).U8(0).U8(0));
        }
        std::uint32_t Revision(std::uint32_t inventory) { return session->GetOwnInventories().GetInventory(inventory)->GetRevision() + 1; }
        // Message 82: an item arrives at a cell, or leaves.
        void Add(std::uint32_t inventory, std::uint32_t key, const std::vector<std::uint8_t>& item, std::uint8_t x, std::uint8_t y)
        {
            Deliver(Peers::InstanceWriter(82).U8(0).U32(inventory).U32(Revision(inventory)).U32(0).U32(1).U32(key).U8(x).U8(y).Raw(item));
        }
        void Remove(std::uint32_t inventory, std::uint32_t key)
        {
            Deliver(Peers::InstanceWriter(82).U8(0).U32(inventory).U32(Revision(inventory)).U32(1).U32(key).U32(0));
        }

        ItemControls::ItemIcon* AxeIcon() { return game->GetInventoryPanel()->GetGrid(InGame::InventoryPanel::kBackpack)->FindIcon(kAxeKey); }
        void Mouse(FloatPoint at) { ui->HandleWindowMessage(nullptr, Platform::Message::kMouseMove, 0, Platform::MakePointParam(std::int32_t(at.x), std::int32_t(at.y))); }
        // Over the world, left of the panel, where nothing lies.
        void MouseAway() { Mouse({600.0f, 500.0f}); }
        // The mouse comes to rest on the axe's icon, 20 below its top edge in the middle, between
        // its sockets (no gem's tooltip shows, so the comparisons do), and the UI updates once.
        void HoverAxe()
        {
            const UI::FloatRect r = AxeIcon()->GetScreenRect();
            Mouse({(r.left + r.right) * 0.5f, r.top + 20.0f});
            ui->Update(16);
        }
        // A new icon for the axe, never hovered: the mouse goes, the axe leaves the backpack and
        // comes back, the grid makes its icon, and the comparison mode the highlight key holds
        // applies to it.
        void FreshAxeIcon()
        {
            MouseAway();
            ui->Update(16);
            Remove(kMainId, kAxeKey);
            Add(kMainId, kAxeKey, axeBytes, 0, 0);
            ui->Update(16);
            ItemControls::SetIconCompareMode(true);
            if (AxeIcon() == nullptr || AxeIcon()->GetPopupGroup()->IsShown())
                throw std::runtime_error("no fresh axe icon");
        }
        // The server puts a life flask on the pointer.
        void HoldFlask()
        {
            Add(kCursorId, kHeldFlaskKey, ItemsTest::WriteItem(*ReadWithArt(ItemsTest::kFlask, HudTest::kFlaskItemArt)), 0, 0);
            if (game->GetCursorItemFrame()->GetKind() != InGame::CursorItemFrame::kServerCursor)
                throw std::runtime_error("the flask is not on the pointer");
        }
        void Settle()
        {
            for (int frame = 0; frame < 30; ++frame)
                Frame();
        }

        // The shown group: the axe's tooltip built and two comparisons beside it.
        void ExpectGroupShown()
        {
            ItemControls::ItemIcon* icon = AxeIcon();
            ItemControls::ItemPopupGroup* group = icon->GetPopupGroup();
            if (!group->IsShown() || group->GetComparisons().size() != 2 || icon->GetTooltip()->GetBody() == nullptr)
                throw std::runtime_error("the group does not show the axe's tooltip and two comparisons");
            for (UI::Controls::Element* comparison : group->GetComparisons())
                if (static_cast<ItemControls::ItemTooltip*>(comparison)->GetBody() == nullptr || comparison->GetWidth() < 432.0f)
                    throw std::runtime_error("a comparison was not built");
        }

        // The labels of the shown group, visible ones only, in tree order.
        std::vector<LabelText> GroupTexts()
        {
            std::vector<LabelText> texts;
            CollectLabels(*AxeIcon()->GetPopupGroup(), texts);
            return texts;
        }
        static void CollectLabels(UI::Controls::Element& element, std::vector<LabelText>& texts)
        {
            if (!element.IsVisible())
                return;
            if (auto* label = dynamic_cast<Standard::AdvancedLabel*>(&element))
                texts.push_back({label->GetText(), label->GetFont(), label->GetMaxWidth(), label->GetTextAlign()});
            for (UI::Controls::Element* child : element.children.Items())
                CollectLabels(*child, texts);
        }
    };

    // The axe's mod lines as its shown tooltip holds them: one label of eight lines.
    std::size_t ModLines(const std::vector<LabelText>& texts)
    {
        for (const LabelText& t : texts)
            if (t.text.rfind(L"<augmented>{", 0) == 0 && t.text.find(L"Physical Damage") != std::wstring::npos)
                return std::size_t(std::count(t.text.begin(), t.text.end(), L'\n') + 1);
        return 0;
    }

    void BM_HoverBuildsThePopupGroup(benchmark::State& state)
    {
        PopupWorld world;
        std::uint64_t allocations = 0, hovers = 0;
        for (auto _ : state)
        {
            state.PauseTiming();
            world.FreshAxeIcon();
            state.ResumeTiming();
            const std::uint64_t before = Bench::Allocations();
            world.HoverAxe();
            allocations += Bench::Allocations() - before;
            ++hovers;
        }
        world.ExpectGroupShown();
        const std::vector<LabelText> texts = world.GroupTexts();
        if (ModLines(texts) != 8)
            throw std::runtime_error("the axe's tooltip shows " + std::to_string(ModLines(texts)) + " mod lines, not 8");
        state.counters["labels"] = double(texts.size());
        state.counters["allocations_per_hover"] = hovers == 0 ? 0.0 : double(allocations) / double(hovers);
    }
    BENCHMARK(BM_HoverBuildsThePopupGroup);

    // The baseline: the group's label texts, taken once from a shown group, as plain labels.
    void BM_BaselinePlainLabels(benchmark::State& state)
    {
        PopupWorld world;
        world.FreshAxeIcon();
        world.HoverAxe();
        world.ExpectGroupShown();
        const std::vector<LabelText> texts = world.GroupTexts();
        world.MouseAway();
        world.ui->Update(16);
        std::unique_ptr<Standard::Frame> frame;
        std::uint64_t allocations = 0, builds = 0;
        for (auto _ : state)
        {
            state.PauseTiming();
            if (frame != nullptr)
                world.Top().children.Remove(frame.get());
            frame.reset();
            world.ui->Update(16);
            state.ResumeTiming();
            const std::uint64_t before = Bench::Allocations();
            frame = std::make_unique<Standard::Frame>();
            frame->ownedByParent = false;
            for (const LabelText& t : texts)
            {
                auto* label = new Standard::AdvancedLabel();
                label->SetFont(t.font);
                label->SetMaxWidth(t.maxWidth);
                label->SetTextAlign(t.alignment);
                label->SetText(t.text);
                frame->children.Append(label);
            }
            world.Top().children.Append(frame.get());
            world.ui->Update(16);
            allocations += Bench::Allocations() - before;
            ++builds;
        }
        for (UI::Controls::Element* label : frame->children.Items())
            if (static_cast<Standard::AdvancedLabel*>(label)->GetMeasuredSize().height <= 0.0f)
                throw std::runtime_error("a plain label was not laid out");
        world.Top().children.Remove(frame.get());
        state.counters["labels"] = double(texts.size());
        state.counters["allocations_per_build"] = builds == 0 ? 0.0 : double(allocations) / double(builds);
    }
    BENCHMARK(BM_BaselinePlainLabels);

    // The frame baseline: the same screen, the mouse over nothing and the pointer empty.
    void BM_InGameFrameNothingHoveredOrHeld(benchmark::State& state)
    {
        PopupWorld world;
        world.MouseAway();
        world.Settle();
        if (world.AxeIcon()->GetPopupGroup()->IsShown() || world.game->GetCursorItemFrame()->GetKind() != InGame::CursorItemFrame::kNothing)
            throw std::runtime_error("something is hovered or held");
        FrameBench::MeasureSteps(state, world, [&world] { world.Frame(); });
    }
    BENCHMARK(BM_InGameFrameNothingHoveredOrHeld);

    void BM_InGameFrameGroupShownFlaskHeld(benchmark::State& state)
    {
        PopupWorld world;
        world.HoldFlask();
        ItemControls::SetIconCompareMode(true);
        world.HoverAxe();
        world.Settle();
        world.ExpectGroupShown();
        FrameBench::MeasureSteps(state, world, [&world] { world.Frame(); });
    }
    BENCHMARK(BM_InGameFrameGroupShownFlaskHeld);
}

BENCHMARK_MAIN();
