// The passive skill tree as the in-game UI root builds it: the tree view over a small graph (node
// controls, orbit placement, link records and their states, class starts, attribute labels), its
// drawing on the recording device, and the node clicks that become requests to the instance peer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <tuple>

#include "../../renderer/dds_writer.h"
#include "data/character_tables.h"
#include "data/item_component_tables.h"
#include "data/skill_gem_tables.h"
#include "game/components/player.h"
#include "game/components/stats.h"
#include "data/level_tables.h"
#include "game/game_object_register.h"
#include "world/actor_component_factories.h"
#include "game_test_support.h"
#include "in_game_ui_fixture.h"
#include "instance_server.h"
#include "sample_passives.h"
#include "resource/manager.h"
#include "stats/passive_skill_allocation.h"
#include "stats/passive_skill_graph.h"
#include "stats/stat_overlay.h"
#include "tests/fixtures/data/table_writer.h"
#include "tests/fixtures/stats/sample_stats_content.h"
#include "ui/colour.h"
#include "ui/controls/child_list.h"
#include "ui/controls/style_variables.h"
#include "ui/ingame/character/passive_skill_graph_view.h"
#include "ui/ingame/character/passive_skill_node_control.h"
#include "ui/ingame/character/passive_skill_screen.h"
#include "ui/ingame/hud/experience_bar.h"
#include "items/skill_gem.h"
#include "items/sockets.h"

// Named, so that its helpers meet no other file's in a unity batch.
namespace PassiveTreeTesting
{
    using Data::Testing::List;
    using Data::Testing::Ref;
    using Peers::InstanceWriter;
    using UI::FloatPoint;
    using UI::Controls::InGame::PassiveSkillGraphView;
    using UI::Controls::InGame::PassiveSkillNodeControl;
    using UI::Controls::InGame::InGamePanel;
    using UI::Controls::InGame::PassiveSkillScreen;

    constexpr float kPi = std::numbers::pi_v<float>;

    // Graph ids of the fixture tree. Group A at the centre holds the Str start (class 1) and the
    // Int start (class 3) on its centre, a3 on orbit 1, a1 and a2 on orbit 2 (indices 3 and 6 of
    // 12) and an icon-only node on orbit 3. Group B holds the Wanderer start (class 0) and b1, b2 on
    // orbit 1; group C an old Dex start (class 2) on its centre and the later one on orbit 1; D and
    // E one node each on their centres, 100 apart on one row; F only the StrInt start (class 5), 400
    // right of and 40 below the graph's centre. "lonely" has no group.
    enum : std::uint32_t
    {
        kA1 = 1, kA2 = 2, kA3 = 3, kB1 = 4, kDeco = 5, kLonely = 6, kB2 = 7, kD1 = 8, kE1 = 9,
        kStrStart = 100, kWandererStart = 101, kDexOld = 102, kDexNew = 103, kIntStart = 104, kStrIntStart = 105,
    };
    constexpr FloatPoint kGroupA{0.0f, 0.0f}, kGroupB{2000.0f, -300.0f}, kGroupC{-1500.0f, 800.0f}, kGroupD{-400.0f, -1200.0f},
        kGroupE{-300.0f, -1200.0f}, kGroupF{400.0f, 40.0f};

    // The sample theme's values (InGameState.ui), read as the view reads them.
    float Theme(const wchar_t* name) { return UI::Controls::FindStyleFloat(name).second; }

    Data::Testing::DataFiles TreeFiles()
    {
        Data::Testing::DataFiles f = HudTest::HudDataFiles();
        // The HUD world's two classes (rows 0 Str and 1 Wanderer) and the other five after them.
        Data::Testing::TableWriter characters(Data::Characters_Row::kLayout);
        characters.AddRow().Set(L"Id", L"Metadata/Characters/Str/Str").Set(L"Name", L"Brute").Set(L"ClassNumber", 1)
            .Set(L"ActorText", L"Metadata/Hero.act").Set(L"BaseStat124", 50).Set(L"BaseStat128", 40)
            .Set(L"AnimatedObject", L"Metadata/Characters/Str/Str.ao");
        characters.AddRow().Set(L"Id", L"Metadata/Characters/StrDexInt/StrDexInt").Set(L"Name", L"Wanderer").Set(L"ClassNumber", 0);
        for (int k = 2; k <= 6; ++k)
            characters.AddRow().Set(L"Id", Data::Testing::FieldValue{L"Metadata/Characters/Class" + std::to_wstring(k)}).Set(L"ClassNumber", k);
        f[Data::Characters_Row::kLayout.Path()] = characters.Write();

        Data::Testing::TableWriter rows(Data::PassiveSkills_Row::kLayout);
        auto add = [&](const std::wstring& id, std::uint32_t graphId) {
            return rows.AddRow().Set(L"Id", Data::Testing::FieldValue{id}).Set(L"PassiveNumber", graphId).Set(L"Name", Data::Testing::FieldValue{L"Passive " + id})
                .Set(L"Icon", L"Art/tree_icon.dds");
        };
        add(L"start_str", kStrStart).Set(L"Characters", List{Ref{0}});
        add(L"ROOT", 7777);
        add(L"a1", kA1).Set(L"Stats", List{Ref{0}}).Set(L"Stat1Value", 12).Set(L"FlavourText", L"Old roots.");
        add(L"a2", kA2).Set(L"IsNotable", true);
        add(L"a3", kA3).Set(L"IsKeystone", true).Set(L"IsNotable", true);
        add(L"b1", kB1);
        add(L"deco", kDeco).Set(L"IsHidden", true);
        add(L"lonely", kLonely);
        add(L"dex_old", kDexOld).Set(L"Characters", List{Ref{2}});
        add(L"dex_new", kDexNew).Set(L"Characters", List{Ref{2}});
        add(L"wanderer", kWandererStart).Set(L"Characters", List{Ref{1}});
        add(L"b2", kB2);
        add(L"start_int", kIntStart).Set(L"Characters", List{Ref{3}});
        add(L"d1", kD1);
        add(L"e1", kE1);
        add(L"start_strint", kStrIntStart).Set(L"Characters", List{Ref{5}});
        f[Data::PassiveSkills_Row::kLayout.Path()] = rows.Write();

        Stats::Testing::GraphFile graph;
        graph.rootConnections = {kStrStart, kWandererStart, kDexOld, kDexNew, kIntStart, kStrIntStart};
        graph.groups = {
            {kGroupA.x, kGroupA.y,
             {{kStrStart, 0, 0, {kA3}}, {kIntStart, 0, 0, {}}, {kA1, 2, 3, {kA2, kB1}}, {kA2, 2, 6, {}}, {kA3, 1, 0, {kA1}}, {kDeco, 3, 0, {}}}},
            {kGroupB.x, kGroupB.y, {{kWandererStart, 0, 0, {}}, {kB1, 1, 0, {kB2}}, {kB2, 1, 1, {}}}},
            {kGroupC.x, kGroupC.y, {{kDexOld, 0, 0, {kDexNew}}, {kDexNew, 1, 3, {}}}},
            {kGroupD.x, kGroupD.y, {{kD1, 0, 0, {kE1}}}},
            {kGroupE.x, kGroupE.y, {{kE1, 0, 0, {}}}},
            {kGroupF.x, kGroupF.y, {{kStrIntStart, 0, 0, {}}}},
        };
        f[Stats::Testing::kSamplePassiveSkillGraphPath] = Stats::Testing::WriteGraphFile(graph);
        // The world's stat rows are "stat_1" on: a1 grants stat_1.
        f[L"Metadata/passive_skill_stat_descriptions.txt"] =
            Fixtures::Utf16Text(L"\"Data/Stats.dat\"\r\ndescription\r\n\t1 stat_1\r\n\t1\r\n\t\t# \"+%1% to Strength\"\r\n");

        // The sample content's tree art gives way to the solid art below (the first definition of a
        // name holds): its definitions are left out of the pack's list.
        {
            std::vector<std::uint8_t>& definitions = f.at(L"Metadata/UI/ImageDefinitions.txt");
            std::wstring text;
            for (std::size_t i = 2; i + 1 < definitions.size(); i += 2)
                text += static_cast<wchar_t>(definitions[i] | definitions[i + 1] << 8);
            std::wstring kept;
            for (std::size_t at = 0; at < text.size();)
            {
                const std::size_t end = std::min(text.find(L'\n', at), text.size());
                const std::wstring line = text.substr(at, end + 1 - at);
                if (line.find(L"PassiveTree.png") == std::wstring::npos)
                    kept += line;
                at = end + 1;
            }
            f[L"Metadata/UI/ImageDefinitions.txt"] = Fixtures::Utf16Text(kept);
        }
        // One solid texture per kind of art, so that a recorded draw tells which art it used.
        const std::pair<const wchar_t*, std::uint32_t> textures[] = {
            {L"Art/tree_icon.dds", 0xFF808080u},       {L"Art/tree_curves_normal.dds", 0xFF404040u}, {L"Art/tree_curves_mid.dds", 0xFF408040u},
            {L"Art/tree_curves_active.dds", 0xFFC0C040u}, {L"Art/tree_line.dds", 0xFF604020u},      {L"Art/tree_ornament.dds", 0xFF206080u},
            {L"Art/tree_group.dds", 0xFF302030u},      {L"Art/tree_start.dds", 0xFFA02020u},        {L"Art/tree_face.dds", 0xFF20A020u},
            {L"Art/tree_frame.dds", 0xFF2020A0u},      {L"Art/tree_glow.dds", 0xFFFFFF80u},     {L"Art/tree_line_mid.dds", 0xFF806020u},
            {L"Art/tree_line_active.dds", 0xFFA08020u}};
        for (auto [path, colour] : textures)
            f[path] = DdsWriter::Chain(std::wstring(path).find(L"curves") != std::wstring::npos ? 520 : 64, std::wstring(path).find(L"curves") != std::wstring::npos ? 520 : 64, 1, colour);
        return f;
    }

    const Data::Testing::DataFiles& CachedTreeFiles()
    {
        static const Data::Testing::DataFiles files = TreeFiles();
        return files;
    }

    std::wstring Art(const wchar_t* name) { return std::wstring(L"Art/2DArt/UIImages/PassiveSkillScreen/") + name; }

    struct PassiveTreeTest : InGameUiTesting::InGameUiTest
    {
        PassiveTreeTest() : InGameUiTest(CachedTreeFiles())
        {
            for (const wchar_t* name : {L"$PSSOrbit1Radius", L"$PSSOrbit2Radius", L"$PSSOrbit3Radius", L"$PSSOrbit4Radius", L"$PSSGraphEdgeBuffer",
                                        L"$PSSArcLineWidth", L"$PSSCentreInnerRadius"})
                EXPECT_TRUE(UI::Controls::FindStyleFloat(name).first) << "the sample theme defines " << Utility::ToNarrowString(name);
            radius1 = Theme(L"$PSSOrbit1Radius");
            radius2 = Theme(L"$PSSOrbit2Radius");
            radius4 = Theme(L"$PSSOrbit4Radius");
            edgeBuffer = Theme(L"$PSSGraphEdgeBuffer");
            arcLineWidth = Theme(L"$PSSArcLineWidth");
            DefineImage(Art(L"CurvesNormal"), 520, 520, L"Art/tree_curves_normal.dds");
            DefineImage(Art(L"CurvesIntermediate"), 520, 520, L"Art/tree_curves_mid.dds");
            DefineImage(Art(L"CurvesActive"), 520, 520, L"Art/tree_curves_active.dds");
            DefineImage(Art(L"LineNormal"), 32, 8, L"Art/tree_line.dds");
            DefineImage(Art(L"LineIntermediate"), 32, 8, L"Art/tree_line_mid.dds");
            DefineImage(Art(L"LineActive"), 32, 8, L"Art/tree_line_active.dds");
            DefineImage(Art(L"Ornament1"), 20, 10, L"Art/tree_ornament.dds");
            DefineImage(Art(L"GroupBackgroundSmall"), 40, 30, L"Art/tree_group.dds");
            DefineImage(Art(L"GroupBackgroundMedium"), 50, 44, L"Art/tree_group.dds");
            DefineImage(Art(L"GroupBackgroundLargeHalf"), 61, 25, L"Art/tree_group.dds");
            DefineImage(Art(L"StartNodeBackgroundInactive"), 48, 48, L"Art/tree_start.dds");
            DefineImage(Art(L"StartNodeBackgroundStr"), 56, 56, L"Art/tree_start.dds");
            for (const wchar_t* key : {L"StrDexInt", L"Str", L"Dex", L"Int", L"StrDex", L"StrInt", L"DexInt"})
                DefineImage(std::wstring(key) + L"PSFace", 30, 30, L"Art/tree_face.dds");
            const std::pair<const wchar_t*, std::uint32_t> frames[] = {
                {L"KeystoneFrameNormal", 50}, {L"KeystoneFrameCanAllocate", 52}, {L"KeystoneFrameActive", 54}, {L"NotableFrameNormal", 40},
                {L"NotableFrameCanAllocate", 42}, {L"NotableFrameActive", 46}, {L"PassiveFrameNormal", 30}, {L"PassiveFrameCanAllocate", 34},
                {L"PassiveFrameActive", 32}};
            for (auto [name, size] : frames)
                DefineImage(Art(name), size, size + 1, L"Art/tree_frame.dds");
            DefineImage(Art(L"AllocatedGlow"), 60, 60, L"Art/tree_glow.dds");
            DefineImage(Art(L"CanAllocateGlow"), 64, 64, L"Art/tree_glow.dds");
        }

        // The in-game UI bound to the session, the local player of the given class. Most cases
        // look at the tree at 100 %, as the zoom slider sets it; the theme's default is 80 %.
        void Attach(std::uint8_t characterClass = 1, bool fullZoom = true)
        {
            ui_ = Make();
            EnterWorld();
            SetClass(characterClass);
            ui_->SetSession(session.get(), &world, nullptr);
            if (fullZoom)
                Screen().GetZoomSlider()->SetValue(100, true);
            Requests();
        }
        void SetClass(std::uint8_t characterClass)
        {
            GameTest::Bytes b;
            b.u16(0).u8(characterClass).u32(0).u32(1);
            b.data.insert(b.data.end(), 192, 0);
            b.u8(0).u32(0);
            GameTest::StreamPair pair;
            pair.Feed(b.data);
            hero->GetComponent<Game::Components::Player>("Player")->ReadState(*pair.stream);
        }
        // Message 23: the allocated ids (little-endian), respec points, point base, no bonus, class.
        void Passives(std::vector<std::uint16_t> ids, std::uint16_t respec, std::uint16_t base, std::uint8_t characterClass = 1)
        {
            std::vector<std::uint8_t> raw;
            for (std::uint16_t id : ids)
                raw.insert(raw.end(), {static_cast<std::uint8_t>(id & 0xFF), static_cast<std::uint8_t>(id >> 8)});
            Deliver(InstanceWriter(23).U16(static_cast<std::uint16_t>(ids.size())).Raw(raw).U16(respec).U16(base).U8(0).U8(characterClass));
        }

        float radius1 = 0.0f, radius2 = 0.0f, radius4 = 0.0f, edgeBuffer = 0.0f, arcLineWidth = 0.0f;

        PassiveSkillScreen& Screen() { return *ui_->GetPassiveSkillScreen(); }
        PassiveSkillGraphView& View() { return *Screen().GetGraphView(); }
        Skills::PassiveSkillGraph& Graph() { return *Screen().GetGraph(); }
        const Skills::PassiveSkillGroup* GroupOf(std::uint32_t id) { return Graph().FindNodeByGraphId(id)->GetGroup().get(); }
        PassiveSkillNodeControl* Node(const wchar_t* name)
        {
            for (PassiveSkillNodeControl* control : View().GetNodeControls())
                if (control->GetName() == name)
                    return control;
            return nullptr;
        }
        // A node control's centre in graph coordinates.
        FloatPoint CentreOf(const PassiveSkillNodeControl& control)
        {
            const FloatPoint frame = control.GetParent()->GetPosition(), own = control.GetPosition();
            return {frame.x + own.x + control.GetWidth() / 2.0f, frame.y + own.y + control.GetHeight() / 2.0f};
        }
        // The draws of the view's own layer (background, groups, starts, links) where it stands.
        std::vector<UITest::RecordedDraw> DrawView()
        {
            BeginDraws();
            View().DrawBackground(View().GetDrawContext());
            EndDraws();
            return device.draws;
        }
        const Platform::BaseTexture* TextureOf(const std::wstring& image)
        {
            // A named image, else a whole texture by its path (a node's icon).
            auto found = UI::ImageLibrary::Get().Find(image);
            if (!found)
                found = UI::ImageLibrary::Get().FindTextureImage(image);
            return found && found->texture ? found->texture->GetTexture().get() : nullptr;
        }
        // The vertices drawn with one texture.
        std::vector<UI::SpriteVertex> VerticesWith(const std::vector<UITest::RecordedDraw>& draws, const std::wstring& image)
        {
            std::vector<UI::SpriteVertex> found;
            const Platform::BaseTexture* texture = TextureOf(image);
            for (const auto& draw : draws)
                if (draw.texture == texture && texture != nullptr)
                    found.insert(found.end(), draw.vertices.begin(), draw.vertices.end());
            return found;
        }
        // A press, and a release, with the left button at a window point; the pointer moves there first.
        void Press(FloatPoint at, bool down)
        {
            const Platform::LParam where = Platform::MakePointParam(static_cast<std::int32_t>(at.x), static_cast<std::int32_t>(at.y));
            ui->HandleWindowMessage(nullptr, Platform::Message::kMouseMove, down ? 0 : 1, where);
            ui->HandleWindowMessage(nullptr, down ? Platform::Message::kLeftButtonDown : Platform::Message::kLeftButtonUp, down ? 1 : 0, where);
        }
        void ClickAt(FloatPoint at)
        {
            Press(at, true);
            Press(at, false);
        }
        // The requests sent since the last look, as (id, graph id).
        std::vector<std::pair<std::uint8_t, std::uint64_t>> PassiveRequests()
        {
            std::vector<std::pair<std::uint8_t, std::uint64_t>> sent;
            for (const auto& request : Requests())
                if (request.id == 24 || request.id == 25)
                    sent.emplace_back(request.id, request.numbers.empty() ? 0 : request.numbers[0]);
            return sent;
        }
        // Where a graph point shows on the window, in pixels.
        FloatPoint PixelOf(FloatPoint graph) { return View().LocalToScreen({View().GetContentOffset().x + graph.x, View().GetContentOffset().y + graph.y}); }
        void MoveMouse(FloatPoint at)
        {
            ui->HandleWindowMessage(nullptr, Platform::Message::kMouseMove, 0,
                                    Platform::MakePointParam(static_cast<std::int32_t>(at.x), static_cast<std::int32_t>(at.y)));
        }
        // Wheel notches at a window point, positive away from the user.
        void Wheel(FloatPoint at, int notchesAway)
        {
            const auto delta = static_cast<std::uint16_t>(static_cast<std::int16_t>(120 * notchesAway));
            ui->HandleWindowMessage(nullptr, Platform::Message::kMouseWheel, Platform::WParam(delta) << 16,
                                    Platform::MakePointParam(static_cast<std::int32_t>(at.x), static_cast<std::int32_t>(at.y)));
        }
        // Places the view so that a graph point shows at a screen point (scale 1).
        void ShowGraphPointAt(FloatPoint graph, FloatPoint screen)
        {
            View().SetPosition(screen.x - View().GetContentOffset().x - graph.x, screen.y - View().GetContentOffset().y - graph.y);
        }
    };

    TEST_F(PassiveTreeTest, TheViewHasOneNodeControlPerPlacedPassiveInItsGroupsFrame)
    {
        Attach();
        PassiveSkillGraphView& view = View();

        // Row order; no control for the class starts of the seven classes, "ROOT" or a row without a
        // group. The old Dex start lost its class to a later row, so it is a passive like any other.
        std::vector<std::wstring> names;
        for (PassiveSkillNodeControl* control : view.GetNodeControls())
        {
            names.push_back(control->GetName());
            EXPECT_EQ(control->tag, UI::Controls::MakeTag("PassiveSkillNodeControl"));
        }
        EXPECT_EQ(names, (std::vector<std::wstring>{L"a1", L"a2", L"a3", L"b1", L"deco", L"dex_old", L"b2", L"d1", L"e1"}));
        EXPECT_EQ(view.GetClassStartRow(2).Get<Data::PassiveSkills_Row>()->Id(), L"dex_new");
        EXPECT_NEAR(view.GetClassStart(2).y, kGroupC.y + radius1, 0.01f) << "the later start row's place";
        EXPECT_EQ(view.GetClassStartRow(1).Get<Data::PassiveSkills_Row>()->Id(), L"start_str");
        EXPECT_TRUE(view.GetClassStartRow(4).IsNull());

        // A group's frame sits on its centre and holds its nodes; the icon-only node comes first,
        // takes no mouse and has no tooltip.
        UI::Controls::Standard::Frame* frameA = view.GetGroupFrame(GroupOf(kA1));
        ASSERT_NE(frameA, nullptr);
        EXPECT_EQ(frameA->GetPosition(), kGroupA);
        ASSERT_EQ(frameA->children.Size(), 4u);
        EXPECT_EQ(frameA->children[0], Node(L"deco"));
        EXPECT_EQ(frameA->children[1], Node(L"a1"));
        EXPECT_FALSE(Node(L"deco")->mouseEnabled);
        EXPECT_EQ(Node(L"deco")->GetAttachedControl(0), nullptr);
        EXPECT_TRUE(Node(L"a1")->mouseEnabled);
        EXPECT_NE(Node(L"a1")->GetAttachedControl(0), nullptr);
        EXPECT_EQ(view.GetGroupFrame(GroupOf(kStrStart)), frameA);

        // Size: the groups' extent by the outer orbit, mirrored about the centre, plus the edge
        // buffer on every side; the children's origin is the view's middle.
        const float halfWidth = std::max(std::fabs(kGroupB.x + radius4), std::fabs(kGroupC.x - radius4));
        const float halfHeight = std::max(std::fabs(kGroupC.y + radius4), std::fabs(kGroupD.y - radius4));
        EXPECT_EQ(view.GetSize(), (UI::FloatSize{2.0f * halfWidth + 2.0f * edgeBuffer, 2.0f * halfHeight + 2.0f * edgeBuffer}));
        EXPECT_EQ(view.GetContentOffset(), (FloatPoint{view.GetWidth() / 2.0f, view.GetHeight() / 2.0f}));

        // The screen and the character's allocation hold one and the same graph.
        EXPECT_EQ(Screen().GetGraph().Get(), &session->GetPassiveSkillAllocation().GetGraph());
        EXPECT_EQ(Screen().children[0], &view);
    }

    TEST_F(PassiveTreeTest, NodesFollowTheOrbitRuleAndLinksTheirStates)
    {
        Attach();
        // The Str start, then a3 (next to it) and a1 (next to a3): 10 points, 7 left.
        Passives({kA1, kA3}, 0, 10);
        PassiveSkillGraphView& view = View();

        // Orbit 2, index 3 of 12 lies right of the centre; index 6 below it.
        const FloatPoint a1 = CentreOf(*Node(L"a1")), a2 = CentreOf(*Node(L"a2"));
        EXPECT_NEAR(a1.x, kGroupA.x + radius2, 0.01f);
        EXPECT_NEAR(a1.y, kGroupA.y, 0.01f);
        EXPECT_NEAR(a2.x, kGroupA.x, 0.01f);
        EXPECT_NEAR(a2.y, kGroupA.y + radius2, 0.01f);

        // Each link of the file once, in row order, none to or from a class start; an arc within
        // one group and orbit, a straight line otherwise.
        struct Expected
        {
            const Skills::PassiveSkillGroup* from;
            const Skills::PassiveSkillGroup* to;
            std::uint32_t fromOrbit, toOrbit;
            bool arc;
            PassiveSkillGraphView::LinkState state;
        };
        const Expected expected[] = {
            {GroupOf(kA1), GroupOf(kA2), 2, 2, true, PassiveSkillGraphView::kLinkIntermediate},   // a1 - a2
            {GroupOf(kA1), GroupOf(kB1), 2, 1, false, PassiveSkillGraphView::kLinkIntermediate},  // a1 - b1
            {GroupOf(kA3), GroupOf(kA1), 1, 2, false, PassiveSkillGraphView::kLinkActive},        // a3 - a1
            {GroupOf(kB1), GroupOf(kB2), 1, 1, true, PassiveSkillGraphView::kLinkNormal},         // b1 - b2
            {GroupOf(kD1), GroupOf(kE1), 0, 0, false, PassiveSkillGraphView::kLinkNormal},        // d1 - e1
        };
        const auto& links = view.GetLinks();
        ASSERT_EQ(links.size(), std::size(expected));
        for (std::size_t i = 0; i < links.size(); ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_EQ(links[i].fromGroup, expected[i].from);
            EXPECT_EQ(links[i].toGroup, expected[i].to);
            EXPECT_EQ(links[i].fromOrbit, expected[i].fromOrbit);
            EXPECT_EQ(links[i].toOrbit, expected[i].toOrbit);
            EXPECT_EQ(links[i].IsArc(), expected[i].arc);
            EXPECT_EQ(links[i].State(), expected[i].state);
        }
        // Positions are view-local: the graph place plus half the view.
        EXPECT_NEAR(links[0].from.x, a1.x + view.GetContentOffset().x, 0.01f);
        EXPECT_NEAR(links[0].to.y, a2.y + view.GetContentOffset().y, 0.01f);
        EXPECT_EQ(links[0].fromGroupCentre, (FloatPoint{kGroupA.x + view.GetContentOffset().x, kGroupA.y + view.GetContentOffset().y}));

        // The node states follow the same allocation.
        EXPECT_TRUE(Node(L"a1")->IsAllocated());
        EXPECT_TRUE(Node(L"a2")->CanAllocate());
        EXPECT_FALSE(Node(L"b2")->CanAllocate());
        EXPECT_FALSE(Node(L"b2")->IsAllocated());

        // Refunding a1 (the server's next 23) turns its links: a3 - a1 intermediate, a1 - a2 normal.
        Passives({kA3}, 0, 10);
        EXPECT_EQ(view.GetLinks()[2].State(), PassiveSkillGraphView::kLinkIntermediate);
        EXPECT_EQ(view.GetLinks()[0].State(), PassiveSkillGraphView::kLinkNormal);
    }

    TEST(PassiveTreeArcs, TheShorterWayAroundInQuarterSectors)
    {
        using Sector = PassiveSkillGraphView::ArcSector;
        struct Case
        {
            std::uint32_t from, to;
            std::vector<Sector> sectors;
        };
        const Case cases[] = {
            // 0 and 11 of 12, either way: the short arc through the top.
            {0, 11, {{kPi, 7.0f * kPi / 6.0f, false, false}}},
            {11, 0, {{kPi, 7.0f * kPi / 6.0f, false, false}}},
            // Opposite nodes: the half ring through the left, in two quarters.
            {0, 6, {{kPi, 3.0f * kPi / 2.0f, false, false}, {kPi, 3.0f * kPi / 2.0f, false, true}}},
            // Between 1 and 3 (upper right): the left-hand art mirrored horizontally.
            {1, 3, {{7.0f * kPi / 6.0f, 3.0f * kPi / 2.0f, true, false}}},
            // Across the right: the lower quarter of it mirrored both ways, then the upper.
            {2, 4, {{4.0f * kPi / 3.0f, 3.0f * kPi / 2.0f, true, true}, {4.0f * kPi / 3.0f, 3.0f * kPi / 2.0f, true, false}}},
            // Across the bottom (the arc's angle passes 360): to 360 first, then on from 0.
            {5, 7, {{kPi, 7.0f * kPi / 6.0f, false, true}, {kPi, 7.0f * kPi / 6.0f, true, true}}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
            const auto [start, end] = PassiveSkillGraphView::ArcAngles(c.from, c.to, 12);
            const auto sectors = PassiveSkillGraphView::SplitArc(start, end);
            ASSERT_EQ(sectors.size(), c.sectors.size());
            for (std::size_t i = 0; i < sectors.size(); ++i)
            {
                EXPECT_NEAR(sectors[i].start, c.sectors[i].start, 1e-5f);
                EXPECT_NEAR(sectors[i].end, c.sectors[i].end, 1e-5f);
                EXPECT_EQ(sectors[i].mirrorX, c.sectors[i].mirrorX);
                EXPECT_EQ(sectors[i].mirrorY, c.sectors[i].mirrorY);
            }
        }
        EXPECT_TRUE(PassiveSkillGraphView::SplitArc(0.0f, 0.00005f).empty());
    }

    TEST_F(PassiveTreeTest, ArcsAreRingSectorsOfTheStatesCurvesImage)
    {
        Attach();
        Passives({kA1, kA3}, 0, 10);
        PassiveSkillGraphView& view = View();
        const struct
        {
            std::uint32_t orbit;
            float outer, inner;
        } radii[] = {{1, 104.0f, 88.0f - arcLineWidth - 16.0f}, {2, 184.0f, 168.0f - arcLineWidth - 16.0f},
                     {3, 357.0f, 341.0f - arcLineWidth - 16.0f}, {4, 515.0f, 499.0f - arcLineWidth - 16.0f}};
        const wchar_t* curves[3] = {L"CurvesNormal", L"CurvesIntermediate", L"CurvesActive"};
        for (int state = 0; state < 3; ++state)
            for (const auto& r : radii)
            {
                const auto& record = view.GetArcRecord(PassiveSkillGraphView::LinkState(state), r.orbit);
                EXPECT_EQ(record.outerRadius, r.outer);
                EXPECT_EQ(record.innerRadius, r.inner);
                EXPECT_EQ(record.image, UI::ImageLibrary::Get().Find(Art(curves[state])));
                EXPECT_EQ(record.textureExtent, (FloatPoint{519.0f, 519.0f}));
            }

        // Drawn: a1 - a2 (orbit 2, intermediate) from the right down to the bottom, b1 - b2 (orbit 1,
        // normal, indices 0 and 1 of 6) a sixth of the ring clockwise from the top. Every vertex lies on the ring's inner or outer
        // edge, within the quarter the arc covers.
        struct Drawn
        {
            const wchar_t* image;
            FloatPoint group;
            float inner, outer;
            float fromAngle, toAngle;  // screen angle, clockwise from the top, degrees
            FloatPoint centre;          // where the group is shown, the tree covering the screen
        };
        const Drawn drawn[] = {{L"CurvesIntermediate", kGroupA, 168.0f - arcLineWidth - 16.0f, 184.0f, 90.0f, 180.0f, {1280.0f, 800.0f}},
                               {L"CurvesNormal", kGroupB, 88.0f - arcLineWidth - 16.0f, 104.0f, 0.0f, 60.0f, {1500.0f, 800.0f}}};
        for (const Drawn& d : drawn)
        {
            SCOPED_TRACE(Utility::ToNarrowString(d.image));
            const FloatPoint centre = d.centre;
            ShowGraphPointAt(d.group, centre);
            const auto vertices = VerticesWith(DrawView(), Art(d.image));
            ASSERT_FALSE(vertices.empty());
            float lowest = 360.0f, highest = 0.0f;
            for (const UI::SpriteVertex& v : vertices)
            {
                const float dx = v.x + 0.5f - centre.x, dy = v.y + 0.5f - centre.y;
                const float distance = std::sqrt(dx * dx + dy * dy);
                EXPECT_TRUE(std::fabs(distance - d.inner) < 1.5f || std::fabs(distance - d.outer) < 1.5f) << distance;
                float angle = std::atan2(dx, -dy) * 180.0f / kPi;
                if (angle < -1.0f)
                    angle += 360.0f;
                lowest = std::min(lowest, angle);
                highest = std::max(highest, angle);
            }
            EXPECT_NEAR(lowest, d.fromAngle, 1.0f);
            EXPECT_NEAR(highest, d.toAngle, 1.0f);
        }
    }

    struct Box
    {
        float left, top, right, bottom;
    };
    // The bounding boxes of the quads (six vertices each) drawn with one texture, in draw order,
    // back on whole pixels (vertices lie on pixel centres).
    std::vector<Box> Quads(const std::vector<UI::SpriteVertex>& vertices)
    {
        std::vector<Box> boxes;
        for (std::size_t i = 0; i + 6 <= vertices.size(); i += 6)
        {
            Box b{1e9f, 1e9f, -1e9f, -1e9f};
            for (std::size_t j = i; j < i + 6; ++j)
            {
                b.left = std::min(b.left, vertices[j].x + 0.5f);
                b.top = std::min(b.top, vertices[j].y + 0.5f);
                b.right = std::max(b.right, vertices[j].x + 0.5f);
                b.bottom = std::max(b.bottom, vertices[j].y + 0.5f);
            }
            boxes.push_back(b);
        }
        return boxes;
    }
    void ExpectBoxes(const std::vector<Box>& actual, const std::vector<Box>& expected)
    {
        ASSERT_EQ(actual.size(), expected.size());
        for (std::size_t i = 0; i < actual.size(); ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_NEAR(actual[i].left, expected[i].left, 1.0f);
            EXPECT_NEAR(actual[i].top, expected[i].top, 1.0f);
            EXPECT_NEAR(actual[i].right, expected[i].right, 1.0f);
            EXPECT_NEAR(actual[i].bottom, expected[i].bottom, 1.0f);
        }
    }

    TEST_F(PassiveTreeTest, StraightLinksGroupBackgroundsAndClassStartsAreDrawnWhereTheyShow)
    {
        Attach();
        Passives({kA1, kA3}, 0, 10);

        // d1 - e1 runs 100 units to the right: the normal line repeated between the two places,
        // an ornament 30 in from each end, the first turned by 0, the second by the angle reversed.
        ShowGraphPointAt(kGroupD, {1000.0f, 800.0f});
        auto draws = DrawView();
        const auto line = Quads(VerticesWith(draws, Art(L"LineNormal")));
        ASSERT_FALSE(line.empty());
        EXPECT_NEAR(line.front().left, 1000.0f, 1.0f);
        EXPECT_NEAR(line.back().right, 1100.0f, 1.0f);
        EXPECT_TRUE(VerticesWith(draws, Art(L"LineActive")).empty()) << "the other links are off the screen";
        // The ornament (20 x 10) turns about the middle of its left edge.
        ExpectBoxes(Quads(VerticesWith(draws, Art(L"Ornament1"))), {{1030.0f, 795.0f, 1050.0f, 805.0f}, {1050.0f, 795.0f, 1070.0f, 805.0f}});
        EXPECT_TRUE(VerticesWith(draws, Art(L"GroupBackgroundSmall")).empty()) << "D and E use orbit 0 only";

        // Group A uses orbits 1 to 3: the large half above the centre and mirrored below it, the
        // medium and the small background centred. The own start (class 1) and its face on the
        // centre; the Int start on the same place is not drawn again. (Shown right of and below the
        // middle, so that the StrInt start 400 right of it and group C's art are off the screen.)
        ShowGraphPointAt(kGroupA, {2200.0f, 820.0f});
        draws = DrawView();
        ExpectBoxes(Quads(VerticesWith(draws, Art(L"GroupBackgroundSmall"))),
                    {{2170.0f, 795.0f, 2231.0f, 820.0f}, {2170.0f, 820.0f, 2231.0f, 845.0f}, {2175.0f, 798.0f, 2225.0f, 842.0f},
                     {2180.0f, 805.0f, 2220.0f, 835.0f}});
        ExpectBoxes(Quads(VerticesWith(draws, Art(L"StartNodeBackgroundStr"))), {{2172.0f, 792.0f, 2228.0f, 848.0f}});
        ExpectBoxes(Quads(VerticesWith(draws, L"StrPSFace")), {{2185.0f, 805.0f, 2215.0f, 835.0f}});
        EXPECT_FALSE(VerticesWith(draws, Art(L"LineActive")).empty()) << "a3 - a1, both allocated";
        EXPECT_FALSE(VerticesWith(draws, Art(L"LineIntermediate")).empty()) << "a1 - b1";

        // Another class's start shows the inactive background with that class's face (group B as
        // far left as the tree, covering the screen, lets it be shown).
        ShowGraphPointAt(kGroupB, {1500.0f, 800.0f});
        draws = DrawView();
        ExpectBoxes(Quads(VerticesWith(draws, Art(L"StartNodeBackgroundInactive"))), {{1476.0f, 776.0f, 1524.0f, 824.0f}});
        ExpectBoxes(Quads(VerticesWith(draws, L"StrDexIntPSFace")), {{1485.0f, 785.0f, 1515.0f, 815.0f}});

        // Without a session no start is drawn at all.
        View().SetSession(nullptr);
        ShowGraphPointAt(kGroupA, {1280.0f, 800.0f});
        draws = DrawView();
        EXPECT_TRUE(VerticesWith(draws, Art(L"StartNodeBackgroundStr")).empty());
        EXPECT_FALSE(VerticesWith(draws, Art(L"GroupBackgroundSmall")).empty());
    }

    TEST_F(PassiveTreeTest, AttributeLabelsSitAroundTheOwnStartAndFollowTheirStats)
    {
        Attach();
        PassiveSkillGraphView& view = View();
        auto* stats = hero->GetComponent<Game::Components::Stats>("Stats");
        stats->GetOverlay().SetStatValue(584, 32);
        stats->GetOverlay().SetStatValue(590, -5);
        stats->GetOverlay().SetStatValue(587, 14);
        stats->GetOverlay().SetStatValue(585, 99);

        const float angles[3] = {5.0f * kPi / 3.0f, kPi / 3.0f, kPi};
        const wchar_t* texts[3] = {L"32", L"-5", L"14"};
        for (std::size_t i = 0; i < 3; ++i)
        {
            SCOPED_TRACE(i);
            UI::Controls::Standard::AdvancedLabel* label = view.GetAttributeLabel(i);
            EXPECT_EQ(label->GetText(), texts[i]);
            EXPECT_EQ(label->GetForegroundColour(), PassiveSkillGraphView::kAttributeColours[i]);
            EXPECT_TRUE(label->mouseEnabled);
            auto* tip = dynamic_cast<UI::Controls::Standard::ThemedLabel*>(label->GetAttachedControl(0));
            ASSERT_NE(tip, nullptr);
            EXPECT_EQ(tip->GetText(), PassiveSkillGraphView::kAttributeTooltips[i]);
            // Centred on the start of the class (1, on group A's centre), 120 out at its angle.
            const FloatPoint position = label->GetPosition();
            EXPECT_NEAR(position.x + label->GetWidth() / 2.0f, kGroupA.x + Theme(L"$PSSCentreInnerRadius") * std::sin(angles[i]), 0.01f);
            EXPECT_NEAR(position.y + label->GetHeight() / 2.0f, kGroupA.y + Theme(L"$PSSCentreInnerRadius") * std::cos(angles[i]), 0.01f);
        }
        EXPECT_GT(view.GetAttributeLabel(0)->GetWidth(), 0.0f);
        EXPECT_EQ(std::wstring(PassiveSkillGraphView::kAttributeTooltips[0]), L"2 Strength = +1 Life\n5 Strength = +1% Melee Physical Damage");
        EXPECT_EQ(PassiveSkillGraphView::kAttributeColours[2], 0xff5882ffu);
    }

    TEST_F(PassiveTreeTest, NodeClicksAreRequestsAndTheTreeFollowsTheServer)
    {
        using Requests = std::vector<std::pair<std::uint8_t, std::uint64_t>>;
        Attach();
        Passives({}, 1, 10);
        ui_->ShowPanel(&Screen(), false);
        const FloatPoint middle{1280.0f, 800.0f};
        // Group B lies far right: shown left of the middle, so that the tree still covers the screen.
        const FloatPoint right{1600.0f, 800.0f};
        const std::wstring allocate = L"Audio/Sound Effects/UI/allocate_passive.ogg", click = L"Audio/Sound Effects/UI/click_01_up.ogg";

        // a3 lies next to the own start: allocatable, so the allocate sound, and request 24.
        ShowGraphPointAt(CentreOf(*Node(L"a3")), middle);
        sounds.clear();
        ClickAt(middle);
        EXPECT_EQ(PassiveRequests(), (Requests{{24, kA3}}));
        EXPECT_EQ(sounds, (std::vector<std::wstring>{allocate}));
        // Nothing changes until the server says so.
        EXPECT_FALSE(Node(L"a3")->IsAllocated());
        Passives({kA3}, 1, 10);
        EXPECT_TRUE(Node(L"a3")->IsAllocated());

        // b1 cannot be allocated: the plain click sound, and the request all the same.
        ShowGraphPointAt(CentreOf(*Node(L"b1")), right);
        sounds.clear();
        ClickAt(right);
        EXPECT_EQ(PassiveRequests(), (Requests{{24, kB1}}));
        EXPECT_EQ(sounds, (std::vector<std::wstring>{click}));

        // Pressed on b1 and released on b2: no click on either.
        const FloatPoint b2 = CentreOf(*Node(L"b2")), b1 = CentreOf(*Node(L"b1"));
        Press(right, true);
        Press({right.x + b2.x - b1.x, right.y + b2.y - b1.y}, false);
        EXPECT_TRUE(PassiveRequests().empty());

        // Refund mode: request 25; the allocate sound only where the refund keeps the tree whole.
        ShowGraphPointAt(CentreOf(*Node(L"a3")), middle);
        Screen().SetRefundMode(PassiveSkillGraphView::kRefund);
        sounds.clear();
        ClickAt(middle);
        EXPECT_EQ(PassiveRequests(), (Requests{{25, kA3}}));
        EXPECT_EQ(sounds, (std::vector<std::wstring>{allocate}));
        ShowGraphPointAt(CentreOf(*Node(L"b1")), right);
        sounds.clear();
        ClickAt(right);
        EXPECT_EQ(PassiveRequests(), (Requests{{25, kB1}}));
        EXPECT_EQ(sounds, (std::vector<std::wstring>{click}));

        // The icon-only node takes no click: it falls through to the screen beneath.
        Screen().SetRefundMode(PassiveSkillGraphView::kAllocate);
        ShowGraphPointAt(CentreOf(*Node(L"deco")), middle);
        ClickAt(middle);
        EXPECT_TRUE(PassiveRequests().empty());

        // Unbound, a click does nothing.
        ShowGraphPointAt(CentreOf(*Node(L"a1")), middle);
        ui_->SetSession(nullptr, nullptr, nullptr);
        sounds.clear();
        ClickAt(middle);
        EXPECT_TRUE(PassiveRequests().empty());
        EXPECT_TRUE(sounds.empty());
    }

    TEST_F(PassiveTreeTest, TheScreenLeavesEveryListenerItJoined)
    {
        Attach();
        Passives({}, 1, 10);
        auto points = [this] { return Screen().GetPointsLabel()->GetText(); };
        auto strength = [this] { return View().GetAttributeLabel(0)->GetText(); };
        auto& overlay = hero->GetComponent<Game::Components::Stats>("Stats")->GetOverlay();
        EXPECT_EQ(points(), L"9 Points Left");

        // Unbound, neither the allocation nor the stats reach the screen.
        ui_->SetSession(nullptr, nullptr, nullptr);
        Passives({kA3}, 1, 10);
        overlay.SetStatValue(584, 50);
        EXPECT_EQ(points(), L"9 Points Left");
        EXPECT_EQ(strength(), L"0");

        // Bound again, both do, once each.
        ui_->SetSession(session.get(), &world, nullptr);
        EXPECT_EQ(points(), L"8 Points Left");
        EXPECT_EQ(strength(), L"50");
        overlay.SetStatValue(584, 51);
        EXPECT_EQ(strength(), L"51");

        // The area change destroys the player before the UI is unbound: unbinding then leaves
        // nothing of the player's (the sanitizer sees any touch of it).
        Deliver(Peers::InstanceWriter(10).U32(SessionTest::AreaHash(0)).String(L"inst").U32(42).U8(0).Raw(std::array<std::uint8_t, 4>{}).U16(0).U16(0));
        ASSERT_EQ(world.GetLocalPlayer(), nullptr);
        hero = nullptr;
        ui_->SetSession(nullptr, nullptr, nullptr);

        // A destroyed screen has left the allocation: the next 23 reaches nothing of it.
        ui_->SetSession(session.get(), &world, nullptr);
        ui_.reset();
        Passives({}, 1, 10);
    }

    TEST_F(PassiveTreeTest, NodeArtFollowsKindAndStateWithTooltipAndGlows)
    {
        Attach();
        Passives({}, 0, 10);
        PassiveSkillNodeControl& a1 = *Node(L"a1");  // plain, a stat line and flavour text
        PassiveSkillNodeControl& a2 = *Node(L"a2");  // notable
        PassiveSkillNodeControl& a3 = *Node(L"a3");  // keystone and notable: the keystone's art
        PassiveSkillNodeControl& b1 = *Node(L"b1");
        UI::ImageLibrary& library = UI::ImageLibrary::Get();
        const wchar_t* states[3] = {L"FrameNormal", L"FrameCanAllocate", L"FrameActive"};
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(a3.GetFrameImage(i), library.Find(Art((std::wstring(L"Keystone") + states[i]).c_str())));
            EXPECT_EQ(a2.GetFrameImage(i), library.Find(Art((std::wstring(L"Notable") + states[i]).c_str())));
            EXPECT_EQ(a1.GetFrameImage(i), library.Find(Art((std::wstring(L"Passive") + states[i]).c_str())));
        }
        // The largest frame, each way; an icon-only node is its icon's size.
        EXPECT_EQ(a3.GetSize(), (UI::FloatSize{54.0f, 55.0f}));
        EXPECT_EQ(a2.GetSize(), (UI::FloatSize{46.0f, 47.0f}));
        EXPECT_EQ(a1.GetSize(), (UI::FloatSize{34.0f, 35.0f}));
        EXPECT_EQ(Node(L"deco")->GetSize(), (UI::FloatSize{64.0f, 64.0f}));

        // Nothing allocated: a3 (next to the start) can be allocated and glows as a hint.
        EXPECT_EQ(a3.GetCurrentFrame(), a3.GetFrameImage(PassiveSkillNodeControl::kFrameCanAllocate));
        EXPECT_EQ(a1.GetCurrentFrame(), a1.GetFrameImage(PassiveSkillNodeControl::kFrameNormal));
        EXPECT_TRUE(a3.HasHintGlow());
        EXPECT_FALSE(a1.HasHintGlow());
        EXPECT_EQ(a3.GetTooltipLabel()->GetText(), L"<bigger>{Passive a3}\n\n\n<dodgerblue>{Click to allocate}");
        EXPECT_EQ(a1.GetTooltipLabel()->GetText(),
                  L"<bigger>{Passive a1}\n\n+12 to Strength\n\n<red>{Requirements not met}\n\n<colour:argb(255,175,96,37)>{<italic>{Old roots.}}");

        // The hint glow pulses: its tint is 0.2 + 0.8 |sin 2.2 t| grey, t the UI's running time.
        auto tinted = [](float v) {
            auto& batch = UI::Renderer2D::Get().batch;
            batch.PushTint(UI::PackColourARGB(1.0f, v, v, v));
            const std::uint32_t colour = batch.ShaderPathColour();
            batch.PopTint();
            return colour;
        };
        auto drawNode = [this](PassiveSkillNodeControl& node) {
            BeginDraws();
            node.Draw(node.GetDrawContext());
            EndDraws();
            return device.draws;
        };
        ui->totalTime = 0.5f;
        auto draws = drawNode(a3);
        auto glow = VerticesWith(draws, Art(L"CanAllocateGlow"));
        ASSERT_EQ(glow.size(), 6u);
        EXPECT_EQ(glow[0].colour, tinted(0.2f + 0.8f * std::fabs(std::sin(2.2f * 0.5f))));
        EXPECT_NE(glow[0].colour, tinted(1.0f));
        // The icon disc: 64 triangles, radius 0.667 of half the width, grey by 0.4, tint 0.79.
        auto disc = VerticesWith(draws, L"Art/tree_icon.dds");
        ASSERT_EQ(disc.size(), 64u * 3u);
        EXPECT_EQ(disc[0].saturation, 0.4f);
        EXPECT_EQ(disc[0].colour, tinted(0.79f));
        const FloatPoint centre{a3.GetScreenX() + 27.0f, a3.GetScreenY() + 27.5f};
        float reach = 0.0f;
        for (const auto& v : disc)
            reach = std::max(reach, std::hypot(v.x + 0.5f - centre.x, v.y + 0.5f - centre.y));
        EXPECT_NEAR(reach, 0.667f * 27.0f, 1.0f);
        // The frame of the state last.
        EXPECT_EQ(Quads(VerticesWith(draws, Art(L"KeystoneFrameCanAllocate"))).size(), 1u);

        // a1 with neither flag: tint 0.58, and no glow.
        draws = drawNode(a1);
        disc = VerticesWith(draws, L"Art/tree_icon.dds");
        ASSERT_FALSE(disc.empty());
        EXPECT_EQ(disc[0].colour, tinted(0.58f));
        EXPECT_TRUE(VerticesWith(draws, Art(L"CanAllocateGlow")).empty());

        // The first allocation ends every hint glow; allocated, the status line goes.
        Passives({kA3}, 0, 10);
        EXPECT_FALSE(a1.HasHintGlow() || a2.HasHintGlow() || a3.HasHintGlow() || b1.HasHintGlow());
        EXPECT_EQ(a3.GetCurrentFrame(), a3.GetFrameImage(PassiveSkillNodeControl::kFrameActive));
        EXPECT_EQ(a3.GetTooltipLabel()->GetText(), L"<bigger>{Passive a3}\n");
        EXPECT_EQ(a1.GetCurrentFrame(), a1.GetFrameImage(PassiveSkillNodeControl::kFrameCanAllocate));

        // Allocated, a plain node glows and shows its disc in full colour; a keystone shows no glow.
        Passives({kA1, kA3}, 0, 10);
        draws = drawNode(a1);
        ASSERT_EQ(VerticesWith(draws, Art(L"AllocatedGlow")).size(), 6u);
        EXPECT_NEAR(Quads(VerticesWith(draws, Art(L"AllocatedGlow")))[0].left, a1.GetScreenX() + 17.0f - 30.0f, 1.0f);
        disc = VerticesWith(draws, L"Art/tree_icon.dds");
        ASSERT_FALSE(disc.empty());
        EXPECT_EQ(disc[0].saturation, 1.0f);
        EXPECT_EQ(disc[0].colour, 0xFFFFFFFFu);
        EXPECT_TRUE(VerticesWith(drawNode(a3), Art(L"AllocatedGlow")).empty());

        // Only a change of flags rewrites the text: b2 keeps "Requirements not met" when the points
        // run out, while a2, which could be allocated and now cannot, says "Unallocated".
        PassiveSkillNodeControl& b2 = *Node(L"b2");
        EXPECT_EQ(b2.GetTooltipLabel()->GetText(), L"<bigger>{Passive b2}\n\n\n<red>{Requirements not met}");
        Passives({kA1, kA3}, 0, 3);
        EXPECT_EQ(b2.GetTooltipLabel()->GetText(), L"<bigger>{Passive b2}\n\n\n<red>{Requirements not met}");
        EXPECT_EQ(a2.GetTooltipLabel()->GetText(), L"<bigger>{Passive a2}\n\n\nUnallocated");
    }

    TEST_F(PassiveTreeTest, TheScreensFrameTitleButtonsAndBoxes)
    {
        Attach();
        PassiveSkillScreen& screen = Screen();
        EXPECT_EQ(screen.GetKind(), InGamePanel::kFullScreen);
        EXPECT_EQ(screen.GetBackgroundColour(), 0xff000000u);
        EXPECT_TRUE(screen.mouseEnabled);
        UI::Controls::Standard::AdvancedLabel* title = screen.GetTitleLabel();
        EXPECT_EQ(title->GetText(), L"Skills");
        EXPECT_TRUE(title->IsVisible());
        EXPECT_EQ(title->GetSize(), (UI::FloatSize{244.0f, 42.0f}));
        EXPECT_EQ(title->GetPosition().y, 80.0f);
        EXPECT_EQ(title->anchorMode, UI::Controls::kAnchorCentre);
        UI::Controls::Element* close = screen.GetCloseButton();
        EXPECT_EQ(close->GetPosition().y, 77.0f);
        EXPECT_EQ(close->anchorMode, UI::Controls::kAnchorCentre);
        EXPECT_EQ(close->anchorOffset, 440.0f);
        EXPECT_GT(screen.children.IndexOf(close), screen.children.IndexOf(title)) << "brought to the front";
        EXPECT_GT(screen.children.IndexOf(close), screen.children.IndexOf(screen.GetPointsFrame()));
        EXPECT_EQ(screen.GetTitleIcon()->GetPosition().y, 17.0f);
        EXPECT_EQ(screen.GetPointsFrame()->GetPosition().y, 150.0f);
        EXPECT_EQ(screen.GetRefundButton()->GetSize(), (UI::FloatSize{270.0f, Theme(L"$buttonHeight")}));
        EXPECT_EQ(screen.GetRefundButton()->GetText(), L"refund a skill") << "the button shows its text in lower case";

        UI::Controls::Standard::Frame* box = screen.GetRequirementsBox();
        EXPECT_FALSE(box->IsVisible());
        EXPECT_EQ(box->GetBackgroundColour(), 0xdc000000u);
        ASSERT_NE(box->GetBorderImages(), nullptr);
        EXPECT_EQ(box->GetBorderImages()->topLeft, UI::ImageLibrary::Get().Find(L"Art/2DArt/UIImages/Borders/OrnateTopLeft"));
        UI::Controls::Standard::Label* label = screen.GetRequirementsLabel();
        EXPECT_EQ(label->GetPosition(), (FloatPoint{10.0f, 10.0f}));
        EXPECT_EQ(label->GetWidth(), 492.0f);
        EXPECT_EQ(label->GetForegroundColour(), 0xffff0000u);
    }

    TEST_F(PassiveTreeTest, FadeFramesDarkenTowardsTheEdges)
    {
        DefineImage(L"Art/2DArt/UIImages/FadeCorner", 20, 16, L"Art/hud_red.dds");
        DefineImage(L"Art/2DArt/UIImages/FadeSide", 8, 6, L"Art/hud_grey.dds");
        UI::Controls::InGame::FadeFrame fade;
        EXPECT_FALSE(fade.mouseEnabled);
        fade.SetSizeXY(300.0f, 200.0f);
        BeginDraws();
        fade.Draw({{100.0f, 100.0f}, {1.0f, 1.0f}, &UI::Renderer2D::Get().batch});
        EndDraws();

        // The corners at their natural size, each mirrored to face its corner: the texture's left
        // edge (u at its least) lies on the outside.
        const auto cornerVertices = VerticesWith(device.draws, L"Art/2DArt/UIImages/FadeCorner");
        ExpectBoxes(Quads(cornerVertices), {{100.0f, 100.0f, 120.0f, 116.0f}, {380.0f, 100.0f, 400.0f, 116.0f}, {100.0f, 284.0f, 120.0f, 300.0f},
                                            {380.0f, 284.0f, 400.0f, 300.0f}});
        const auto image = UI::ImageLibrary::Get().Find(L"Art/2DArt/UIImages/FadeCorner");
        const bool mirroredX[4] = {false, true, false, true}, mirroredY[4] = {false, false, true, true};
        for (std::size_t q = 0; q < 4; ++q)
        {
            SCOPED_TRACE(q);
            const UI::SpriteVertex* outer = nullptr;
            for (std::size_t i = q * 6; i < q * 6 + 6; ++i)
            {
                const UI::SpriteVertex& v = cornerVertices[i];
                const bool left = v.x < 100.0f + (q % 2 == 0 ? 10.0f : 290.0f), top = v.y < 100.0f + (q < 2 ? 8.0f : 192.0f);
                if (left && top)
                    outer = &v;
            }
            ASSERT_NE(outer, nullptr);
            EXPECT_NEAR(outer->u, mirroredX[q] ? image->umax : image->umin, 1e-4f);
            EXPECT_NEAR(outer->v, mirroredY[q] ? image->vmax : image->vmin, 1e-4f);
        }

        // The sides between them: along the top and bottom stretched, down the left and right
        // repeated on their side; together they fill the edges between the corners.
        Box top{1e9f, 1e9f, -1e9f, -1e9f}, bottom = top, left = top, right = top;
        auto grow = [](Box& b, const Box& q) {
            b = {std::min(b.left, q.left), std::min(b.top, q.top), std::max(b.right, q.right), std::max(b.bottom, q.bottom)};
        };
        for (const Box& q : Quads(VerticesWith(device.draws, L"Art/2DArt/UIImages/FadeSide")))
            grow(q.top == 100.0f ? top : q.bottom == 300.0f ? bottom : q.left == 100.0f ? left : right, q);
        ExpectBoxes({top, bottom, left, right},
                    {{120.0f, 100.0f, 380.0f, 106.0f}, {120.0f, 294.0f, 380.0f, 300.0f}, {100.0f, 116.0f, 106.0f, 284.0f}, {394.0f, 116.0f, 400.0f, 284.0f}});
    }

    TEST_F(PassiveTreeTest, PointsRespecPointsAndRefundMode)
    {
        DefineImage(Art(L"PointsBackground"), 220, 40);
        Attach();
        PassiveSkillScreen& screen = Screen();
        struct Case
        {
            std::vector<std::uint16_t> allocated;
            std::uint16_t respec, base;
            const wchar_t* points;  // null: no points box
            const wchar_t* respecText;
            bool button;
        };
        const Case cases[] = {
            {{}, 1, 2, L"1 Point Left", L"1 Respec Point Left", true},
            {{}, 0, 6, L"5 Points Left", L"0 Respec Points Left", false},
            {{kA3}, 3, 2, nullptr, L"3 Respec Points Left", true},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.base);
            Passives(c.allocated, c.respec, c.base);
            EXPECT_EQ(screen.GetPointsBox()->IsVisible(), c.points != nullptr);
            if (c.points != nullptr)
            {
                EXPECT_EQ(screen.GetPointsLabel()->GetText(), c.points);
            }
            EXPECT_TRUE(screen.GetRespecBox()->IsVisible());
            EXPECT_EQ(screen.GetRespecLabel()->GetText(), c.respecText);
            EXPECT_EQ(screen.GetRefundButton()->IsVisible(), c.button);
            // Left to right with gaps of 15; the respec box at 0 without the points box.
            const float respecX = c.points != nullptr ? screen.GetPointsBox()->GetPosition().x + 220.0f + 15.0f : 0.0f;
            EXPECT_EQ(screen.GetRespecBox()->GetPosition().x, respecX);
            if (c.button)
            {
                EXPECT_EQ(screen.GetRefundButton()->GetPosition().x, respecX + 220.0f + 15.0f);
            }
        }

        // The button switches node clicks between allocating and refunding; any change of points,
        // allocation or level ends refund mode.
        auto press = [&] { screen.GetRefundButton()->Click.Raise(screen.GetRefundButton()); };
        press();
        EXPECT_EQ(View().GetMode(), PassiveSkillGraphView::kRefund);
        EXPECT_EQ(screen.GetRefundButton()->GetText(), L"cancel refund") << "a button shows its text in lower case";
        press();
        EXPECT_EQ(View().GetMode(), PassiveSkillGraphView::kAllocate);
        EXPECT_EQ(screen.GetRefundButton()->GetText(), L"refund a skill");
        press();
        Passives({kA3, kA1}, 3, 4);
        EXPECT_EQ(View().GetMode(), PassiveSkillGraphView::kAllocate);
        EXPECT_EQ(screen.GetRefundButton()->GetText(), L"refund a skill");
        press();
        hero->GetComponent<Game::Components::Player>("Player")->SetExperience(Data::GetLevelThreshold(3));
        EXPECT_EQ(View().GetMode(), PassiveSkillGraphView::kAllocate);
    }

    TEST_F(PassiveTreeTest, HostileGraphsAndClassesAreSurvived)
    {
        Attach();
        Passives({}, 0, 10);
        // A group centre that is not a number, an orbit without slots, an orbit past the five:
        // those nodes get no control and no link; the rest of the tree stands.
        Stats::Testing::GraphFile file;
        file.positionsPerOrbit = {1, 6, 0, 12, 40};
        file.groups = {{std::numeric_limits<float>::quiet_NaN(), 0.0f, {{kA1, 1, 0, {kB1}}}},
                       {0.0f, 0.0f, {{kA2, 2, 0, {kB1}}, {kA3, 7, 0, {kB1}}, {kB1, 1, 0, {kB2}}, {kB2, 1, 1, {}}}}};
        Resource::Manager manager;
        Skills::PassiveSkillGraph graph(L"hostile.psg", manager, Stats::Testing::WriteGraphFile(file));
        PassiveSkillGraphView view(&graph);
        std::vector<std::wstring> names;
        for (PassiveSkillNodeControl* control : view.GetNodeControls())
            names.push_back(control->GetName());
        EXPECT_EQ(names, (std::vector<std::wstring>{L"b1", L"b2"}));
        EXPECT_TRUE(std::isfinite(view.GetWidth()) && std::isfinite(view.GetHeight()));

        // A class the player cannot have (the server's byte): no own start, one warning.
        HudTest::WarningLog log;
        SetClass(200);
        view.SetSession(session.get());
        view.Refresh(session->GetPassiveSkillAllocation());
        view.Refresh(session->GetPassiveSkillAllocation());
        EXPECT_EQ(view.GetPlayerClass(), -1);
        EXPECT_EQ(std::count_if(log.lines.begin(), log.lines.end(), [](const std::wstring& line) { return line.find(L"200") != std::wstring::npos; }), 1);
        ASSERT_EQ(view.GetLinks().size(), 1u);
        EXPECT_EQ(view.GetLinks()[0].fromOrbit, 1u);
        for (int i = 0; i < 3; ++i)
        {
            const FloatPoint place = view.GetAttributeLabel(static_cast<std::size_t>(i))->GetPosition();
            EXPECT_TRUE(std::isfinite(place.x) && std::isfinite(place.y));
        }
        BeginDraws();
        view.DrawBackground(view.GetDrawContext());
        EndDraws();
        for (const auto& draw : device.draws)
            for (const auto& v : draw.vertices)
                ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));

        // No groups at all: a view of twice the edge buffer, and nothing to draw but the background.
        Skills::PassiveSkillGraph empty(L"empty.psg", manager, Stats::Testing::WriteGraphFile({}));
        PassiveSkillGraphView bare(&empty);
        EXPECT_EQ(bare.GetSize(), (UI::FloatSize{2.0f * edgeBuffer, 2.0f * edgeBuffer}));
        EXPECT_TRUE(bare.GetNodeControls().empty());
    }

    // A theme without the tree's numbers: each is named in one warning and counts as 0 (every node
    // on its group's centre, no margin, a flat refund button), and nothing placed, sized or drawn
    // is undefined. A zoom of 0, below 0 or not a number changes nothing.
    TEST_F(PassiveTreeTest, MissingThemeNumbersAreNamedOnceAndCountAsZero)
    {
        Attach();
        Passives({kA3}, 1, 10);
        UI::Controls::ClearStyleTables();
        HudTest::WarningLog log;
        auto screen = std::make_unique<PassiveSkillScreen>();
        Show(screen);
        screen->SetSession(session.get());
        screen->SetVisible(true);
        Passives({kA3, kA1}, 1, 10);
        ui->Update(16);
        BeginDraws();
        ui->Render();
        EndDraws();
        ui->Update(16);
        for (const wchar_t* name : {L"$PSSOrbit1Radius", L"$PSSOrbit2Radius", L"$PSSOrbit3Radius", L"$PSSOrbit4Radius", L"$PSSGraphEdgeBuffer",
                                    L"$PSSArcLineWidth", L"$PSSCentreInnerRadius", L"$buttonHeight", L"$PSMinZoom"})
        {
            const std::wstring text = std::wstring(name) + L";";
            EXPECT_EQ(std::count_if(log.lines.begin(), log.lines.end(), [&text](const std::wstring& line) { return line.find(text) != std::wstring::npos; }),
                      1)
                << Utility::ToNarrowString(name);
        }
        PassiveSkillGraphView& view = *screen->GetGraphView();
        EXPECT_EQ(view.GetOrbitRadius(4), 0.0f);
        EXPECT_EQ(view.GetEdgeBuffer(), 0.0f);
        EXPECT_EQ(screen->GetRefundButton()->GetHeight(), 0.0f);
        // Without radii the nodes sit on their groups' centres; the view spans the group centres.
        for (PassiveSkillNodeControl* control : view.GetNodeControls())
        {
            const FloatPoint frame = control->GetParent()->GetPosition(), own = control->GetPosition();
            EXPECT_EQ((FloatPoint{frame.x + own.x + control->GetWidth() / 2.0f, frame.y + own.y + control->GetHeight() / 2.0f}),
                      (FloatPoint{control->GetNode().GetGroup()->x, control->GetNode().GetGroup()->y}))
                << Utility::ToNarrowString(control->GetName());
        }
        EXPECT_EQ(view.GetSize(), (UI::FloatSize{2.0f * 2000.0f, 2.0f * 1200.0f}));
        // The attribute labels gather on the own start (group A's centre).
        for (std::size_t i = 0; i < 3; ++i)
        {
            const auto* label = view.GetAttributeLabel(i);
            EXPECT_NEAR(label->GetPosition().x + label->GetWidth() / 2.0f, kGroupA.x, 0.5f) << i;
            EXPECT_NEAR(label->GetPosition().y + label->GetHeight() / 2.0f, kGroupA.y, 0.5f) << i;
        }
        ASSERT_FALSE(device.draws.empty());
        for (const auto& draw : device.draws)
            for (const auto& v : draw.vertices)
                ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.u) && std::isfinite(v.v));

        const float zoom = view.GetScaleFactor();
        const FloatPoint at = view.GetPosition();
        for (float bad : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
        {
            screen->ZoomAt(bad, {100.0f, 100.0f});
            EXPECT_EQ(view.GetScaleFactor(), zoom) << bad;
            EXPECT_EQ(view.GetPosition(), at) << bad;
        }
        screen->SetSession(nullptr);
        Top().children.Remove(screen.get());
    }

    // The window at 1280 x 800, the UI at half scale: a slip between units and pixels shows.
    struct HalfScaleWindow
    {
        HalfScaleWindow()
        {
            UI::Renderer2D& r = UI::Renderer2D::Get();
            r.backBufferWidth = 1280;
            r.backBufferHeight = 800;
            r.scaleX = r.scaleY = 0.5f;
        }
        ~HalfScaleWindow()
        {
            UI::Renderer2D& r = UI::Renderer2D::Get();
            std::tie(r.backBufferWidth, r.backBufferHeight, r.scaleX, r.scaleY) = saved;
        }
        HalfScaleWindow(const HalfScaleWindow&) = delete;
        HalfScaleWindow& operator=(const HalfScaleWindow&) = delete;
        std::tuple<std::uint32_t, std::uint32_t, float, float> saved{UI::Renderer2D::Get().backBufferWidth, UI::Renderer2D::Get().backBufferHeight,
                                                                    UI::Renderer2D::Get().scaleX, UI::Renderer2D::Get().scaleY};
    };

    void ExpectNear(FloatPoint actual, FloatPoint expected, float tolerance = 0.05f)
    {
        EXPECT_NEAR(actual.x, expected.x, tolerance);
        EXPECT_NEAR(actual.y, expected.y, tolerance);
    }

    TEST_F(PassiveTreeTest, TheSliderAndTheWheelZoomAboutTheirPoints)
    {
        HalfScaleWindow window;
        // The slider is no taller than its track.
        DefineImage(L"Art/2DArt/UIImages/SliderTrack", 64, 30);
        Attach(1, false);
        Passives({}, 0, 10);
        ui_->ShowPanel(&Screen(), false);
        PassiveSkillGraphView& view = View();
        UI::Controls::Standard::Slider& slider = *Screen().GetZoomSlider();

        // 228 wide (30 high, its track's height), its left edge 390 units left of the screen's
        // centre, y = 76 + (44 - 30) / 2; 30 % to 150 %, starting at the theme's 80 %.
        EXPECT_EQ(slider.GetSize(), (UI::FloatSize{228.0f, 30.0f}));
        EXPECT_EQ(slider.GetPosition(), (FloatPoint{1280.0f - 390.0f, 83.0f}));
        EXPECT_EQ(std::pair(slider.GetMinimum(), slider.GetMaximum()), std::pair(30, 150));
        EXPECT_EQ(slider.GetValue(), 80);
        EXPECT_FLOAT_EQ(view.GetScaleFactor(), 0.8f);
        static int raised;
        raised = 0;
        void (*count)(UI::Controls::Standard::Slider*) = [](UI::Controls::Standard::Slider*) { ++raised; };
        slider.ValueChanged.Subscribe(count);

        // One notch away from the user: 10 points more, the graph point under the mouse kept.
        const FloatPoint mouse{400.0f, 300.0f};
        const FloatPoint under = view.ScreenToLocal(mouse);
        Wheel(mouse, 1);
        EXPECT_FLOAT_EQ(view.GetScaleFactor(), 0.9f);
        EXPECT_EQ(slider.GetValue(), 90);
        EXPECT_EQ(raised, 0) << "the slider follows without its own event";
        ExpectNear(view.LocalToScreen(under), mouse);
        EXPECT_FLOAT_EQ(Node(L"a1")->GetScaleFactor(), 0.9f) << "the nodes zoom with the tree";

        // Never beyond the range.
        Wheel(mouse, 10);
        EXPECT_FLOAT_EQ(view.GetScaleFactor(), 1.5f);
        EXPECT_EQ(slider.GetValue(), 150);
        Wheel(mouse, -8);
        EXPECT_FLOAT_EQ(view.GetScaleFactor(), 0.7f);
        EXPECT_EQ(slider.GetValue(), 70) << "70 %, not the 69.99999 of its float";

        // The slider zooms about the middle of the window.
        const FloatPoint middle{640.0f, 400.0f};
        const FloatPoint atMiddle = view.ScreenToLocal(middle);
        slider.SetValue(100, true);
        EXPECT_FLOAT_EQ(view.GetScaleFactor(), 1.0f);
        ExpectNear(view.LocalToScreen(atMiddle), middle);

        // At the smallest zoom the tree is smaller than the screen: centred on it.
        Wheel(mouse, -20);
        EXPECT_FLOAT_EQ(view.GetScaleFactor(), 0.3f);
        EXPECT_EQ(slider.GetValue(), 30);
        const UI::FloatRect shown = view.GetScreenRect();
        ASSERT_LT(shown.Width(), 1280.0f);
        ExpectNear({(shown.left + shown.right) / 2.0f, (shown.top + shown.bottom) / 2.0f}, middle);
        slider.ValueChanged.Unsubscribe(count);
    }

    TEST_F(PassiveTreeTest, DraggingMovesTheTreeUntilItsEdgeMeetsTheScreens)
    {
        HalfScaleWindow window;
        Attach();
        Passives({}, 0, 10);
        ui_->ShowPanel(&Screen(), false);
        PassiveSkillGraphView& view = View();

        // A press on the tree's empty space reaches the screen: the drag begins.
        const FloatPoint start{300.0f, 500.0f};
        ASSERT_EQ(Top().FindControlAt(start), &Screen());
        Press(start, true);
        EXPECT_TRUE(Screen().IsDragging());
        EXPECT_FALSE(view.IsEnabled()) << "nodes neither react nor show tooltips during the drag";
        EXPECT_EQ(ui->GetCapturedControl(), &Screen());

        // The tree follows the mouse pixel for pixel.
        const FloatPoint before = PixelOf(kGroupA);
        MoveMouse({start.x + 30.0f, start.y - 20.0f});
        ExpectNear(PixelOf(kGroupA), {before.x + 30.0f, before.y - 20.0f});
        // Dragged far to the right it stops where its left edge meets the screen's.
        MoveMouse({start.x + 1200.0f, start.y});
        EXPECT_NEAR(view.GetScreenRect().left, 0.0f, 0.01f);
        const float stopped = PixelOf(kGroupA).x;
        MoveMouse({start.x + 1250.0f, start.y});
        EXPECT_NEAR(PixelOf(kGroupA).x, stopped, 0.01f);
        // And to the left, where its right edge meets the screen's.
        MoveMouse({-5000.0f, start.y});
        EXPECT_NEAR(view.GetScreenRect().right, 1280.0f, 0.01f);

        Press({-5000.0f, start.y}, false);
        EXPECT_FALSE(Screen().IsDragging());
        EXPECT_TRUE(view.IsEnabled());
        EXPECT_EQ(ui->GetCapturedControl(), nullptr);
        // Moving the mouse without a press moves nothing.
        const FloatPoint resting = PixelOf(kGroupA);
        MoveMouse(start);
        MoveMouse({start.x + 40.0f, start.y});
        ExpectNear(PixelOf(kGroupA), resting);

        // Zoomed out to less than the screen, the tree stays in its middle however it is dragged.
        Screen().GetZoomSlider()->SetValue(30, true);
        Press(start, true);
        MoveMouse({start.x + 100.0f, start.y + 60.0f});
        Press({start.x + 100.0f, start.y + 60.0f}, false);
        const UI::FloatRect shown = view.GetScreenRect();
        ExpectNear({(shown.left + shown.right) / 2.0f, (shown.top + shown.bottom) / 2.0f}, {640.0f, 400.0f});

        // Losing the window's focus ends a drag: the tree is enabled again.
        Press(start, true);
        ui->HandleWindowMessage(nullptr, Platform::Message::kActivateApp, 0, 0);
        EXPECT_FALSE(Screen().IsDragging());
        EXPECT_TRUE(view.IsEnabled());
        ui->HandleWindowMessage(nullptr, Platform::Message::kActivateApp, 1, 0);
    }

    TEST_F(PassiveTreeTest, EdgeScrollingSlidesTheTreeTowardsTheEdgeTheMouseRestsAt)
    {
        HalfScaleWindow window;
        Attach();
        Passives({}, 0, 10);
        ui_->ShowPanel(&Screen(), false);
        PassiveSkillGraphView& view = View();
        // A quarter of the view's width a second: 0.1 s of it.
        const float step = view.GetWidth() * 0.25f * 0.1f;
        auto scrolled = [&](FloatPoint mouse) {
            MoveMouse(mouse);
            const FloatPoint before = view.GetPosition();
            ui->Update(100);
            const FloatPoint after = view.GetPosition();
            const FloatPoint moved{after.x - before.x, after.y - before.y};
            // Put it back for the next case.
            view.SetPosition(before.x, before.y);
            return moved;
        };

        // Inside 16 units (8 pixels) of the sides or 26 units (13 pixels) of the top and bottom.
        struct Case
        {
            FloatPoint mouse;
            FloatPoint moved;
        };
        const Case cases[] = {
            {{5.0f, 400.0f}, {step, 0.0f}},    {{1276.0f, 400.0f}, {-step, 0.0f}}, {{640.0f, 10.0f}, {0.0f, step}},
            {{640.0f, 790.0f}, {0.0f, -step}}, {{4.0f, 4.0f}, {step, step}},        {{9.0f, 400.0f}, {0.0f, 0.0f}},
            {{640.0f, 14.0f}, {0.0f, 0.0f}},   {{640.0f, 400.0f}, {0.0f, 0.0f}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(::testing::Message() << c.mouse.x << ", " << c.mouse.y);
            ExpectNear(scrolled(c.mouse), c.moved, 0.01f);
        }
        // Not over a control that lies outside the screen: a window over its edge.
        SCOPED_TRACE("another control");
        auto other = std::make_unique<UI::Controls::Standard::Frame>();
        other->SetSizeXY(100.0f, 100.0f);
        other->SetPosition(0.0f, 700.0f);
        other->mouseEnabled = true;
        Show(other);
        ExpectNear(scrolled({5.0f, 375.0f}), {}, 0.0f);
        EXPECT_EQ(ui->hovered, other.get());
        Top().children.Remove(other.get());

        // Not while another window has the focus.
        SCOPED_TRACE("unfocused");
        ui->HandleWindowMessage(nullptr, Platform::Message::kActivateApp, 0, 0);
        ExpectNear(scrolled({5.0f, 400.0f}), {}, 0.0f);
        SCOPED_TRACE("focused again");
        ui->HandleWindowMessage(nullptr, Platform::Message::kActivateApp, 1, 0);
        ExpectNear(scrolled({5.0f, 400.0f}), {step, 0.0f}, 0.01f);

        // Not during a drag.
        SCOPED_TRACE("dragging");
        Press({5.0f, 400.0f}, true);
        ASSERT_TRUE(Screen().IsDragging());
        ExpectNear(scrolled({5.0f, 400.0f}), {}, 0.0f);
        Press({5.0f, 400.0f}, false);
    }

    TEST_F(PassiveTreeTest, AZoomRangeTheTreeCannotBeShownInHoldsItAtFullSize)
    {
        Attach();
        Passives({}, 0, 10);
        struct Theme
        {
            const char* name;
            std::vector<std::pair<const wchar_t*, float>> numbers;
        };
        const Theme themes[] = {
            {"none", {}},
            {"a minimum of 0", {{L"$PSMinZoom", 0.0f}, {L"$PSMaxZoom", 1.5f}, {L"$PSDefaultZoom", 0.8f}}},
            {"a minimum above the maximum", {{L"$PSMinZoom", 2.0f}, {L"$PSMaxZoom", 1.0f}, {L"$PSDefaultZoom", 1.5f}}},
            {"a maximum that is not a number", {{L"$PSMinZoom", 0.5f}, {L"$PSMaxZoom", std::numeric_limits<float>::quiet_NaN()}}},
        };
        for (const Theme& theme : themes)
        {
            SCOPED_TRACE(theme.name);
            UI::Controls::ClearStyleTables();
            for (auto [name, value] : theme.numbers)
                UI::Controls::AddStyleNumber(name, value);
            HudTest::WarningLog log;
            auto screen = std::make_unique<PassiveSkillScreen>();
            Show(screen);
            screen->SetSession(session.get());
            screen->SetVisible(true);
            EXPECT_EQ(screen->GetGraphView()->GetScaleFactor(), 1.0f);
            EXPECT_EQ(std::pair(screen->GetZoomSlider()->GetMinimum(), screen->GetZoomSlider()->GetMaximum()), std::pair(100, 100));
            // Wheel, drag and edge scrolling leave it at full size, placed on finite numbers.
            Wheel({1000.0f, 700.0f}, 2);
            Press({3.0f, 700.0f}, true);
            MoveMouse({300.0f, 500.0f});
            Press({300.0f, 500.0f}, false);
            MoveMouse({3.0f, 700.0f});
            ui->Update(100);
            EXPECT_EQ(screen->GetGraphView()->GetScaleFactor(), 1.0f);
            const FloatPoint at = screen->GetGraphView()->GetPosition();
            EXPECT_TRUE(std::isfinite(at.x) && std::isfinite(at.y));
            auto named = [&log](const std::wstring& text) {
                return std::count_if(log.lines.begin(), log.lines.end(), [&text](const std::wstring& line) { return line.find(text) != std::wstring::npos; });
            };
            EXPECT_EQ(named(L"zoom range"), 1);
            if (theme.numbers.empty())
            {
                EXPECT_EQ(named(L"$PSMinZoom"), 1) << "the missing variable is named once";
            }
            screen->SetSession(nullptr);
            Top().children.Remove(screen.get());
        }
    }

    // The screen covers the world, not the HUD: the HUD lies above it, its buttons still answer,
    // and the experience bar, which takes no hits while the tree shows, lets a press there reach
    // the tree (a drag) instead.
    TEST_F(PassiveTreeTest, TheHudStaysAboveTheOpenTreeAndItsExperienceBarLetsPressesThrough)
    {
        Attach();
        Passives({}, 0, 10);
        UI::Controls::Element& root = *Screen().GetParent();
        ASSERT_EQ(ui_->GetHud()->GetParent(), &root);
        EXPECT_GT(IndexIn(root, ui_->GetHud()), IndexIn(root, &Screen()));
        const UI::FloatRect bar = ui_->GetExperienceBar()->GetScreenRect();
        const FloatPoint onBar{bar.left + bar.Width() / 2.0f, bar.top + bar.Height() / 2.0f};
        MoveMouse(onBar);
        EXPECT_EQ(ui->hovered, static_cast<UI::Controls::Element*>(ui_->GetExperienceBar()));

        Click(L"passiveButton");
        ASSERT_TRUE(Screen().IsVisible());
        MoveMouse(onBar);
        ASSERT_NE(ui->hovered, nullptr);
        EXPECT_TRUE(ui->hovered->IsSelfOrDescendantOf(&Screen()));
        Press(onBar, true);
        EXPECT_TRUE(Screen().IsDragging());
        Press(onBar, false);
        // A HUD button above the tree closes it.
        UI::Controls::Element* button = ui_->GetHudButton(L"passiveButton");
        const UI::FloatRect rect = button->GetScreenRect();
        ClickAt({rect.left + rect.Width() / 2.0f, rect.top + rect.Height() / 2.0f});
        EXPECT_FALSE(Screen().IsVisible());
        MoveMouse(onBar);
        EXPECT_EQ(ui->hovered, static_cast<UI::Controls::Element*>(ui_->GetExperienceBar()));
    }

    TEST_F(PassiveTreeTest, OpeningTheScreenBringsTheOwnClassStartIntoSight)
    {
        HalfScaleWindow window;
        // The StrInt start lies 400 right of and 40 below the graph's centre: 0.35 of the screen's
        // height in from its left edge, vertically in the middle (at the theme's 80 %).
        Attach(5, false);
        Passives({}, 0, 10, 5);
        ui_->ShowPanel(&Screen(), false);
        ASSERT_NEAR(View().GetScaleFactor(), 0.8f, 1e-6f);
        ExpectNear(PixelOf(kGroupF), {0.35f * 800.0f, 400.0f});

        // Dragged away, it comes back the next time the screen opens.
        Press({300.0f, 600.0f}, true);
        MoveMouse({500.0f, 500.0f});
        Press({500.0f, 500.0f}, false);
        ASSERT_GT(std::fabs(PixelOf(kGroupF).x - 0.35f * 800.0f), 100.0f);
        ui_->HidePanel(&Screen(), false);
        ui_->ShowPanel(&Screen(), false);
        ExpectNear(PixelOf(kGroupF), {0.35f * 800.0f, 400.0f});

        // A start within 50 units of the centre on both axes is centred.
        SetClass(1);
        Passives({}, 0, 10, 1);
        ui_->SetSession(session.get(), &world, nullptr);
        ExpectNear(PixelOf(kGroupA), {640.0f, 400.0f});
    }

    // The login peer's instance server answers the running client's requests over the sample tree.
    TEST(SamplePassivePeer, AnswersAllocationsAndRefundsByTheAllocationRules)
    {
        Peers::SamplePassives p;  // class 1: its start is graph id 2, joined to 10
        p.pointBase = 4;          // three points
        struct Step
        {
            std::uint8_t request;
            std::uint32_t id;
            bool changes;
            const char* why;
        };
        const Step steps[] = {
            {24, 11, false, "not next to the start or an allocated passive"},
            {24, 2, false, "a class start"},
            {24, 999, false, "no such passive"},
            {24, 10, true, "next to the own start"},
            {24, 10, false, "already allocated"},
            {24, 11, true, "next to an allocated passive"},
            {24, 12, true, "next to both"},
            {24, 13, false, "no points left"},
            {25, 10, false, "11 and 12 would lose their way to the start"},
            {25, 13, false, "not allocated"},
            {25, 12, true, "a leaf, for a respec point"},
            {25, 11, true, "the last respec point"},
            {25, 10, false, "no respec points left"},
        };
        for (const Step& step : steps)
        {
            SCOPED_TRACE(step.why);
            EXPECT_EQ(p.Apply(step.request, step.id), step.changes);
        }
        EXPECT_EQ(p.allocated, (std::vector<std::uint16_t>{10}));
        EXPECT_EQ(p.respecPoints, 0);
        // Message 23: count and points big-endian, ids as they lie in memory, then bonus and class.
        EXPECT_EQ(p.Message(), (std::vector<std::uint8_t>{23, 0, 1, 10, 0, 0, 0, 0, 4, 0, 1}));
    }

    // The item world, with a local player who wears what the tests give it.
    struct PassiveRequirementsTest : HudTest::GemHudFixture
    {
        PassiveRequirementsTest() = default;
        explicit PassiveRequirementsTest(const Data::Testing::DataFiles& files) : GemHudFixture(files) {}
        Game::GameObject& Wearer()
        {
            items.files.files[Game::GameObjectRegister::ResourcePath] = L"";
            items.files.files[L"Metadata/TreeHero.ot"] =
                L"version 2\nextends \"nothing\"\nPositioned\n{\n}\nStats\n{\n}\nLife\n{\n}\nInventories\n{\n}\nPlayer\n{\n}\n";
            objectKind = std::make_unique<Game::RegisterObjectKind>();
            replicated = std::make_unique<Game::ReplicatedComponentFactories>();
            itemFactories = std::make_unique<Game::ItemComponentFactories>();
            Game::GameObject* player = world.ConstructGameObject(Game::GetObjectType(L"Metadata/TreeHero"));
            if (player == nullptr)
                throw std::runtime_error("the local player was not made");
            ActorTest::FeedLife(*player, 100, 0, 0);
            Deliver(Peers::InstanceWriter(12).U32(player->GetId()).U16(0).String(L"").U32(0).U8(0).U8(0));
            Sent();
            return *player;
        }
        std::unique_ptr<Game::ItemComponentFactories> itemFactories;
    };

    TEST_F(PassiveRequirementsTest, WornItemsAndTheirGemsListWhatTheCharacterLacks)
    {
        Game::GameObject& player = Wearer();
        ActorTest::World::SetStat(player, 584, 13);
        armour->AddItem(Armour(5, {}));  // 33 Strength
        // This world has no passive graph: the screen opens all the same, without a tree.
        auto screen = std::make_unique<PassiveSkillScreen>();
        Show(screen);
        EXPECT_FALSE(screen->GetGraph());
        screen->SetSession(session.get());
        EXPECT_FALSE(screen->GetRequirementsBox()->IsVisible()) << "hidden while the screen is";
        screen->SetVisible(true);
        ASSERT_TRUE(screen->GetRequirementsBox()->IsVisible());
        EXPECT_EQ(screen->GetRequirementsLabel()->GetText(), L"Item Requirements:\n20 more Strength required");
        EXPECT_EQ(screen->GetRequirementsBox()->GetPosition().y, 205.0f);
        EXPECT_EQ(screen->GetRequirementsBox()->GetWidth(), screen->GetRequirementsLabel()->GetWidth() + 20.0f);
        EXPECT_EQ(screen->GetRequirementsBox()->GetHeight(), screen->GetRequirementsLabel()->GetHeight() + 20.0f);

        // Enough Strength: hidden on the next stat change.
        ActorTest::World::SetStat(player, 584, 40);
        EXPECT_FALSE(screen->GetRequirementsBox()->IsVisible());
        ActorTest::World::SetStat(player, 584, 13);
        EXPECT_TRUE(screen->GetRequirementsBox()->IsVisible());
        // Opening the screen looks again.
        screen->SetVisible(false);
        screen->SetVisible(true);
        EXPECT_TRUE(screen->GetRequirementsBox()->IsVisible());
        screen->SetSession(nullptr);
    }

    // The gem world where each attribute has its own source: the body armour needs 33 Strength, a
    // sword 40 Dexterity, and a Cleave gem is all Intelligence (21 at level 1).
    Data::Testing::DataFiles ThreeAttributeFiles()
    {
        Data::Testing::DataFiles f = HudTest::GemDataFiles();
        Data::Testing::TableWriter requirements(Data::ComponentAttributeRequirements_Row::kLayout);
        requirements.AddRow().Set(L"Id", Data::Testing::FieldValue{std::wstring(ItemsTest::kBody)}).Set(L"Strength", 33);
        requirements.AddRow().Set(L"Id", Data::Testing::FieldValue{std::wstring(ItemsTest::kSword)}).Set(L"Strength", 8).Set(L"Dexterity", 40);
        f[requirements.Layout().Path()] = requirements.Write();
        Data::Testing::TableWriter gems(Data::SkillGems_Row::kLayout);
        gems.AddRow().Set(L"BaseItemType", Ref{10}).Set(L"GrantedEffect", Ref{0}).Set(L"StrengthWeighting", 100).Set(L"Tags", List{Ref{0}, Ref{1}, Ref{2}});
        gems.AddRow().Set(L"BaseItemType", Ref{15}).Set(L"GrantedEffect", Ref{1}).Set(L"IntelligenceWeighting", 100).Set(L"Tags", List{Ref{0}});
        f[gems.Layout().Path()] = gems.Write();
        return f;
    }

    struct ScreenRequirementsTest : PassiveRequirementsTest
    {
        ScreenRequirementsTest() : PassiveRequirementsTest(ThreeAttributeFiles()) {}
        // Message 82 into the worn body armour's inventory (id 21): items added at cells, ids removed.
        void ChangeArmour(std::vector<std::uint32_t> removed, std::vector<std::pair<std::uint32_t, ItemsTest::Bytes>> added)
        {
            InstanceWriter message(82);
            message.U8(0).U32(21).U32(armour->GetRevision() + 1).U32(static_cast<std::uint32_t>(removed.size()));
            for (std::uint32_t id : removed)
                message.U32(id);
            message.U32(static_cast<std::uint32_t>(added.size()));
            for (const auto& [id, record] : added)
                message.U32(id).U8(0).U8(0).Raw(record.data);
            Deliver(message);
        }
    };

    // The in-game UI's own screen, the armour sent by the server: the armour's own Strength, the
    // Dexterity of a sword socketed in it and the Intelligence of a gem before it, one line each in
    // the order Strength, Dexterity, Intelligence whatever order the sockets hold them in.
    TEST_F(ScreenRequirementsTest, TheServersWornItemsTheirSocketedItemsAndGemsListEachDeficitInOrder)
    {
        Game::GameObject& player = Wearer();
        ActorTest::World::SetStat(player, 584, 13);
        ActorTest::World::SetStat(player, 590, 10);
        ActorTest::World::SetStat(player, 587, 4);
        UI::Controls::InGame::InGameSettingsStore store;
        UI::Controls::InGame::InGameUI ui(Top(), store);
        ui.SetSession(session.get(), &world, nullptr);
        PassiveSkillScreen& screen = *ui.GetPassiveSkillScreen();

        // Two linked sockets: a Cleave gem, then a sword.
        const ItemsTest::Bytes cleave = ItemsTest::ItemHeader(L"Metadata/Items/Gems/Cleave").raw(ItemsTest::BaseRecord().data).u32(0).u8(0).u32(0);
        const ItemsTest::Bytes sockets = ItemsTest::Bytes{}.u8(0).u32(2).u8(3).u8(1).raw(cleave.data).u8(2).u8(1)
                                             .raw(ItemsTest::SwordRecord(ItemsTest::ModsRecord{}).data).u32(1).u8(2);
        ChangeArmour({}, {{40, ItemsTest::BodyRecord(ItemsTest::ModsRecord{}, 0, sockets)}});
        ASSERT_EQ(armour->GetItems().size(), 1u);
        const Items::Item& worn = *armour->GetItems().begin()->second->item;
        ASSERT_EQ(worn.GetComponent<Items::Sockets>()->items[0]->GetComponent<Items::SkillGem>()->GetAttributeRequirement(2, 0), 21);

        ui.TogglePanel(&screen);
        ASSERT_TRUE(screen.IsVisible());
        UI::Controls::Standard::Frame& box = *screen.GetRequirementsBox();
        ASSERT_TRUE(box.IsVisible());
        EXPECT_EQ(screen.GetRequirementsLabel()->GetText(),
                  L"Item Requirements:\n20 more Strength required\n30 more Dexterity required\n17 more Intelligence required");
        EXPECT_EQ(box.GetPosition().y, 205.0f);
        EXPECT_EQ(box.GetSize(), (UI::FloatSize{screen.GetRequirementsLabel()->GetWidth() + 20.0f, screen.GetRequirementsLabel()->GetHeight() + 20.0f}));
        EXPECT_GT(screen.GetRequirementsLabel()->GetHeight(), 0.0f);

        // Each attribute met in turn drops its line, the others keep their order.
        ActorTest::World::SetStat(player, 590, 40);
        EXPECT_EQ(screen.GetRequirementsLabel()->GetText(), L"Item Requirements:\n20 more Strength required\n17 more Intelligence required");
        ActorTest::World::SetStat(player, 584, 33);
        EXPECT_EQ(screen.GetRequirementsLabel()->GetText(), L"Item Requirements:\n17 more Intelligence required");
        ActorTest::World::SetStat(player, 584, 13);

        // Link groups that claim a seventh socket: only the six a component holds are looked at.
        auto& held = *armour->GetItems().begin()->second->item->GetComponent<Items::Sockets>();
        const Items::LinkGroups groups = held.linkGroups;
        held.linkGroups = {6, 1};
        ActorTest::World::SetStat(player, 587, 5);
        EXPECT_EQ(screen.GetRequirementsLabel()->GetText(), L"Item Requirements:\n20 more Strength required\n16 more Intelligence required");
        held.linkGroups = groups;

        // The server takes the armour off: the box stays until the next stat change.
        ChangeArmour({40}, {});
        ASSERT_TRUE(armour->GetItems().empty());
        EXPECT_TRUE(box.IsVisible());
        ActorTest::World::SetStat(player, 587, 4);
        EXPECT_FALSE(box.IsVisible());

        // Worn again while the screen is closed, and taken off again: opening it looks afresh.
        ui.TogglePanel(&screen);
        ChangeArmour({}, {{41, ItemsTest::BodyRecord(ItemsTest::ModsRecord{})}});
        EXPECT_FALSE(box.IsVisible()) << "nothing is looked at while the screen is closed";
        ui.TogglePanel(&screen);
        EXPECT_TRUE(box.IsVisible());
        EXPECT_EQ(screen.GetRequirementsLabel()->GetText(), L"Item Requirements:\n20 more Strength required");
        ui.TogglePanel(&screen);
        ChangeArmour({41}, {});
        ui.TogglePanel(&screen);
        EXPECT_FALSE(box.IsVisible());
        ui.SetSession(nullptr, nullptr, nullptr);
    }
}
