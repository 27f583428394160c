// The minimap views and the corner map frame: markers of the area's players, NPCs and portals,
// panning and its return, clipping through the scissor, and the area texts beside the big map.
#include <gtest/gtest.h>

#include "data/monster_world_tables.h"
#include "game/components/portal.h"
#include "hud_test_support.h"
#include "ui/ingame/hud/corner_map_frame.h"
#include "ui/ingame/hud/minimap_view.h"

namespace
{
    using UI::Controls::InGame::CornerMapFrame;
    using UI::Controls::InGame::MinimapView;
    using Arrow = MinimapView::Arrow;

    // Adds a minimap that records what a view hands it: draws counts the calls, last keeps the
    // latest contents and onDraw runs in the middle of a draw. It starts out unattached, so a test
    // that needs it passes it to its view with SetMinimap.
    struct MinimapTest : HudTest::HudFixture
    {
        // Reduces the markers to their kinds in the view's own order, so a comparison with a list
        // checks order and count as well as the kinds.
        std::vector<std::int32_t> Kinds(const MinimapView& view)
        {
            std::vector<std::int32_t> kinds;
            for (const auto& marker : view.GetMarkers())
                kinds.push_back(marker.kind);
            return kinds;
        }
        void DrawView(MinimapView& view)
        {
            BeginDraws();
            view.Draw(Context());
            EndDraws();
        }
        Client::Minimap minimap;
    };

    TEST_F(MinimapTest, MarkersOfPlayersNpcsAndPortals)
    {
        EnterWorld();
        Game::GameObject& friendly = Make(L"Metadata/LocalHero", {52, 50});
        Game::GameObject& enemy = Make(L"Metadata/LocalHero", {54, 50});
        Game::GameObject& dead = Make(L"Metadata/LocalHero", {56, 50});
        for (Game::GameObject* other : {&friendly, &enemy, &dead})
            SetPools(*other, other == &dead ? 0 : 50, 100);
        friendly.team = hero->team;
        // Adding one within the low seven bits gives another team even at 0x7F, which wraps to 0.
        // The top bit is then set, so a hero on team 1 meets an enemy with 0x82.
        enemy.team = static_cast<std::uint8_t>((hero->team + 1) & 0x7F) | 0x80;
        Make(L"Metadata/Guide", {58, 50});
        Game::GameObject& open = Make(L"Metadata/Gate", {60, 50});
        Make(L"Metadata/Gate", {62, 50});
        // One gate gets a target and its twin gets none, so that both states of a portal are among
        // the objects.
        open.GetComponent<Game::Components::ClientPortal>("Portal")->SetTarget(0, L"Town");

        MinimapView view;
        view.SetSize({200.0f, 200.0f});
        DrawView(view);
        EXPECT_EQ(minimap.draws, 0u) << "without a minimap only the frame is drawn";
        // The minimap and the session are handed over one at a time, with a draw after each step,
        // so each missing input is shown to be enough to stop the map.
        view.SetMinimap(&minimap);
        DrawView(view);
        EXPECT_EQ(minimap.draws, 0u) << "nor without a session";
        view.SetSession(session.get());
        DrawView(view);
        ASSERT_EQ(minimap.draws, 1u);
        EXPECT_EQ(Kinds(view), (std::vector<std::int32_t>{0, 1, 2, 3, 4}));
        EXPECT_EQ(minimap.last.markers.size(), 5u);
        EXPECT_FLOAT_EQ(minimap.last.player.x, hero->GetPositioned().GetWorldPoint().x);
        // The height goes to the minimap with its sign turned: a hero at height -20 is passed as
        // 20.
        EXPECT_FLOAT_EQ(minimap.last.player.height, -hero->GetPositioned().GetHeight());

        // In a town only party members are shown.
        world.SetTown(true);
        // The markers are gathered during a draw, so the town flag shows in them only after
        // another one.
        DrawView(view);
        EXPECT_EQ(Kinds(view), (std::vector<std::int32_t>{0, 3, 4}));
    }

    TEST_F(MinimapTest, PanningAndReturn)
    {
        MinimapView view;
        view.OnArrowKey(Arrow::Left, true);
        view.OnArrowKey(Arrow::Up, true);
        // Each held key gives its axis the full 325 units per second; a diagonal is not scaled
        // down.
        EXPECT_FLOAT_EQ(view.GetPanVelocity().x, 325.0f);
        EXPECT_FLOAT_EQ(view.GetPanVelocity().y, 325.0f);
        // The first argument is the clock and the second the time passed. Panning goes by the time
        // passed, so the clock can stay at 0 here.
        view.Update(0.0f, 1.0f);
        EXPECT_FLOAT_EQ(view.GetPanOffset().x, 325.0f);
        EXPECT_FLOAT_EQ(view.GetPanOffset().y, 325.0f) << "diagonal";
        // The motion began with a budget of 3 seconds, of which this one-second step used 1.
        EXPECT_FLOAT_EQ(view.GetPanTimeLeft(), 2.0f);
        view.OnArrowKey(Arrow::Left, false);
        EXPECT_FLOAT_EQ(view.GetPanTimeLeft(), 3.0f) << "a fresh budget for the motion left";
        view.OnArrowKey(Arrow::Up, true);
        EXPECT_FLOAT_EQ(view.GetPanTimeLeft(), 1.5f) << "a repeat keeps it moving";
        for (int i = 0; i < 4; ++i)
            view.Update(0.0f, 1.0f);
        EXPECT_FLOAT_EQ(view.GetPanOffset().x, 325.0f);
        // The budget of 1.5 seconds yields two whole steps: the first leaves 0.5, which still lets
        // the second run in full, and the last two steps move nothing. With the 325 from before, y
        // ends at 975.
        EXPECT_FLOAT_EQ(view.GetPanOffset().y, 325.0f + 2.0f * 325.0f) << "stopped where its budget ran out";

        // The map key returns a panned map over a quarter of a second, not while hidden.
        view.SetVisible(false);
        // On a hidden view the key opens it and drops the old offset of 325 by 975, where on a
        // visible one it would return or close the map.
        view.OnMapKey(true);
        EXPECT_TRUE(view.IsVisible());
        EXPECT_FLOAT_EQ(view.GetPanOffset().x, 0.0f) << "opening starts from the centre";
        view.OnArrowKey(Arrow::Right, true);
        view.Update(10.0f, 1.0f);
        EXPECT_FLOAT_EQ(view.GetPanOffset().x, -325.0f);
        view.OnArrowKey(Arrow::Right, false);
        // The map is now visible, at rest and off centre, so this press starts the return and
        // leaves the view open.
        view.OnMapKey(true);
        EXPECT_TRUE(view.IsReturning());
        view.SetVisible(false);
        view.Update(11.0f, 0.1f);
        EXPECT_FLOAT_EQ(view.GetPanOffset().x, -325.0f) << "a return waits while the view is hidden";
        view.SetVisible(true);
        // The return takes its start time from the first update while visible, here 20. Had the
        // hidden update at 11 started it, the quarter second would be long over by now.
        view.Update(20.0f, 0.0f);
        view.Update(20.125f, 0.0f);
        // Half of the quarter second has passed, so half of the -325 is left. The time passed is
        // given as 0, which shows that the return runs on the clock.
        EXPECT_NEAR(view.GetPanOffset().x, -162.5f, 1e-3f);
        view.Update(20.25f, 0.0f);
        EXPECT_FLOAT_EQ(view.GetPanOffset().x, 0.0f);
        EXPECT_FALSE(view.IsReturning());
        view.OnMapKey(true);
        EXPECT_FALSE(view.IsVisible()) << "a second press closes it";
    }

    TEST_F(MinimapTest, ClippingSetsAShrunkScissorAndRestoresIt)
    {
        EnterWorld();
        MinimapView view;
        view.SetClipping(true);
        view.SetPosition(100.0f, 50.0f);
        view.SetSize({200.0f, 120.0f});
        view.SetMinimap(&minimap);
        view.SetSession(session.get());
        Platform::Rect during;
        // Starts at the opposite of the expected value, as does after below, so a read that never
        // happened cannot pass.
        std::uint32_t testDuring = 0;
        // The scissor is read inside the draw because the view puts it back before returning. The
        // hook refers to locals of this test, so the minimap must not draw once the body has
        // ended.
        minimap.onDraw = [&] {
            during = device.State().scissor;
            device.GetRenderState(Platform::kRsScissorTestEnable, testDuring);
        };
        DrawView(view);
        EXPECT_EQ(testDuring, 1u);
        EXPECT_EQ(during.left, 100);
        EXPECT_EQ(during.top, 50);
        // The view's right edge is 100 + 200 = 300 and its bottom edge 50 + 120 = 170; the scissor
        // stops one unit short of each.
        EXPECT_EQ(during.right, 299);
        EXPECT_EQ(during.bottom, 169);
        std::uint32_t after = 1;
        device.GetRenderState(Platform::kRsScissorTestEnable, after);
        EXPECT_EQ(after, 0u);
    }

    TEST_F(MinimapTest, CornerMapTextsAndLayout)
    {
        DefineImage(L"Art/2DArt/UIImages/Map/CornerMapBackground", 300, 300);
        DefineImage(L"Art/2DArt/UIImages/Map/MapInfoFrame", 400, 220);
        EnterWorld();
        session->SetLeagueName(L"Standard");
        Stats::SortedStatLookup stats;
        // Three different values, so that each line of the mods text can be traced to its own
        // stat.
        stats.SetStatValue(1001, 20);
        stats.SetStatValue(1002, 30);
        stats.SetStatValue(1003, 40);
        const auto row = Data::GetRow(0, Data::GetWorldAreasTable());
        world.GenerateArea(row, 42, stats);

        auto frame = std::make_unique<CornerMapFrame>();
        Show(frame);
        frame->SetSizeXY(2560.0f, 1600.0f);
        // The texts are read from the world when the session is set, so the area has to be
        // generated before this call.
        frame->SetSession(session.get());
        const auto* area = row.Get<Data::WorldAreas_Row>();
        EXPECT_EQ(frame->areaLabel->GetText(), std::wstring(area->Name()));
        EXPECT_TRUE(frame->difficultyLabel->GetText().ends_with(L" Difficulty"));
        EXPECT_EQ(frame->levelLabel->GetText(), CornerMapFrame::MonsterLevelText(area->MonsterLevel()));
        EXPECT_EQ(frame->leagueLabel->GetText(), L"Standard League");
        EXPECT_EQ(frame->modsLabel->GetText(), L"Area has 20% more monsters\nMonsters deal 30% more damage\nPlayers have 40% less regeneration");
        EXPECT_EQ(frame->modsLabel->GetForegroundColour(), 0xFF8888FFu);
        EXPECT_EQ(CornerMapFrame::MonsterLevelText(68), L"Monster Level: 68");
        EXPECT_EQ(frame->bigView->GetSession(), session.get());
        EXPECT_EQ(frame->cornerView->GetSession(), session.get());

        EXPECT_FLOAT_EQ(frame->cornerView->GetPosition().y, 10.0f);
        // The 300 matches the width of the background image defined above, and the 10 is the
        // margin to the screen's edge, giving x = 2250.
        EXPECT_FLOAT_EQ(frame->cornerView->GetPosition().x, 2560.0f - 300.0f - 10.0f);
        EXPECT_FLOAT_EQ(frame->cornerView->zoom, 0.5f);
        EXPECT_TRUE(frame->cornerView->IsClipping());
        const float rows[4] = {20.0f, 70.0f, 120.0f, 170.0f};
        UI::Controls::Element* labels[4] = {frame->areaLabel, frame->difficultyLabel, frame->levelLabel, frame->leagueLabel};
        // Each label is centred in a row 35 units high, with the rows 50 apart. A label 25 high in
        // the first row sits at (35 - 25) / 2 + 20 = 25.
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(labels[i]->GetPosition().y, (35.0f - labels[i]->GetHeight()) * 0.5f + rows[i]) << i;

        // The info and mods frames follow the big map's visibility.
        frame->bigView->SetVisible(false);
        EXPECT_FALSE(frame->infoFrame->IsVisible());
        EXPECT_FALSE(frame->modsFrame->IsVisible());
        frame->bigView->SetVisible(true);
        EXPECT_TRUE(frame->infoFrame->IsVisible());

        // In a town the level row is empty; a null session keeps the texts.
        world.SetTown(true);
        // Setting the same session again is what refreshes the texts after the change to a town.
        frame->SetSession(session.get());
        EXPECT_EQ(frame->levelLabel->GetText(), L"");
        frame->SetSession(nullptr);
        EXPECT_EQ(frame->leagueLabel->GetText(), L"Standard League");
        // A null session still reaches the views, although the labels keep their last words.
        EXPECT_EQ(frame->bigView->GetSession(), nullptr);
        // Unlinks the frame while the unique_ptr still owns it, so the screen keeps no pointer to
        // a destroyed element.
        Top().children.Remove(frame.get());
    }
}
