// The HUD controls across an area change: entering an area destroys the local player with the old
// world's objects, while the controls are still bound to it. They must let go of the player and
// its components at once, draw a frame without them and bind to the next player.
#include <array>

#include <gtest/gtest.h>

#include "hud_test_support.h"
#include "ui/ingame/character/skill_chooser.h"
#include "ui/ingame/hud/buff_bar.h"
#include "ui/ingame/hud/gem_levelup.h"
#include "ui/ingame/hud/minion_frames.h"
#include "ui/ingame/hud/orbs.h"
#include "ui/ingame/hud/skills_bar.h"
#include "ui/ingame/hud/target_frame.h"

namespace
{
    namespace InGame = UI::Controls::InGame;

    struct AreaChangeTest : HudTest::HudFixture
    {
        InGame::SkillsBar skills;
        InGame::BuffBar buffs;
        InGame::MinionFrames minions;
        InGame::TargetFrame target;
        InGame::LifeOrb life;
        InGame::ShieldOrbOverlay shield;
        InGame::GemLevelupList gems;
        InGame::GemLevelNoticeList notices;
        InGame::SkillChooser chooser;

        std::vector<UI::Controls::Element*> Controls() { return {&skills, &buffs, &minions, &target, &life, &shield, &gems, &notices, &chooser}; }

        AreaChangeTest()
        {
            for (UI::Controls::Element* control : Controls())
            {
                control->ownedByParent = false;
                Top().children.Append(control);
            }
        }
        ~AreaChangeTest() override
        {
            Bind(nullptr);
            for (UI::Controls::Element* control : Controls())
                Top().children.Remove(control);
        }
        // As the in-game UI binds its HUD to the session of each area.
        void Bind(Sessions::InstanceSession* bound)
        {
            Game::GameObject* player = bound != nullptr ? world.GetLocalPlayer() : nullptr;
            skills.SetSession(bound);
            buffs.SetSession(bound);
            minions.SetSession(bound);
            target.SetSession(bound);
            target.SetTarget(player);
            life.SetTarget(player);
            shield.SetTarget(player);
            gems.SetSession(bound);
            notices.SetSession(bound);
            chooser.SetSession(bound);
        }
        void Frame()
        {
            ui->Update(16);
            BeginDraws();
            ui->Render();
            EndDraws();
        }
        // The player's skill in the first slot and a minion of it out.
        void Equip(Game::GameObject& player)
        {
            auto& actor = ActorTest::World::ActorOf(player);
            actor.AddSkill(MakeSkill(21, HudTest::kSpellRow));
            Game::GameObject& minion = Make(L"Metadata/Rock", {53, 50});
            ActorTest::World::SetStat(minion, 248, 100);
            ActorTest::FeedLife(minion, 100, 0, 0);
            actor.SetMinion(minion.GetId(), 21);
        }
        void EnterArea()
        {
            Deliver(Peers::InstanceWriter(10).U32(SessionTest::AreaHash(0)).String(L"inst").U32(42).U8(0).Raw(std::array<std::uint8_t, 4>{}).U16(0).U16(0));
        }
    };

    TEST_F(AreaChangeTest, ControlsLetGoOfThePlayerTheAreaChangeDestroysAndBindToTheNext)
    {
        EnterWorld();
        Equip(*hero);
        Bind(session.get());
        SendSkillBar({21, 0, 0, 0, 0, 0, 0, 0});
        ASSERT_NE(skills.GetSlot(0).skill, nullptr);
        ASSERT_EQ(minions.GetFrames().size(), 1u);
        ASSERT_EQ(target.GetTarget(), hero);
        ASSERT_EQ(chooser.children.Size(), 3u) << "the skill, Move only and Clear this slot";
        Frame();

        // The server sends the player into another area: the old world's objects go, the player
        // with them, before the in-game UI hears of it.
        EnterArea();
        ASSERT_EQ(world.GetLocalPlayer(), nullptr);
        hero = nullptr;
        EXPECT_EQ(skills.GetSlot(0).skill, nullptr) << "the skills of a destroyed actor are not shown";
        EXPECT_TRUE(minions.GetFrames().empty());
        EXPECT_EQ(target.GetTarget(), nullptr);
        EXPECT_TRUE(chooser.children.Empty()) << "the chooser lets go of the destroyed player's skills";
        Frame();

        // The next player arrives and the HUD is bound again.
        Game::GameObject& next = Make(L"Metadata/LocalHero", {40, 40});
        SetPools(next, 80, 100, 50, 100);
        ActorTest::World::Revive(next);
        Equip(next);
        Deliver(Peers::InstanceWriter(12).U32(next.GetId()).U16(0).String(L"").U32(0).U8(0).U8(0));
        ASSERT_EQ(world.GetLocalPlayer(), &next);
        Bind(session.get());
        SendSkillBar({21, 0, 0, 0, 0, 0, 0, 0});
        EXPECT_EQ(skills.GetSlot(0).skill, ActorTest::World::ActorOf(next).GetSkills().front());
        EXPECT_EQ(minions.GetFrames().size(), 1u);
        EXPECT_EQ(target.GetTarget(), &next);
        EXPECT_EQ(chooser.children.Size(), 3u);
        Frame();

        // Unbinding from the session the area change left behind is also safe.
        EnterArea();
        Bind(nullptr);
        Frame();
    }
}
