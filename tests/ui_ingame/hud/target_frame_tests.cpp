// The target frame over objects of the area world: the name and its rarity's colour and border,
// corpses and players, the resistance lines, the repeat tiles of a long name, the bars, and a
// target that leaves the world.
#include <gtest/gtest.h>

#include "game/components/player.h"
#include "game/game_object_register.h"
#include "hud_test_support.h"
#include "ui/ingame/hud/target_frame.h"
#include "world/components/magic_properties.h"

namespace
{
    using UI::Controls::InGame::TargetFrame;

    struct TargetFrameTest : HudTest::HudFixture
    {
        TargetFrameTest()
        {
            // Each rarity has its own set of four border pieces. Their widths, 40 for each end, 10
            // for a repeat tile and 50 for the middle, are the numbers behind the width checks
            // below.
            for (const wchar_t* rarity : {L"Normal", L"Magic", L"Rare", L"Unique"})
            {
                const std::wstring base = std::wstring(L"Art/2DArt/UIImages/HUD/EntityFrame") + rarity;
                DefineImage(base + L"Left", 40, 60);
                DefineImage(base + L"Repeat", 10, 60);
                DefineImage(base + L"Middle", 50, 60);
                DefineImage(base + L"Right", 40, 60);
            }
            DefineImage(L"Art/2DArt/UIImages/HUD/EntityLifeBar", 8, 12);
            DefineImage(L"Art/2DArt/UIImages/HUD/EntityShieldBar", 8, 12);
            // The monster type must be registered and described before Monster can make an object
            // of it.
            Game::GetGameObjectRegister()->Insert(L"Metadata/Monster", L"");
            w.env.AddType(L"Metadata/Monster", L"Positioned { object_size = 1 }\nStats { }\nLife { }\nObjectMagicProperties { }");
            // The name source is global, and this one captures the fixture. The source it replaces
            // is kept and put back by the destructor, or later tests would call into a fixture
            // that is gone.
            previous = UI::Controls::InGame::SetObjectDisplayNameSource([this](const Game::GameObject&) { return monsterName; });
            EnterWorld();
            frame = std::make_unique<TargetFrame>();
            Show(frame);
            frame->SetSession(session.get());
        }
        ~TargetFrameTest() override
        {
            // The frame leaves the tree and is destroyed while its session and the name source are
            // still in place.
            Top().children.Remove(frame.get());
            frame.reset();
            UI::Controls::InGame::SetObjectDisplayNameSource(previous);
        }
        Game::GameObject& Monster(std::uint8_t rarity, std::int32_t life = 50)
        {
            Game::GameObject& monster = Make(L"Metadata/Monster", {52, 50});
            // Stat 248 is the maximum life, so the default of 50 is half of 100.
            ActorTest::World::SetStat(monster, 248, 100);
            ActorTest::FeedLife(monster, life, 0, 0);
            GameTest::StreamPair pair;
            // The first byte is the rarity, 0 to 3 for Normal, Magic, Rare and Unique; the other
            // five are left at zero.
            pair.Feed({rarity, 0, 0, 0, 0, 0});
            monster.GetComponent<Game::Components::ObjectMagicProperties>("ObjectMagicProperties")->ReadChanges(*pair.stream);
            return monster;
        }
        // Read each time the source is asked, so a test can change it and then set a new target.
        std::wstring monsterName = L"Rhoa";
        std::function<std::wstring(const Game::GameObject&)> previous;
        std::unique_ptr<TargetFrame> frame;
    };

    TEST_F(TargetFrameTest, NamesInTheirRaritysColourAndCorpses)
    {
        const wchar_t* const tags[4] = {L"<colour:rgb(255,255,255)>{", L"<colour:rgb(136,136,255)>{", L"<colour:rgb(255,255,119)>{",
                                        L"<colour:rgb(255,144,55)>{"};
        for (std::uint8_t rarity = 0; rarity < 4; ++rarity)
        {
            frame->SetTarget(&Monster(rarity));
            EXPECT_EQ(frame->GetNameLabel().GetText(), std::wstring(tags[rarity]) + L"Rhoa}") << int(rarity);
        }
        // A life of 0 makes the monster a corpse. The suffix goes inside the colour braces, so it
        // takes the rarity's colour too.
        frame->SetTarget(&Monster(2, 0));
        EXPECT_EQ(frame->GetNameLabel().GetText(), L"<colour:rgb(255,255,119)>{Rhoa (Corpse)}");
        EXPECT_EQ(frame->GetLifeFraction(), 0.0f);
        EXPECT_EQ(frame->GetLifeBarWidth(), 0.0f);

        frame->SetTarget(hero);
        // The hero has no name in this world, which leaves only the level after the space.
        EXPECT_EQ(frame->GetNameLabel().GetText(), L"<colour:rgb(255,255,255)>{ (Level 1)}");
        EXPECT_EQ(frame->GetDetailsLabel().GetText(), L"") << "a player has no details";
    }

    TEST_F(TargetFrameTest, ResistanceAndVulnerabilityLines)
    {
        // A positive value resists, a negative one is a weakness and zero says nothing. Fire, cold
        // and lightning merge into one elemental line only when all three have the same sign,
        // whatever the amounts: 10, 20 and 30 merge, but 10, 0 and 30 give two lines. Chaos is
        // always listed apart, and resistances come before weaknesses.
        struct Case
        {
            std::int32_t fire, cold, lightning, chaos;
            std::wstring text;
        };
        for (const Case& c : std::vector<Case>{{10, 20, 30, 0, L"Resists Elemental Damage\n"},
                                              {10, 0, 30, 0, L"Resists Fire\nResists Lightning\n"},
                                              {0, -5, 0, 0, L"Vulnerable to Cold\n"},
                                              {-1, -1, -1, 5, L"Resists Chaos\nVulnerable to Elemental Damage\n"},
                                              {0, 0, 0, 0, L""}})
        {
            // A new monster for each case, so no stat carries over from the one before.
            Game::GameObject& monster = Monster(0);
            ActorTest::World::SetStat(monster, 314, c.fire);
            ActorTest::World::SetStat(monster, 313, c.cold);
            ActorTest::World::SetStat(monster, 315, c.lightning);
            ActorTest::World::SetStat(monster, 316, c.chaos);
            frame->SetTarget(&monster);
            EXPECT_EQ(frame->GetDetailsLabel().GetText(), c.text);
        }
    }

    TEST_F(TargetFrameTest, BorderGrowsWithTheNameAndBarsStayWithinIt)
    {
        frame->SetTarget(&Monster(0));
        EXPECT_EQ(frame->GetRepeatCount(), 2u) << "never fewer than two tiles a side";
        // Two end pieces of 40, the middle of 50 and two tiles of 10 on each side make 170.
        EXPECT_FLOAT_EQ(frame->GetWidth(), 40.0f + 50.0f + 40.0f + 40.0f);
        monsterName = std::wstring(40, L'W');
        frame->SetTarget(&Monster(0));
        const float name = frame->GetNameLabel().GetWidth();
        const std::uint32_t n = frame->GetRepeatCount();
        EXPECT_GT(n, 2u);
        // The middle and n tiles a side give the name 50 + 20n to fit in. It must fit with n tiles
        // and no longer fit with n - 1.
        EXPECT_LE(name, 50.0f + 2.0f * n * 10.0f);
        EXPECT_GT(name, 50.0f + 2.0f * (n - 1) * 10.0f) << "the least count that covers the name";
        EXPECT_FLOAT_EQ(frame->GetBarWidth(), 2.0f * n * 10.0f + 176.0f);

        // Life above the maximum: a full bar, never wider.
        Game::GameObject& strong = Monster(0, 500);
        frame->SetTarget(&strong);
        EXPECT_EQ(frame->GetLifeFraction(), 1.0f);
        EXPECT_FLOAT_EQ(frame->GetLifeBarWidth(), frame->GetBarWidth());
        // The target stays the same and only its life changes, so the frame has to pick up 33 of
        // 100 from the announcement.
        ActorTest::FeedLife(strong, 33, 0, 0);
        AnnounceLife(strong);
        EXPECT_FLOAT_EQ(frame->GetLifeFraction(), 0.33f);
    }

    TEST_F(TargetFrameTest, ATargetLeavingTheWorldEmptiesTheFrame)
    {
        Game::GameObject& monster = Monster(1);
        frame->SetTarget(&monster);
        ASSERT_FALSE(frame->GetNameLabel().GetText().empty());
        // Destroyed while the frame still shows it and without a call to SetTarget. The monster
        // reference must not be used after this.
        world.GetRegistry().Destroy(monster);
        EXPECT_EQ(frame->GetTarget(), nullptr);
        EXPECT_EQ(frame->GetNameLabel().GetText(), L"");
        BeginDraws();
        frame->Draw(Context());
        UI::Renderer2D::Get().batch.Flush();
        EXPECT_TRUE(device.draws.empty()) << "nothing is drawn without a target";
        EndDraws();
    }
}
