// The minion frames following the local player's minion event: a frame per summoning skill, the
// one minion's life or the count, and the frames going with their last minion.
#include <gtest/gtest.h>

#include "hud_test_support.h"
#include "ui/ingame/hud/minion_frames.h"

namespace
{
    using UI::Controls::InGame::MinionFrames;

    // Gives the local player skills 21 and 22, the ones under which the tests announce minions. A
    // test that needs another skill must add it first, since the row ignores a minion whose skill
    // the player lacks.
    struct MinionFramesTest : HudTest::HudFixture
    {
        MinionFramesTest()
        {
            DefineImage(L"Art/2DArt/UIImages/HUD/MinionFrame", 100, 96);
            DefineImage(L"Art/2DArt/UIImages/HUD/MinionLife", 92, 24);
            DefineImage(L"Art/2DArt/UIImages/HUD/MinionNumber", 40, 24);
            DefineImage(L"Art/2DArt/UIImages/HUD/LocalPlayerLifeFill", 8, 22);
            EnterWorld();
            Actor().AddSkill(MakeSkill(21, HudTest::kSpellRow));
            Actor().AddSkill(MakeSkill(22, HudTest::kSpellRow));
        }
        // Makes an object with a maximum life of 100, held in stat 248, so the life passed in is
        // also its percentage.
        Game::GameObject& Minion(std::int32_t life)
        {
            Game::GameObject& minion = Make(L"Metadata/Rock", {53, 50});
            ActorTest::World::SetStat(minion, 248, 100);
            ActorTest::FeedLife(minion, life, 0, 0);
            return minion;
        }
    };

    TEST_F(MinionFramesTest, FramesByLifeThenCountAndGoneWithTheLastMinion)
    {
        Game::GameObject& first = Minion(100);
        Game::GameObject& second = Minion(50);
        // A minion already out when the row is bound is shown at once.
        Actor().SetMinion(first.GetId(), 21);
        // The row is made after the event, so it has to find this minion by itself when the
        // session is set.
        MinionFrames row;
        row.SetSession(session.get());
        ASSERT_EQ(row.GetFrames().size(), 1u);
        auto* frame = row.GetFrames()[0].second;
        EXPECT_TRUE(row.IsVisible());
        EXPECT_TRUE(frame->lifeBar->IsVisible());
        EXPECT_FALSE(frame->countFrame->IsVisible());
        EXPECT_FLOAT_EQ(frame->lifeFill->GetWidth(), 54.0f);
        EXPECT_FLOAT_EQ(frame->icon->GetWidth(), 64.0f);

        ActorTest::FeedLife(first, 50, 0, 0);
        // No event tells the frame of the lost life; its own update reads it. At 50 of 100 the
        // fill goes from 54 to 27.
        frame->Update(0.0f, 0.0f);
        EXPECT_FLOAT_EQ(frame->lifeFill->GetWidth(), 27.0f) << "the frame follows its minion every frame";

        Actor().SetMinion(second.GetId(), 21);
        Actor().SetMinion(second.GetId(), 21);
        EXPECT_EQ(frame->minionIds.size(), 2u) << "a repeated event adds nothing";
        EXPECT_TRUE(frame->countFrame->IsVisible());
        EXPECT_FALSE(frame->lifeBar->IsVisible());
        EXPECT_EQ(frame->countLabel->GetText(), L"2");

        // A second skill's frame follows with a gap; a skill the player lacks is ignored.
        Actor().SetMinion(Minion(10).GetId(), 22);
        // Skill 99 was never given to the player, so the count stays at two frames.
        Actor().SetMinion(Minion(10).GetId(), 99);
        ASSERT_EQ(row.GetFrames().size(), 2u);
        // The gap is a left margin on each later frame, so the first one stays flush with the
        // row's start.
        EXPECT_FLOAT_EQ(row.GetFrames()[1].second->GetMargin().left, 10.0f);
        EXPECT_FLOAT_EQ(frame->GetMargin().left, 0.0f);

        // A skill value whose low sixteen bits are 0 takes the minion away, as the plain 0 below
        // does. One minion is left, so the frame goes back from the count to the life bar.
        Actor().SetMinion(second.GetId(), 0x10000);
        EXPECT_EQ(frame->minionIds.size(), 1u);
        EXPECT_TRUE(frame->lifeBar->IsVisible());
        Actor().SetMinion(first.GetId(), 0);
        // The frame of skill 21 is gone with its last minion, so the pointer held in frame must
        // not be used from here on.
        ASSERT_EQ(row.GetFrames().size(), 1u);
        EXPECT_EQ(row.GetFrames()[0].first, 22u);
        EXPECT_TRUE(row.IsVisible());
        // The id is copied out first, because the event below removes the frame that holds the
        // list.
        const std::uint32_t last = row.GetFrames()[0].second->minionIds.front();
        Actor().SetMinion(last, 0);
        EXPECT_TRUE(row.GetFrames().empty());
        EXPECT_FALSE(row.IsVisible());
        // The actor belongs to the fixture and outlives this row, so the row is unbound before it
        // goes out of scope.
        row.SetSession(nullptr);
    }

    TEST_F(MinionFramesTest, AMinionOutOfTheWorldOrWithoutLifeShowsNoBar)
    {
        MinionFrames row;
        row.SetSession(session.get());
        Game::GameObject& minion = Minion(40);
        // The maximum drops to 0 while the current life stays at 40, a ratio that must not be
        // divided out.
        ActorTest::World::SetStat(minion, 248, 0);
        Actor().SetMinion(minion.GetId(), 21);
        auto* frame = row.GetFrames().at(0).second;
        EXPECT_FLOAT_EQ(frame->lifeFill->GetWidth(), 0.0f) << "a maximum of 0 draws empty";
        // An id that no object here has still gets its frame, but with no life to read and only
        // one minion it shows neither bar nor count.
        Actor().SetMinion(777777, 22);
        EXPECT_FALSE(row.GetFrames().at(1).second->lifeBar->IsVisible());
        EXPECT_FALSE(row.GetFrames().at(1).second->countFrame->IsVisible());
        row.SetSession(nullptr);
        Actor().SetMinion(minion.GetId(), 0);
        EXPECT_TRUE(row.GetFrames().empty()) << "unbound, the row hears nothing";
    }

    TEST_F(MinionFramesTest, TheMinionSkillsIconShowsItsSupportsInSixteenUnitSquares)
    {
        // The two supports are what should give the two squares counted below.
        Actor().AddSkill(MakeSkill(23, HudTest::kSpellRow, {}, {HudTest::kRedSupport, HudTest::kGreenSupport}));
        MinionFrames row;
        row.SetSession(session.get());
        Actor().SetMinion(Minion(100).GetId(), 23);
        ASSERT_EQ(row.GetFrames().size(), 1u);
        auto* icon = row.GetFrames()[0].second->icon;
        BeginDraws();
        icon->DrawOverlay(icon->GetDrawContext());
        // The overlay's quads wait in the batch; without the flush the device would have no draws
        // to look through.
        UI::Renderer2D::Get().batch.Flush();
        std::vector<UI::FloatPoint> corners;
        std::vector<float> sides;
        for (const auto& draw : device.draws)
            for (const auto& fill : draw.fills)
                if (fill.points.size() == 4)
                {
                    // The same corner is taken from every square, so the difference between two of
                    // them is the step down. Points 0 and 3 lie on opposite sides, which gives the
                    // width.
                    corners.push_back(fill.points[1]);
                    sides.push_back(fill.points[3].x - fill.points[0].x);
                }
        EndDraws();
        ASSERT_EQ(sides.size(), 2u);
        EXPECT_NEAR(sides[0], 16.0f, 0.5f);
        EXPECT_NEAR(corners[1].y - corners[0].y, 16.0f, 0.5f) << "the second square under the first";
        row.SetSession(nullptr);
    }
}
