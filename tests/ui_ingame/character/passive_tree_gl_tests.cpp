// The passive skill screen drawn on the GL backend (headless, software rasteriser) at 1280 x 800,
// half the reference 2560 x 1600: the sample tree (its graph, its rows as content/tables holds
// them, its art and icons) in the in-game UI root built from the sample layout, bound to the
// loopback session and following the server's passive skills message; the worn items come from
// the server too. The UI clock advances 16 ms a frame and nothing else moves it. Each screen is
// compared with a golden image (a differing one is written beside it as <name>-Actual.png;
// KESTRUNE_UPDATE_GOLDEN=1 rewrites them); spot checks hold whatever the images say.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "../../platform/golden_image.h"
#include "gl_screen.h"
#include "data/character_tables.h"
#include "game/components/player.h"
#include "game/game_object_register.h"
#include "world/actor_component_factories.h"
#include "game_test_support.h"
#include "instance_server.h"
#include "items/inventory.h"
#include "platform/input/window_messages.h"
#include "session/instance_session.h"
#include "tests/fixtures/data/table_writer.h"
#include "tests/fixtures/stats/sample_stats_content.h"
#include "ui/controls/standard/button.h"
#include "ui/ingame/common/in_game_settings.h"
#include "ui/ingame/in_game_ui.h"
#include "ui/ingame/character/passive_skill_graph_view.h"
#include "ui/ingame/character/passive_skill_node_control.h"
#include "ui/ingame/character/passive_skill_screen.h"
#include "utility/string_conversion.h"

// A namespace of its own: the suite's sources are compiled together.
namespace PassiveTreeGlTesting
{
    namespace InGame = UI::Controls::InGame;
    using UI::FloatPoint;
    constexpr std::uint32_t kWidth = 1280, kHeight = 800;
    constexpr std::uint32_t kBackground = 0xFF202830u;

    int Brightness(std::uint32_t pixel) { return int((pixel >> 16) & 0xFF) + int((pixel >> 8) & 0xFF) + int(pixel & 0xFF); }
    // How far a pixel is from grey: its largest channel less its smallest.
    int Chroma(std::uint32_t pixel)
    {
        const int r = int((pixel >> 16) & 0xFF), g = int((pixel >> 8) & 0xFF), b = int(pixel & 0xFF);
        return std::max({r, g, b}) - std::min({r, g, b});
    }
    int Distance(std::uint32_t a, std::uint32_t b)
    {
        int most = 0;
        for (int shift = 0; shift < 24; shift += 8)
            most = std::max(most, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
        return most;
    }

    // The sample tree's rows, read from the table source the sample content is compiled from:
    // Id, Name, Icon, Stats, Stat1Value, PassiveNumber, Characters, IsKeystone, IsNotable,
    // FlavourText, IsHidden. Stat k is the world's stat row k; class k's row is Characters row k.
    std::vector<std::uint8_t> SamplePassiveRows()
    {
        const std::vector<std::uint8_t> bytes = HudTest::ContentBytes("tables/PassiveSkills.tsv");
        std::istringstream lines(std::string(bytes.begin(), bytes.end()));
        std::string line;
        std::getline(lines, line);  // the table's name
        std::getline(lines, line);  // the columns
        Data::Testing::TableWriter rows(Data::PassiveSkills_Row::kLayout);
        while (std::getline(lines, line))
        {
            if (line.empty())
                continue;
            std::vector<std::wstring> field;
            std::size_t at = 0;
            for (;;)
            {
                const std::size_t tab = line.find('\t', at);
                field.push_back(Utility::ToWideString(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at)));
                if (tab == std::string::npos)
                    break;
                at = tab + 1;
            }
            field.resize(11);
            auto row = rows.AddRow().Set(L"Id", Data::Testing::FieldValue{field[0]}).Set(L"Name", Data::Testing::FieldValue{field[1]})
                           .Set(L"Icon", Data::Testing::FieldValue{field[2]}).Set(L"PassiveNumber", std::stoi(field[5]))
                           .Set(L"IsKeystone", field[7] == L"true").Set(L"IsNotable", field[8] == L"true")
                           .Set(L"FlavourText", Data::Testing::FieldValue{field[9]}).Set(L"IsHidden", field[10] == L"true");
            if (!field[3].empty())
                row.Set(L"Stats", Data::Testing::List{Data::Testing::Ref{std::uint32_t(std::stoi(field[3]))}}).Set(L"Stat1Value", std::stoi(field[4]));
            if (!field[6].empty())
                row.Set(L"Characters", Data::Testing::List{Data::Testing::Ref{std::uint32_t(std::stoi(field[6]))}});
        }
        return rows.Write();
    }

    // The item world (so that the character can wear what the server sends) with the sample
    // in-game layout and art, and the sample tree: graph, rows, icons, seven classes in class order,
    // the stat lines of its three stats and the named colours its tooltips use.
    Data::Testing::DataFiles SampleTreeFiles()
    {
        Data::Testing::DataFiles f = HudTest::WithSampleInGameContent(HudTest::GemDataFiles());
        Data::Testing::TableWriter characters(Data::Characters_Row::kLayout);
        for (int k = 0; k <= 6; ++k)
            characters.AddRow().Set(L"Id", Data::Testing::FieldValue{L"Metadata/Characters/Class" + std::to_wstring(k)}).Set(L"ClassNumber", k);
        f[Data::Characters_Row::kLayout.Path()] = characters.Write();
        f[Data::PassiveSkills_Row::kLayout.Path()] = SamplePassiveRows();
        f[Stats::Testing::kSamplePassiveSkillGraphPath] = Stats::Testing::WriteGraphFile(Stats::Testing::SamplePassiveSkillGraph());
        f[L"Metadata/passive_skill_stat_descriptions.txt"] = Fixtures::Utf16Text(
            L"\"Data/Stats.dat\"\r\ndescription\r\n\t1 stat_1\r\n\t1\r\n\t\t# \"+%1% to maximum Life\"\r\n"
            L"description\r\n\t1 stat_2\r\n\t1\r\n\t\t# \"+%1% to maximum Mana\" divide_by_one_hundred_2dp 1\r\n"
            L"description\r\n\t1 stat_3\r\n\t1\r\n\t\t# \"+%1%%% to Fire Resistance\"\r\n");
        for (const char* icon : {"PassiveLife.png", "PassiveMana.png", "PassiveFire.png", "PassiveKeystone.png"})
            f[L"Art/2DArt/SkillIcons/" + Utility::ToWideString(icon)] = HudTest::ContentBytes(std::string("Art/2DArt/SkillIcons/") + icon);
        return f;
    }

    struct SampleTreeWorld : HudTest::GemHudFixture
    {
        SampleTreeWorld() : GemHudFixture(SampleTreeFiles()) {}
        HudTest::SampleInGameScreen sampleScreen{Top()};
    };

    struct PassiveTreeGlTest : HudTest::GlScreen<SampleTreeWorld, kWidth, kHeight>
    {
        ~PassiveTreeGlTest() override
        {
            if (ui_)
                ui_->SetSession(nullptr, nullptr, nullptr);
            ui_.reset();
        }

        // The Brute (class 1, whose start is passive 2) with Strength 13, Dexterity 10 and
        // Intelligence 4, named by the server; the in-game UI bound to the session.
        void Attach()
        {
            items.files.files[Game::GameObjectRegister::ResourcePath] = L"";
            items.files.files[L"Metadata/TreeHero.ot"] =
                L"version 2\nextends \"nothing\"\nPositioned\n{\n}\nStats\n{\n}\nLife\n{\n}\nInventories\n{\n}\nPlayer\n{\n}\n";
            objectKind = std::make_unique<Game::RegisterObjectKind>();
            replicated = std::make_unique<Game::ReplicatedComponentFactories>();
            itemFactories = std::make_unique<Game::ItemComponentFactories>();
            hero = world.ConstructGameObject(Game::GetObjectType(L"Metadata/TreeHero"));
            ASSERT_NE(hero, nullptr);
            ActorTest::FeedLife(*hero, 100, 0, 0);
            GameTest::Bytes b;
            b.u16(0).u8(1).u32(0).u32(1);
            b.data.insert(b.data.end(), 192, 0);
            b.u8(0).u32(0);
            GameTest::StreamPair pair;
            pair.Feed(b.data);
            hero->GetComponent<Game::Components::Player>("Player")->ReadState(*pair.stream);
            for (auto [stat, value] : {std::pair{584, 13}, {590, 10}, {587, 4}})
                ActorTest::World::SetStat(*hero, stat, value);
            Deliver(Peers::InstanceWriter(12).U32(hero->GetId()).U16(0).String(L"").U32(0).U8(0).U8(0));
            ui_ = std::make_unique<InGame::InGameUI>(Top(), settings);
            ui_->SetSession(session.get(), &world, nullptr);
        }
        // Message 23: the allocated ids, respec points, point base, no bonus, class 1.
        void Passives(std::vector<std::uint16_t> ids, std::uint16_t respec, std::uint16_t base)
        {
            std::vector<std::uint8_t> raw;
            for (std::uint16_t id : ids)
                raw.insert(raw.end(), {std::uint8_t(id & 0xFF), std::uint8_t(id >> 8)});
            Deliver(Peers::InstanceWriter(23).U16(std::uint16_t(ids.size())).Raw(raw).U16(respec).U16(base).U8(0).U8(1));
        }
        InGame::PassiveSkillScreen& Screen() { return *ui_->GetPassiveSkillScreen(); }
        InGame::PassiveSkillGraphView& View() { return *Screen().GetGraphView(); }
        InGame::PassiveSkillNodeControl& Node(const wchar_t* id)
        {
            for (InGame::PassiveSkillNodeControl* control : View().GetNodeControls())
                if (control->GetName() == id)
                    return *control;
            throw std::runtime_error("no node " + Utility::ToNarrowString(id));
        }
        // Where a graph point shows on the window, in pixels.
        FloatPoint PixelOf(FloatPoint graph) { return View().LocalToScreen({View().GetContentOffset().x + graph.x, View().GetContentOffset().y + graph.y}); }
        FloatPoint CentreOf(const UI::Controls::Element& element)
        {
            const UI::FloatRect r = element.GetScreenRect();
            return {(r.left + r.right) / 2.0f, (r.top + r.bottom) / 2.0f};
        }
        void Mouse(std::uint32_t message, Platform::WParam buttons, FloatPoint at)
        {
            ui->HandleWindowMessage(nullptr, message, buttons, Platform::MakePointParam(std::int32_t(at.x), std::int32_t(at.y)));
        }
        void Click(FloatPoint at)
        {
            Mouse(Platform::Message::kMouseMove, 0, at);
            Mouse(Platform::Message::kLeftButtonDown, 1, at);
            Mouse(Platform::Message::kLeftButtonUp, 0, at);
        }
        // Drags the tree's empty space by a delta in pixels, starting where nothing lies on it.
        void Drag(FloatPoint from, FloatPoint by)
        {
            Mouse(Platform::Message::kMouseMove, 0, from);
            Mouse(Platform::Message::kLeftButtonDown, 1, from);
            Mouse(Platform::Message::kMouseMove, 1, {from.x + by.x, from.y + by.y});
            Mouse(Platform::Message::kLeftButtonUp, 0, {from.x + by.x, from.y + by.y});
        }
        Platform::Image Render() { return RenderRoot(kBackground, 16); }
        // Small shifts of glyph edges between rasteriser versions are allowed.
        static void ExpectGolden(const std::string& name, const Platform::Image& image) { GoldenImage::Expect(name, image, 60); }
        std::uint32_t At(const Platform::Image& image, FloatPoint p) { return image.At(std::uint32_t(p.x), std::uint32_t(p.y)); }

        InGame::InGameSettingsStore settings{{.showCornerMap = false}};
        std::unique_ptr<InGame::InGameUI> ui_;
        std::unique_ptr<Game::ItemComponentFactories> itemFactories;
        Game::GameObject* hero = nullptr;
    };

    // Group 1 (the Brute's, centred at (0, -1100)) with 10, 11 and 12 allocated: the links from the
    // start to 10 and 10 to 11 and the arc over the top from 11 to 12 are active, those on to 13
    // and 14 intermediate, the rest normal; the pointer rests on 13, which shows its tooltip.
    TEST_F(PassiveTreeGlTest, TheSampleTreeWithItsThreeLinkStatesAndATooltip)
    {
        ASSERT_TRUE(gl);
        Attach();
        Passives({10, 11, 12}, 2, 8);
        ui_->TogglePanel(&Screen());
        ASSERT_TRUE(Screen().IsVisible());
        ASSERT_NEAR(View().GetScaleFactor(), 0.8f, 1e-6f);
        const FloatPoint group{0.0f, -1100.0f};
        Drag({1100.0f, 700.0f}, {640.0f - PixelOf(group).x, 400.0f - PixelOf(group).y});
        ASSERT_NEAR(PixelOf(group).x, 640.0f, 1.0f);
        ASSERT_NEAR(PixelOf(group).y, 400.0f, 1.0f);
        std::vector<int> states(3, 0);
        for (const auto& link : View().GetLinks())
            ++states[std::size_t(link.State())];
        ASSERT_GE(states[InGame::PassiveSkillGraphView::kLinkActive], 3);
        ASSERT_GE(states[InGame::PassiveSkillGraphView::kLinkIntermediate], 2);
        ASSERT_GE(states[InGame::PassiveSkillGraphView::kLinkNormal], 1);
        Render();
        Mouse(Platform::Message::kMouseMove, 0, CentreOf(Node(L"heart_of_the_harbour")));
        const Platform::Image image = Render();
        EXPECT_EQ(ui->attachedPopupOwner, &Node(L"heart_of_the_harbour"));

        // The active arc's pixel over the top of group 1 against the normal arc's over the top of
        // group 2 (whose passives are not allocated): the same place in its ring, another colour.
        const float ring = View().GetOrbitRadius(1);
        const FloatPoint active = PixelOf({0.0f, -1100.0f - ring}), normal = PixelOf({953.0f, -550.0f - ring});
        ASSERT_TRUE(active.x > 0.0f && active.y > 0.0f && active.x < float(kWidth) && active.y < float(kHeight));
        ASSERT_TRUE(normal.x > 0.0f && normal.y > 0.0f && normal.x < float(kWidth) && normal.y < float(kHeight));
        EXPECT_GT(Distance(At(image, active), At(image, normal)), 40) << std::hex << At(image, active) << " " << At(image, normal);
        // A node that can be neither allocated nor is: its icon desaturated and darkened. Vigour at
        // 10 (allocated) and at 20 (group 2) share the icon: the same point of the disc, greyer.
        const FloatPoint lit = CentreOf(Node(L"vigour1")), grey = CentreOf(Node(L"vigour2"));
        ASSERT_TRUE(grey.x > 0.0f && grey.y > 0.0f && grey.x < float(kWidth) && grey.y < float(kHeight));
        const FloatPoint inside{2.0f, 2.0f};
        const std::uint32_t litPixel = At(image, {lit.x + inside.x, lit.y + inside.y}), greyPixel = At(image, {grey.x + inside.x, grey.y + inside.y});
        EXPECT_LT(Chroma(greyPixel), Chroma(litPixel)) << std::hex << greyPixel << " " << litPixel;
        EXPECT_LT(Brightness(greyPixel), Brightness(litPixel)) << std::hex << greyPixel << " " << litPixel;
        ExpectGolden("PassiveTree", image);
    }

    // Refund mode (the button's own click) with the box of what the worn armour and its socketed
    // sword need of a character with 5 Dexterity: 20 more Strength, 3 more Dexterity, in red.
    TEST_F(PassiveTreeGlTest, RefundModeWithTheRequirementsBox)
    {
        ASSERT_TRUE(gl);
        Attach();
        Passives({10, 11}, 2, 8);
        ActorTest::World::SetStat(*hero, 590, 5);
        const ItemsTest::Bytes sockets =
            ItemsTest::Bytes{}.u8(0).u32(1).u8(2).u8(1).raw(ItemsTest::SwordRecord(ItemsTest::ModsRecord{}).data).u32(1).u8(1);
        Deliver(Peers::InstanceWriter(82).U8(0).U32(21).U32(armour->GetRevision() + 1).U32(0).U32(1).U32(40).U8(0).U8(0)
                    .Raw(ItemsTest::BodyRecord(ItemsTest::ModsRecord{}, 0, sockets).data));
        ASSERT_EQ(armour->GetItems().size(), 1u);
        ui_->TogglePanel(&Screen());
        Click(CentreOf(*Screen().GetRefundButton()));
        ASSERT_EQ(View().GetMode(), InGame::PassiveSkillGraphView::kRefund);
        UI::Controls::Element& box = *Screen().GetRequirementsBox();
        ASSERT_TRUE(box.IsVisible());
        EXPECT_EQ(Screen().GetRequirementsLabel()->GetText(), L"Item Requirements:\n20 more Strength required\n3 more Dexterity required");
        Mouse(Platform::Message::kMouseMove, 0, {640.0f, 700.0f});
        const Platform::Image image = Render();
        // The label's text in red inside the box.
        const UI::FloatRect label = Screen().GetRequirementsLabel()->GetScreenRect();
        int red = 0;
        for (std::uint32_t y = std::uint32_t(label.top); y < std::uint32_t(label.bottom); ++y)
            for (std::uint32_t x = std::uint32_t(label.left); x < std::uint32_t(label.right); ++x)
            {
                const std::uint32_t pixel = image.At(x, y);
                red += ((pixel >> 16) & 0xFF) > 150 && ((pixel >> 8) & 0xFF) < 80 && (pixel & 0xFF) < 80 ? 1 : 0;
            }
        EXPECT_GT(red, 50);
        // The border is drawn inside the box: every line of the text lies clear of it.
        const UI::FloatRect drawn = box.GetScreenRect();
        const UI::Controls::BorderDefinition* border = Screen().GetRequirementsBox()->GetBorderImages();
        ASSERT_NE(border, nullptr);
        ASSERT_GT(border->TopThickness(), 0.0f) << "the sample's ornate border";
        const UI::FloatPoint scale = box.GetScale();
        EXPECT_GE(label.top, drawn.top + border->TopThickness() * scale.y) << "the first line below the top edge";
        EXPECT_LE(label.bottom, drawn.bottom - border->BottomThickness() * scale.y) << "the last line above the bottom edge";
        EXPECT_GE(label.left, drawn.left + border->LeftThickness() * scale.x);
        ExpectGolden("PassiveTreeRefund", image);
    }

    // Wheeled out to the theme's least zoom: the whole tree, smaller than the screen, in its middle.
    TEST_F(PassiveTreeGlTest, TheWholeTreeAtTheLeastZoom)
    {
        ASSERT_TRUE(gl);
        Attach();
        Passives({}, 0, 8);
        ui_->TogglePanel(&Screen());
        for (int notch = 0; notch < 8; ++notch)
            Mouse(Platform::Message::kMouseWheel, Platform::WParam(std::uint16_t(std::int16_t(-120))) << 16, {640.0f, 400.0f});
        ASSERT_NEAR(View().GetScaleFactor(), Screen().GetMinimumZoom(), 1e-6f);
        EXPECT_EQ(Screen().GetZoomSlider()->GetValue(), Screen().GetZoomSlider()->GetMinimum());
        const UI::FloatRect shown = View().GetScreenRect();
        EXPECT_LT(shown.right - shown.left, float(kWidth));
        EXPECT_NEAR(shown.left + shown.right, float(kWidth), 1.0f);
        Mouse(Platform::Message::kMouseMove, 0, {640.0f, 700.0f});
        const Platform::Image image = Render();
        ExpectGolden("PassiveTreeMinimumZoom", image);
    }
}
