// Items drawn on the GL backend (headless, software rasteriser) at 1280 x 800, half the reference
// 2560 x 1600, with the sample content's item art (headers, separators, sockets, links, the "+",
// cell backgrounds) and the item fixture's pictures: four tooltips, a pop-up group with its
// comparisons on the left and notes, and a row of icons (six linked sockets, a "+", a count, a
// dimmed item, flasks empty, half full and full), the apply cursor and a flask's preview; and the
// in-game screen with a ground item's preview under the hovered label. Each
// screen is compared with a golden image (a differing one is written beside it as
// <name>-Actual.png; KESTRUNE_UPDATE_GOLDEN=1 rewrites them); spot checks hold whatever the images
// say.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "../../platform/golden_image.h"
#include "data/item_component_tables.h"
#include "data/monster_type_tables.h"
#include "gl_screen.h"
#include "hud_test_support.h"
#include "in_game_ui_fixture.h"
#include "items/base.h"
#include "items/inventory_type.h"
#include "items/item_components.h"
#include "items/skill_gem.h"
#include "items/sockets.h"
#include "platform/input/window_messages.h"
#include "renderer/camera.h"
#include "tests/fixtures/data/table_writer.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/style_variables.h"
#include "ui/ingame/common/hud_support.h"
#include "ui/ingame/items/cursor_item_frame.h"
#include "ui/ingame/items/flask_icon.h"
#include "ui/ingame/items/item_icon.h"
#include "ui/ingame/items/item_preview.h"
#include "ui/ingame/items/item_tooltip.h"
#include "ui/ingame/hud/world_labels.h"
#include "ui/renderer_2d.h"

// A namespace of its own: the suite's sources are compiled together.
namespace ItemGlTesting
{
    namespace ItemControls = UI::Controls::ItemControls;
    using ItemsTest::ModsRecord;
    using UI::FloatRect;
    constexpr std::uint32_t kWidth = 1280, kHeight = 800;
    constexpr std::uint32_t kBackground = 0xFF202830u;
    // A neutral grey: a dimmed icon drawn over it stays grey.
    constexpr std::uint32_t kGreyBackground = 0xFF303030u;
    constexpr std::int32_t kMain = static_cast<std::int32_t>(Items::InventoryType::MainInventory);
    constexpr std::int32_t kFlaskType = static_cast<std::int32_t>(Items::InventoryType::Flask);

    // The gem world with the sample in-game content and named colours; flasks hold 20 charges (so
    // 10 is half full) and take the sample vial's picture (identity 2), gems the sample stone's
    // (identity 4); the fixture's gems are red.
    Data::Testing::DataFiles ItemGlFiles()
    {
        static const Data::Testing::DataFiles files = [] {
            Data::Testing::DataFiles f = HudTest::WithSampleInGameContent(HudTest::GemDataFiles());
            HudTest::AddSampleItemPictures(f);
            // Fireball a red gem, so that socketed gems show their pictures.
            Data::Testing::TableWriter effects(Data::GrantedEffects_Row::kLayout);
            effects.AddRow().Set(L"Id", L"Fireball").Set(L"Colour", 1);
            effects.AddRow().Set(L"Id", L"Cleave").Set(L"LowAttributeFactor", true).Set(L"Colour", 1);
            f[effects.Layout().Path()] = effects.Write();
            Data::Testing::TableWriter charges(Data::ComponentCharges_Row::kLayout);
            charges.AddRow().Set(L"Id", Data::Testing::FieldValue{std::wstring(ItemsTest::kFlask)}).Set(L"MaxCharges", 20).Set(L"ChargesPerUse", 5);
            f[charges.Layout().Path()] = charges.Write();
            return f;
        }();
        return files;
    }

    struct ItemGlWorld : HudTest::GemHudFixture
    {
        ItemGlWorld() : GemHudFixture(ItemGlFiles()) {}
    };

    struct ItemGlTest : HudTest::GlScreen<ItemGlWorld, kWidth, kHeight>
    {
        ItemGlTest()
        {
            // The sample layout brings the fonts, sizes and colours the item controls read; its
            // own controls stay out of the pictures.
            for (UI::Controls::Element* control : Top().children.Items())
                control->SetVisible(false);
            main = AddInventory(1, kMain, 0, 12, 5);
            flasks = AddInventory(11, kFlaskType, 11, 5, 1);
        }

        std::unique_ptr<Items::Item> Read(const ItemsTest::Bytes& record) { return ItemsTest::ReadItem(record.data); }
        // A shown tooltip at a point (reference units).
        std::unique_ptr<ItemControls::ItemTooltip> ShowTooltip(const Items::Item& item, std::int32_t flags, float x, float y)
        {
            auto tooltip = std::make_unique<ItemControls::ItemTooltip>(session.get(), item, nullptr, flags);
            Show(*tooltip);
            tooltip->SetPosition(x, y);
            tooltip->Update(0.0f, 0.0f);
            return tooltip;
        }
        template <typename T>
        T& Show(T& control)
        {
            control.ownedByParent = false;
            Top().children.Append(&control);
            return control;
        }
        std::unique_ptr<ItemControls::ItemIcon> ShowIcon(Items::Inventory& inventory, std::uint32_t id, float x, float y)
        {
            std::unique_ptr<ItemControls::ItemIcon> icon(ItemControls::CreateItemIcon(session.get(), id, true, false, false, true, inventory));
            if (icon == nullptr)
                return icon;
            Show(*icon);
            icon->SetCellSize(78.0f);
            icon->SetPosition(x, y);
            icon->Update(0.0f, 0.0f);
            return icon;
        }
        void Drop(UI::Controls::Element& control) { Top().children.Remove(&control); }

        static int Channel(std::uint32_t p, int shift) { return int((p >> shift) & 0xFF); }
        static bool Grey(std::uint32_t p)
        {
            const int r = Channel(p, 16), g = Channel(p, 8), b = Channel(p, 0);
            return std::abs(r - g) <= 4 && std::abs(g - b) <= 4 && std::abs(r - b) <= 4;
        }
        static bool Red(std::uint32_t p) { return Channel(p, 16) > Channel(p, 8) + 60 && Channel(p, 16) > Channel(p, 0) + 60; }
        // The link's tan: red over green over blue, and bright.
        static bool Tan(std::uint32_t p)
        {
            const int r = Channel(p, 16), g = Channel(p, 8), b = Channel(p, 0);
            return r > 110 && r > g + 20 && g > b + 30;
        }
        static std::uint32_t Centre(const FloatRect& r, bool vertical) { return std::uint32_t(vertical ? (r.top + r.bottom) * 0.5f : (r.left + r.right) * 0.5f); }
        static void ExpectGolden(const std::string& name, const Platform::Image& image) { GoldenImage::Expect("Item" + name, image, 40); }

        HudTest::SampleInGameScreen sampleScreen{Top()};
        std::shared_ptr<Items::Inventory> main, flasks;
    };

    ModsRecord Mods(std::uint8_t rarity, std::vector<std::pair<std::uint32_t, std::vector<std::int32_t>>> explicits = {})
    {
        ModsRecord m;
        m.rarity = rarity;
        m.explicits = std::move(explicits);
        return m;
    }

    TEST_F(ItemGlTest, TooltipsOfARareAUniqueAGemAndAShopItem)
    {
        ASSERT_TRUE(gl);
        // A rare without a name (single-line header) that the player (level 0) cannot wear yet.
        ModsRecord rare = Mods(2, {{ItemsTest::HeavyPrefix, {40}}, {ItemsTest::FurySuffix, {5}}});
        rare.requiredLevel = 12;
        rare.implicits = {{ItemsTest::ImplicitLife, {12}}};
        auto sword = Read(ItemsTest::SwordRecord(rare));
        // A named unique ring with its flavour text.
        ModsRecord unique = Mods(3, {{ItemsTest::WhaleSuffix, {30}}});
        unique.words = {7, 8};
        auto ring = Read(ItemsTest::ItemHeader(ItemsTest::kRing).raw(ItemsTest::BaseRecord(1, 7).data).raw(ItemsTest::Encode(unique).data));
        // A gem at the end of level 2, whose next level asks for level 9.
        auto gem = Read(ItemsTest::GemRecord(19999));
        // The vendor's body armour with its price.
        auto vest = Read(ItemsTest::BodyRecord(Mods(0), 10));
        const float top = 60.0f;
        auto a = ShowTooltip(*sword, ItemControls::ItemTooltip::kPlayerEvaluated, 40.0f, top);
        auto b = ShowTooltip(*ring, ItemControls::ItemTooltip::kPlayerEvaluated, a->GetPosition().x + a->GetWidth() + 40.0f, top);
        auto c = ShowTooltip(*gem, ItemControls::ItemTooltip::kPlayerEvaluated, b->GetPosition().x + b->GetWidth() + 40.0f, top);
        auto d = ShowTooltip(*vest, ItemControls::ItemTooltip::kPlayerEvaluated | ItemControls::ItemTooltip::kShowCost,
                             c->GetPosition().x + c->GetWidth() + 40.0f, top);
        ASSERT_LE(d->GetPosition().x + d->GetWidth(), 2560.0f) << "the four side by side";
        const Platform::Image image = RenderRoot(kBackground);
        // The sword's requirement row shows its unmet level in the unmet colour (red).
        const FloatRect sword_ = a->GetScreenRect();
        int red = 0;
        for (std::uint32_t y = std::uint32_t(sword_.top); y < std::uint32_t(sword_.bottom); ++y)
            for (std::uint32_t x = std::uint32_t(sword_.left); x < std::uint32_t(sword_.right); ++x)
                red += Red(image.At(x, y)) ? 1 : 0;
        EXPECT_GT(red, 5) << "the unmet requirement in red";
        ExpectGolden("Tooltips", image);
        for (auto* t : {a.get(), b.get(), c.get(), d.get()})
            Drop(*t);
    }

    TEST_F(ItemGlTest, AGroupWithComparisonsOnTheLeftAndNotes)
    {
        ASSERT_TRUE(gl);
        ModsRecord rare = Mods(2, {{ItemsTest::HeavyPrefix, {40}}, {ItemsTest::FurySuffix, {5}}, {ItemsTest::SkillSuffix, {8}}});
        rare.words = {7, 8};
        auto sword = Read(ItemsTest::SwordRecord(rare));
        auto worn = Read(ItemsTest::SwordRecord(Mods(0)));
        ModsRecord magic = Mods(1, {{ItemsTest::SturdyPrefix, {20}}});
        auto vest = Read(ItemsTest::BodyRecord(magic, 5));
        auto gem = Read(ItemsTest::GemRecord(19999));

        // As an icon lays out its hover: the main tooltip, the worn items' tooltips beside it (on
        // the left, the icon being in the screen's right half), a gem's tooltip as a note at the
        // top and the ready gem's corner note.
        ItemControls::ItemPopupGroup group;
        Show(group);
        group.SetMainTooltip(new ItemControls::ItemTooltip(session.get(), *sword, nullptr, ItemControls::ItemTooltip::kPlayerEvaluated));
        group.AddComparison(new ItemControls::ItemTooltip(session.get(), *worn, nullptr, ItemControls::ItemTooltip::kPlayerEvaluated));
        group.AddComparison(new ItemControls::ItemTooltip(session.get(), *vest, nullptr, ItemControls::ItemTooltip::kPlayerEvaluated));
        group.SetComparisonsRight(false);
        group.AddNote(new ItemControls::ItemTooltip(session.get(), *gem, nullptr, ItemControls::ItemTooltip::kPlayerEvaluated));
        auto* corner = new UI::Controls::Standard::AdvancedLabel();
        corner->SetMaxWidth(ItemControls::ItemIcon::kGemNoteWidth);
        corner->SetBorderPosition(UI::Controls::kBorderOutside);
        corner->SetFont(UI::Controls::InGame::StyleFont(L"$fontName", L"$globalFontSizeNormal", 11));
        corner->SetForegroundColour(0xFFFFFFFFu);
        corner->SetBackgroundColour(ItemControls::ItemIcon::kGemNoteBackground);
        corner->SetText(L"This skill gem is ready to level up.");
        group.SetCornerNote(corner);
        group.SetPosition(700.0f, 100.0f);
        RenderRoot(kBackground);
        const Platform::Image image = RenderRoot(kBackground);
        const FloatRect main = group.GetMainTooltip()->GetScreenRect();
        // 25 units apart: 12.5 pixels at half the reference size.
        for (UI::Controls::Element* comparison : group.GetComparisons())
            EXPECT_NEAR(comparison->GetScreenRect().right, main.left - 12.5f, 0.6f) << "comparisons on the left";
        EXPECT_NEAR(group.GetNotes()[0]->GetScreenRect().left, main.right + 12.5f, 0.6f) << "the note beside";
        EXPECT_NEAR(corner->GetScreenRect().left, main.right, 0.6f) << "on the main tooltip's top-right corner";
        EXPECT_NEAR(corner->GetScreenRect().top, main.top, 0.6f);
        ExpectGolden("PopupGroup", image);
        group.ClearComparisons();
        Drop(group);
    }

    TEST_F(ItemGlTest, IconsSocketsCountsDimmingFlasksTheApplyCursorAndAFlaskPreview)
    {
        ASSERT_TRUE(gl);
        // Six linked sockets, a gem in each; and sockets grouped 2, 1, 3 for the link checks.
        auto linked = items.Make(ItemsTest::kBody);
        auto grouped = items.Make(ItemsTest::kBody);
        for (auto* body : {linked.get(), grouped.get()})
        {
            auto* sockets = body->GetComponent<Items::Sockets>();
            const std::int32_t colours[] = {1, 2, 3, 4, 1, 3};
            for (std::size_t i = 0; i < 6; ++i)
                sockets->colours[i] = colours[i];
        }
        linked->GetComponent<Items::Sockets>()->linkGroups = {6};
        for (std::size_t i = 0; i < 6; ++i)
        {
            auto gem = items.Make(ItemsTest::kGem);
            gem->GetComponent<Items::Base>()->SetVisualIdentityByKey(4);
            linked->GetComponent<Items::Sockets>()->items[i] = std::move(gem);
        }
        grouped->GetComponent<Items::Sockets>()->linkGroups = {2, 1, 3};
        PlaceItem(*main, 1, std::move(linked), 0, 0);
        PlaceItem(*main, 2, std::move(grouped), 2, 0);
        // A gem ready to level, a stack of 5, a dimmed (flag byte) ring and the same ring usable.
        auto gem = items.Make(ItemsTest::kGem);
        gem->GetComponent<Items::Base>()->SetVisualIdentityByKey(4);
        gem->GetComponent<Items::SkillGem>()->experience = 9999;
        gem->GetComponent<Items::SkillGem>()->RecomputeLevel();
        PlaceItem(*main, 3, std::move(gem), 4, 0);
        auto stack = ReadWithArt(ItemsTest::kRing, HudTest::kRedItemArt);
        auto scroll = items.Make(ItemsTest::kScroll);
        scroll->GetComponent<Items::Stack>()->stackSize = 5;
        scroll->GetComponent<Items::Base>()->SetVisualIdentityByKey(4);
        PlaceItem(*main, 4, std::move(scroll), 5, 0);
        auto dimmed = ReadWithArt(ItemsTest::kRing, HudTest::kRedItemArt);
        dimmed->flags = 1;
        PlaceItem(*main, 5, std::move(dimmed), 6, 0);
        PlaceItem(*main, 6, std::move(stack), 7, 0);
        // Flasks empty, half full and full.
        const std::int32_t charges[] = {0, 10, 20};
        for (std::uint32_t i = 0; i < 3; ++i)
        {
            auto flask = ReadWithArt(ItemsTest::kFlask, HudTest::kFlaskItemArt);
            flask->GetComponent<Items::Charges>()->currentCharges = charges[i];
            PlaceItem(*flasks, 10 + i, std::move(flask), std::int32_t(i), 0);
        }
        auto sword = ReadWithArt(ItemsTest::kSword, HudTest::kRedItemArt);
        PlaceItem(*main, 7, std::move(sword), 8, 0);

        std::vector<std::unique_ptr<ItemControls::ItemIcon>> icons;
        const struct
        {
            Items::Inventory* inventory;
            std::uint32_t id;
            float x;
        } placed[] = {{main.get(), 1, 60.0f},    {main.get(), 2, 300.0f},   {main.get(), 3, 540.0f},   {main.get(), 4, 660.0f},
                      {main.get(), 5, 780.0f},   {main.get(), 6, 900.0f},   {flasks.get(), 10, 1060.0f}, {flasks.get(), 11, 1180.0f},
                      {flasks.get(), 12, 1300.0f}};
        for (const auto& p : placed)
        {
            icons.push_back(ShowIcon(*p.inventory, p.id, p.x, 80.0f));
            ASSERT_NE(icons.back(), nullptr) << p.id;
        }
        icons[0]->ShowSockets(true, 5);
        icons[1]->ShowSockets(true, 5);
        for (const ItemControls::SocketPicture* socket : icons[0]->GetSocketsFrame()->GetSockets())
        {
            EXPECT_TRUE(socket->HasGem()) << socket->GetIndex();
            EXPECT_NE(socket->GetGemPicture().GetImage(), nullptr) << socket->GetIndex();
            EXPECT_TRUE(socket->GetGemPicture().IsVisible()) << socket->GetIndex();
        }
        ASSERT_TRUE(icons[2]->IsGemReady());
        ASSERT_EQ(dynamic_cast<ItemControls::FlaskIcon&>(*icons[7]).GetFill(), 0.5f);

        // The apply cursor holding the sword, at half size on the pointer.
        UI::Controls::InGame::CursorItemFrame cursor;
        Show(cursor);
        cursor.SetSession(session.get());
        cursor.SetItem(1, UI::Controls::InGame::CursorItemFrame::kApply, true, 7, -1);
        ui->mouseX = 800;
        ui->mouseY = 120;
        // The flask's preview below.
        auto flask = ReadWithArt(ItemsTest::kFlask, HudTest::kFlaskItemArt);
        std::unique_ptr<ItemControls::ItemPreview> preview(ItemControls::CreateItemPreview(session.get(), *flask, true, false));
        preview->SetVisible(false);
        Show(*preview);
        preview->SetPosition(60.0f, 600.0f);
        preview->SetVisible(true);

        RenderRoot(kGreyBackground);
        const Platform::Image image = RenderRoot(kGreyBackground);
        ASSERT_NE(cursor.GetIcon(), nullptr);
        EXPECT_EQ(cursor.GetIcon()->GetSize(), (UI::FloatSize{39.0f, 117.0f}));

        // The vial's liquid fills art rows 30 to 141 of 156; half full, its top row is row 86 (at
        // half a pixel a row): red there, the empty glass of the back two pixels above. Full, the
        // liquid reaches above; empty, the back shows there too.
        const FloatRect half = icons[7]->GetScreenRect(), full = icons[8]->GetScreenRect(), empty = icons[6]->GetScreenRect();
        const float perRow = half.Height() / 156.0f;
        const auto row = [&](const FloatRect& r, float artRow) { return std::uint32_t(r.top + artRow * perRow); };
        const auto at = [&](const FloatRect& r, float artRow) { return image.At(Centre(r, false), row(r, artRow)); };
        EXPECT_TRUE(Red(at(half, 87.0f))) << std::hex << at(half, 87.0f);
        EXPECT_FALSE(Red(at(half, 82.0f))) << std::hex << at(half, 82.0f);
        EXPECT_TRUE(Red(at(full, 82.0f))) << std::hex << at(full, 82.0f);
        EXPECT_FALSE(Red(at(empty, 87.0f))) << std::hex << at(empty, 87.0f);

        // The dimmed ring is grey where the usable one beside it is red.
        const FloatRect dim = icons[4]->GetScreenRect(), usable = icons[5]->GetScreenRect();
        EXPECT_TRUE(Grey(image.At(Centre(dim, false), Centre(dim, true)))) << std::hex << image.At(Centre(dim, false), Centre(dim, true));
        EXPECT_TRUE(Red(image.At(Centre(usable, false), Centre(usable, true)))) << std::hex << image.At(Centre(usable, false), Centre(usable, true));

        // Groups 2, 1, 3: a link between sockets 0 and 1, none between 1 and 2.
        const auto sockets = icons[1]->GetSocketsFrame()->GetSockets();
        ASSERT_EQ(sockets.size(), 6u);
        const auto between = [&](std::size_t i, std::size_t j) {
            const FloatRect a = sockets[i]->GetScreenRect(), b = sockets[j]->GetScreenRect();
            return image.At((Centre(a, false) + Centre(b, false)) / 2, (Centre(a, true) + Centre(b, true)) / 2);
        };
        EXPECT_TRUE(Tan(between(0, 1))) << std::hex << between(0, 1);
        EXPECT_FALSE(Tan(between(1, 2))) << std::hex << between(1, 2);
        ExpectGolden("Icons", image);

        cursor.SetSession(nullptr);
        Drop(cursor);
        Drop(*preview);
        for (auto& icon : icons)
            Drop(*icon);
    }
}

namespace ItemGlTesting
{
    // The in-game screen of the item world at 1280 x 800 over a plain world: the sample layout's HUD
    // bound by the in-game UI to the session's local player, item labels always shown, ground-item
    // descriptions "full" (the default); hovering a label hovers its object as the in-game state does.
    struct ItemScreenTest : HudTest::GlScreen<ItemGlWorld, kWidth, kHeight>
    {
        ItemScreenTest()
        {
            // The two-handed axe takes three sockets.
            items.files.files[std::wstring(ItemsTest::kAxe) + L".ot"] =
                L"version 2\r\nextends \"nothing\"\r\n\r\nBase\r\n{\r\n}\r\nLocalStats\r\n{\r\n}\r\n"
                L"Mods\r\n{\r\n\tstat_description_list = \"Metadata/item_stat_descriptions.txt\"\r\n\tenable_rarity = \"Rare\"\r\n"
                L"\tinventory_type = \"weapon\"\r\n}\r\nQuality\r\n{\r\n}\r\nAttributeRequirements\r\n{\r\n}\r\n"
                L"Weapon\r\n{\r\n\tweapon_class = \"TwoHandAxe\"\r\n}\r\nSockets\r\n{\r\n\tsocket_info = \"0:10:20 1:30:20\"\r\n}\r\n";
            items.files.files[L"Metadata/GroundThing.ot"] = L"version 2\nextends \"nothing\"\nPositioned\n{\n}\n";
            InGameUiTesting::BindDefaultKeys(settings);
            settings.SetAlwaysHighlight(true);
            previousSettings = UI::Controls::InGame::SetInGameSettings(&settings);
            AddLocalPlayer();
            camera.width = kWidth;
            camera.height = kHeight;
            camera.viewProjection.value = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
            game = std::make_unique<UI::Controls::InGame::InGameUI>(Top(), settings);
            auto* labels = game->GetWorldLabels();
            labels->SetFacts(&facts);
            game->SetSession(session.get(), &world, nullptr);
            // The labels alone see the fixed camera: the in-game UI would re-aim it at the world view.
            labels->SetSession(session.get(), &world, &camera);
            UI::Controls::InGame::WorldLabelHost host;
            host.hoverChanged = &hoverChanged;
            host.labelHovered = [this](Game::GameObject* object, UI::FloatPoint) { hoverChanged.Raise(object); };
            labels->SetHost(host);
        }
        ~ItemScreenTest() override
        {
            if (game)
            {
                game->SetSession(nullptr, nullptr, nullptr);
                game.reset();
            }
            groundItems.clear();
            UI::Controls::InGame::SetInGameSettings(previousSettings);
        }

        Game::GameObject& Drop(std::unique_ptr<Items::Item> item, float x, float y)
        {
            Game::GameObject* object = world.ConstructGameObject(Game::GetObjectType(L"Metadata/GroundThing"));
            if (object == nullptr)
                throw std::runtime_error("no ground object");
            facts.things[object] = {item.get(), x, y, int(groundItems.size())};
            groundItems.push_back(std::move(item));
            game->GetWorldLabels()->RequeueObject(*object);
            return *object;
        }
        void Mouse(UI::FloatPoint at)
        {
            ui->HandleWindowMessage(nullptr, Platform::Message::kMouseMove, 0, Platform::MakePointParam(std::int32_t(at.x), std::int32_t(at.y)));
        }

        HudTest::SampleInGameScreen sampleScreen{Top()};
        UI::Controls::InGame::InGameSettingsStore settings;
        UI::Controls::InGame::InGameSettings* previousSettings = nullptr;
        Renderer::Camera camera{{0.0f, 0.0f, 0.0f}};
        InGameUiTesting::ScreenPlacedItems facts;
        Utility::Event<Game::GameObject*> hoverChanged;
        std::vector<std::unique_ptr<Items::Item>> groundItems;
        std::unique_ptr<UI::Controls::InGame::InGameUI> game;
    };

    TEST_F(ItemScreenTest, HoveringARareWeaponOnTheGroundShowsItsPreview)
    {
        ASSERT_TRUE(gl);
        // A named rare axe with three linked sockets, two holding gems; a life flask and a stack of
        // scrolls beside it.
        ModsRecord rare = Mods(2, {{ItemsTest::HeavyPrefix, {40}}, {ItemsTest::FurySuffix, {5}}, {ItemsTest::WhaleSuffix, {30}}});
        rare.words = {7, 8};
        auto axe = ItemsTest::ReadItem(ItemsTest::ItemHeader(ItemsTest::kAxe)
                            .raw(ItemsTest::BaseRecord(HudTest::kRedItemArt).data)
                            .raw(ItemsTest::Encode(rare).data)
                            .u32(0)
                            .raw(ItemsTest::NoSockets().data)
                            .data);
        ASSERT_NE(axe, nullptr);
        auto* sockets = axe->GetComponent<Items::Sockets>();
        ASSERT_NE(sockets, nullptr);
        const std::int32_t colours[] = {1, 2, 3};
        for (std::size_t i = 0; i < 3; ++i)
            sockets->colours[i] = colours[i];
        sockets->linkGroups = {3};
        for (std::size_t i = 0; i < 2; ++i)
        {
            sockets->items[i] = items.Make(ItemsTest::kGem);
            sockets->items[i]->GetComponent<Items::Base>()->SetVisualIdentityByKey(4);
        }
        const Items::Item* axeItem = axe.get();
        auto scrolls = items.Make(ItemsTest::kScroll);
        scrolls->GetComponent<Items::Stack>()->stackSize = 7;
        Game::GameObject& ground = Drop(std::move(axe), 1100.0f, 760.0f);
        Drop(ReadWithArt(ItemsTest::kFlask, HudTest::kFlaskItemArt), 1300.0f, 700.0f);
        Drop(std::move(scrolls), 1000.0f, 640.0f);
        RenderRoot(kBackground);

        // The mouse on the axe's label, through the UI root.
        UI::Controls::Element* label = game->GetWorldLabels()->FindLabel(ground);
        ASSERT_NE(label, nullptr);
        ASSERT_TRUE(label->IsShown());
        const FloatRect at = label->GetScreenRect();
        Mouse({(at.left + at.right) * 0.5f, (at.top + at.bottom) * 0.5f});
        auto* preview = dynamic_cast<ItemControls::ItemPreview*>(game->GetWorldLabels()->FindDescription(ground));
        ASSERT_NE(preview, nullptr);
        RenderRoot(kBackground);
        const Platform::Image image = RenderRoot(kBackground);
        ASSERT_TRUE(preview->IsShown());
        EXPECT_EQ(&preview->GetTooltip().GetItem(), axeItem);
        EXPECT_EQ(preview->GetTooltip().GetFlags(), ItemControls::ItemTooltip::kPlayerEvaluated) << "a ground item's tooltip follows the player";
        ASSERT_NE(preview->GetTooltip().GetBody(), nullptr) << "built when shown";
        // All on the screen, the tooltip beside the picture; the picture's lowest cell (below the
        // sockets) shows the axe's red art.
        const FloatRect whole = preview->GetScreenRect(), picture = preview->GetPicture().GetScreenRect();
        EXPECT_GE(whole.left, 0.0f);
        EXPECT_GE(whole.top, 0.0f);
        EXPECT_LE(whole.right, float(kWidth));
        EXPECT_LE(whole.bottom, float(kHeight));
        EXPECT_NEAR(preview->GetTooltip().GetScreenRect().left, picture.right, 0.6f);
        EXPECT_NEAR(picture.Width(), 78.0f, 0.6f) << "two cells of 78 at half the reference size";
        const std::uint32_t pixel = image.At(ItemGlTest::Centre(picture, false), std::uint32_t(picture.bottom - picture.Height() / 8.0f));
        EXPECT_TRUE(ItemGlTest::Red(pixel)) << std::hex << pixel;
        ItemGlTest::ExpectGolden("GroundPreviewScreen", image);
    }
}
