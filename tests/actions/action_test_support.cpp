#include "action_test_support.h"

#include "actions/action_registry.h"
#include "game/components/actor_services.h"
#include "actions/register_actions.h"
#include "data/all_tables.h"
#include "network/packet.h"
#include "tests/fixtures/data/table_writer.h"
#include "utility/hash_name.h"

namespace ActorTest
{
    using Data::Testing::kNone;
    using Data::Testing::List;
    using Data::Testing::Ref;
    using Data::Testing::TableWriter;
    using I = std::int64_t;

    // The quoted names are entries of HeroAnimations and the last line names the object
    // PrepareHero installs; a name missing from that list would load as index -1. Bow is empty, so
    // what it has comes from the default stance.
    const wchar_t* const HeroActionSet =
        L"{\n"
        L"  Idle = \"idle, idle2\" ;\n"
        L"  Run = \"run\" ;\n"
        L"  Death = \"die, die2\" ;\n"
        L"  Melee = \"swing\" ;\n"
        L"  LeapSlam = \"thrown\" ;\n"
        L"  Block = \"block\" ;\n"
        L"  Revive = \"revive, idle2\" ;\n"
        L"  Taunt = \"idle\" ;\n"
        L"  Emerge = \"swing\" ;\n"
        L"  stance OneHandSwordShield { Idle = \"idle2\" ; }\n"
        L"  stance Bow { }\n"
        L"}\n"
        L"action_set character\n"
        L"animated_object \"Metadata/Hero.ao\"\n";

    // The tables are built on the first call and kept; each caller receives its own copy and can
    // change tables for one world without affecting another.
    Data::Testing::DataFiles ActorDataFiles()
    {
        static const Data::Testing::DataFiles files = [] {
            Data::Testing::DataFiles f = Data::Testing::SampleDataFiles();
            TableWriter stats(Data::Stats_Row::kLayout);
            // Row 0 is "stat_1" and the last is "stat_1242", so a reference is one less than the
            // stat's number: Ref{359} below means stat 360 and Ref{0} stat 1.
            for (int stat = 1; stat < 1243; ++stat)
                stats.AddRow().Set(L"Id", Data::Testing::FieldValue{L"stat_" + std::to_wstring(stat)});
            f[Data::Stats_Row::kLayout.Path()] = stats.Write();

            TableWriter buffs(Data::BuffDefinitions_Row::kLayout);
            buffs.AddRow().Set(L"Id", L"degen").Set(L"StackKind", 0).Set(L"StackGroup", 2).Set(L"Stats", List{Ref{359}});
            buffs.AddRow().Set(L"Id", L"strongest").Set(L"StackKind", 3).Set(L"StackGroup", 2).Set(L"Stats", List{Ref{0}});
            buffs.AddRow().Set(L"Id", L"queued").Set(L"StackKind", 5).Set(L"StackGroup", 2).Set(L"Stats", List{Ref{0}});
            buffs.AddRow().Set(L"Id", L"bare").Set(L"StackKind", 0).Set(L"StackGroup", 2);
            // These two share group 7, unlike the other rows, so that buffs with different ids can
            // be tested against each other within one group.
            buffs.AddRow().Set(L"Id", L"aura_a").Set(L"StackKind", 3).Set(L"StackGroup", 7).Set(L"Stats", List{Ref{0}});
            buffs.AddRow().Set(L"Id", L"aura_b").Set(L"StackKind", 3).Set(L"StackGroup", 7).Set(L"Stats", List{Ref{0}});
            for (const wchar_t* id : {L"endurance_counter", L"frenzy_counter", L"charge_counter"})
                buffs.AddRow().Set(L"Id", id).Set(L"StackKind", 4).Set(L"StackGroup", 2);
            f[Data::BuffDefinitions_Row::kLayout.Path()] = buffs.Write();

            // By position the skills are 0 fireball, 1 melee, 2 spell and 3 reserve. The
            // ActiveSkill references in the level rows below use these positions, so a new skill
            // belongs at the end.
            TableWriter active(Data::ActiveSkills_Row::kLayout);
            active.AddRow().Set(L"Id", L"fireball").Set(L"DisplayName", L"Fireball").Set(L"ActionName", L"Fireball").Set(L"GrantedEffect", Ref{0})
                .Set(L"Types", List{I{2}, I{17}}).Set(L"CastTime", 850);
            active.AddRow().Set(L"Id", L"melee").Set(L"ActionName", L"Melee").Set(L"Types", List{I{1}});
            active.AddRow().Set(L"Id", L"spell").Set(L"ActionName", L"Fireball").Set(L"Types", List{I{2}}).Set(L"CastTime", 500);
            active.AddRow().Set(L"Id", L"reserve").Set(L"ActionName", L"Fireball").Set(L"Types", List{I{16}});
            f[Data::ActiveSkills_Row::kLayout.Path()] = active.Write();

            TableWriter levels(Data::GrantedEffectsPerLevel_Row::kLayout);
            // Rows 0 to 4, for effect 0. The values differ from column to column so that a
            // mixed-up field shows: level 3 has stat value 30, level requirement 7 and attribute
            // level 9.
            for (int level = 1; level <= 5; ++level)
                levels.AddRow().Set(L"GrantedEffect", Ref{0}).Set(L"Level", level).Set(L"Stats", List{Ref{0}}).Set(L"StatValue0", level * 10)
                    .Set(L"ActiveSkill", Ref{0}).Set(L"DefaultMonsterStatsIndex", level).Set(L"LevelRequirement", level * 2 + 1)
                    .Set(L"AttributeLevel", level * 3).Set(L"ManaCostMultiplier", 100).Set(L"ManaCost", 10);
            // The gaps make the choice of the nearest level visible: a monster of level 12 is 2
            // away from the second row and 8 from the third. These are rows 5 to 7, for effect 1,
            // which both varieties below grant.
            const int monsterLevels[] = {1, 10, 20};
            for (int level = 1; level <= 3; ++level)
                levels.AddRow().Set(L"GrantedEffect", Ref{1}).Set(L"Level", level).Set(L"AttributeLevel", level * 3)
                    .Set(L"ActiveSkill", Ref{1}).Set(L"DefaultMonsterStatsIndex", monsterLevels[level - 1]);
            // Rows 8 to 10 name no granted effect, so they add no levels to effects 0 and 1. They
            // differ in skill and in cost or cooldown, the last having one stored use and 60000
            // ms.
            levels.AddRow().Set(L"GrantedEffect", kNone).Set(L"Level", 1).Set(L"ActiveSkill", Ref{2}).Set(L"ManaCostMultiplier", 100).Set(L"ManaCost", 10);
            levels.AddRow().Set(L"GrantedEffect", kNone).Set(L"Level", 2).Set(L"ActiveSkill", Ref{3}).Set(L"ManaCostMultiplier", 100).Set(L"ManaCost", 20);
            levels.AddRow().Set(L"GrantedEffect", kNone).Set(L"Level", 1).Set(L"ActiveSkill", Ref{1}).Set(L"StoredUses", 1).Set(L"Cooldown", 60000);
            f[Data::GrantedEffectsPerLevel_Row::kLayout.Path()] = levels.Write();

            TableWriter varieties(Data::MonsterVarieties_Row::kLayout);
            varieties.AddRow().Set(L"Id", L"Metadata/Monsters/Zombie").Set(L"MonsterType", Ref{0}).Set(L"ObjectType", L"Metadata/Monsters/ZombieBase")
                .Set(L"Name", L"Zombie").Set(L"LifePercentage", 150).Set(L"GrantedEffects", List{Ref{1}}).Set(L"BloodType", Ref{0})
                .Set(L"VisualIdentity196", Ref{0}).Set(L"Mods40", List{Ref{1}});
            // Row 1 fills the columns that ApplyVariety passes on, such as ActorSize 3, which the
            // actor type stores as 2, and the three stat values 7, 3 and 9, which differ so that a
            // swap is noticed.
            varieties.AddRow().Set(L"Id", L"Metadata/Monsters/Walker").Set(L"MonsterType", Ref{0}).Set(L"Name", L"Walker")
                .Set(L"LifePercentage", 150).Set(L"GrantedEffects", List{Ref{1}}).Set(L"BloodType", Ref{0}).Set(L"Stat329Value", 7)
                .Set(L"Stat331Value", 3).Set(L"Stat333Value", 9).Set(L"Text28", L"Metadata/Hero.act").Set(L"ScalePercent", 120)
                .Set(L"ObjectSize", 2).Set(L"ActorSize", 3).Set(L"MainHandImpact", 7).Set(L"ArmourSurface", 4)
                .Set(L"BaseSpeed", 37).Set(L"Text32", L"Metadata/Monsters/Walker.ao");
            f[Data::MonsterVarieties_Row::kLayout.Path()] = varieties.Write();
            return f;
        }();
        return files;
    }

    // A position here is the index tests expect, for example 3 for "die" and 5 for "swing", so
    // inserting an entry in the middle shifts the ones after it. Event times are in milliseconds
    // from the start of the animation: "contact" comes 400 into the 1000 of "swing".
    std::vector<AnimationFixtures::AnimationText> HeroAnimations()
    {
        return {{"idle", 1000, true, {}},
                {"idle2", 1000, true, {}},
                {"run", 800, true, {}},
                {"die", 1000, false, {{"remove_collidability", 500}}},
                {"die2", 1000, false, {}},
                {"swing", 1000, false, {{"contact", 400}}},
                {"thrown", 1000, false, {{"hit_ground", 500}}},
                {"block", 500, false, {}},
                {"revive", 700, false, {}}};
    }

    // The metadata, object and client files must be in env before GetAnimatedObjectType loads the
    // object from them. The handle is written to the caller's variable, which the base world keeps
    // as a member.
    void PrepareHero(GameTest::TypeEnvironment& env, Animation::AnimatedObjectTypeHandle& heroObject)
    {
        env.AddFile(L"Metadata/Hero.amd", AnimationFixtures::MetadataText(HeroAnimations()));
        env.AddFile(L"Metadata/Hero.ao", L"version 2\r\nextends \"nothing\"\r\n" + AnimationFixtures::ControllerSection(L"Metadata/Hero.amd"));
        env.AddFile(L"Metadata/Hero.aoc", L"version 2\r\nextends \"nothing\"\r\n");
        heroObject = Animation::GetAnimatedObjectType(L"Metadata/Hero.ao");
        env.AddFile(L"Metadata/Hero.act", HeroActionSet);
        // The registry is reached through free functions and does not belong to env, so it is
        // emptied and its registrations reset before RegisterActions fills it for this world.
        Actions::Testing::ClearActionRegistry();
        Actions::Testing::ResetActionRegistrations();
        Actions::RegisterActions();
    }

    // The object must have a Life component. The world helpers set the stats first, then call
    // this, and then Revive, which reads the current life and does nothing when it is zero or
    // less.
    void FeedLife(Game::GameObject& object, std::int32_t life, std::int32_t mana, std::int32_t shield)
    {
        GameTest::StreamPair pair;
        GameTest::Bytes b;
        // The order and widths have to match what Life::ReadState reads. After a leading zero for
        // the buffs, each pool is its value, a zero word and a zero byte; the shield is followed
        // by a float as well, and the flags byte comes last. One field too many or too few would
        // shift the rest.
        b.u32(0).u32(static_cast<std::uint32_t>(life)).u32(0).u8(0);
        b.u32(static_cast<std::uint32_t>(mana)).u32(0).u8(0);
        b.u32(static_cast<std::uint32_t>(shield)).u32(0).u8(0).f32(0.0f);
        b.u8(1);
        pair.Feed(b.data);
        object.GetComponent<Game::Components::Life>("Life")->ReadState(*pair.stream);
    }

    namespace
    {
        // As the actor services it records the stuns asked of it and does nothing else.
        class ActorDouble : public Game::NetworkedComponent, public Game::LifeListener, public Game::ActorServices
        {
        public:
            std::uint16_t FindActionId(std::uint16_t) const override { return 0; }
            std::uint16_t TakeSequenceNumber() override { return 0; }
            void StartActionOnTarget(std::uint16_t, std::uint16_t, Game::GameObject*, std::uint8_t) override {}
            void PlayAnimationOfTypeAtSpeed(std::uint32_t, float, std::uint32_t) override {}
            void SetWashedUp(bool) override {}
            void PlayAnimation(int, float, int) override {}
            int GetVariantCount(int) const override { return 0; }
            void ClearHoldTime() override {}
            void Stun(float duration, int animationType) override { stuns.push_back({duration, animationType}); }
            bool IsPerforming() const override { return false; }
            bool UseSkillAt(std::uint16_t, std::uint16_t, Utility::Point, std::uint8_t) override { return false; }

            std::vector<std::pair<float, int>> stuns;

            ActorDouble(Game::Object& owner, const ActorDoubleType& type) : NetworkedComponent(owner), type_(&type) {}
            // Takes the listener off so that Life is not left with a pointer to a destroyed
            // object. This needs Life to be still alive at this point; life_ is null when
            // Initialise has not run or found no Life.
            ~ActorDouble() override
            {
                if (life_ != nullptr)
                    life_->RemoveListener(this);
            }
            // The team is copied from the type here, so a later change to the type does not reach
            // this object.
            void Initialise() override
            {
                Game::GameObject& object = GetGameObject();
                object.team = type_->team;
                life_ = object.GetComponent<Game::Components::Life>("Life");
                if (life_ != nullptr)
                    life_->AddListener(this);
            }
            void OnDeath(Game::Components::Life&, std::uint32_t) override { GetGameObject().GetPositioned().SetNonBlocking(); }
            void OnRevive(Game::Components::Life&) override
            {
                // Restores blocking just for types declared blocking; otherwise an object that was
                // passable before its death would obstruct cells after its revival.
                if (GetGameObject().GetPositioned().GetType().blocking)
                    GetGameObject().GetPositioned().SetBlocking();
            }

        private:
            const ActorDoubleType* type_;
            Game::Components::Life* life_ = nullptr;
        };
    }

    // Returns a copy, so later stuns do not appear in it. An empty list can mean either no stuns
    // or no such component.
    std::vector<std::pair<float, int>> StunsOf(Game::GameObject& object)
    {
        auto* actor = object.GetComponent<ActorDouble>("Actor");
        return actor != nullptr ? actor->stuns : std::vector<std::pair<float, int>>{};
    }

    Game::Component* ActorDoubleType::CreateComponent(Game::Object& owner) const
    {
        return new ActorDouble(owner, *this);
    }

    bool ActorDoubleType::SetInt(const std::string& name, std::int32_t value)
    {
        if (name == "team")
            team = static_cast<std::uint8_t>(value);
        return true;
    }

    ActionWorld::ActionWorld() : ActionWorld(ActorDataFiles()) {}

    // The base is constructed first, so env exists when its component registry is handed to the
    // factories. PrepareHero has run by then, which works because it makes no object needing an
    // Actor or Inventories type; objects can be made once this constructor is done.
    ActionWorld::ActionWorld(const Data::Testing::DataFiles& files)
        : BasicWorld(files), actorFactory_(env.objectKind->GetRegistry()), inventoriesFactory_(env.objectKind->GetRegistry(), "Inventories")
    {
    }

    // The context holds plain pointers to both arguments, so the object and the actor have to
    // outlive it and the actions that use it.
    Actions::ActorContext ContextFor(Game::GameObject& object, Actions::ActionOwner& actor, bool costsApply)
    {
        Actions::ActorContext context;
        context.object = &object;
        context.actor = &actor;
        context.costsApply = costsApply ? 1 : 0;
        return context;
    }
}
