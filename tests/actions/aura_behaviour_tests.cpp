// The auras' toggle and cost, the monster behaviours (washed up, legion spawn, taunt, town portal,
// stance changes), the mine query and the melee Frenzy's start.

#include <gtest/gtest.h>

#include "actions/action_registry.h"
#include "actions/aura_actions.h"
#include "actions/buff_skill_actions.h"
#include "actions/monster_behaviours.h"
#include "game/components/buff.h"
#include "game/components/life.h"
#include "skill_test_support.h"
#include "utility/hash_name.h"

namespace
{
    // Expectations here read what the actions left in `fake` (played animations, `ends`, the
    // stance), and each case sets the inputs on `fake` before it calls `Start`.
    class AuraAndBehaviours : public SkillTest::SkillFixture
    {
    protected:
        // The applier and the skill id are written before `AddBuff`, because the move leaves
        // `buff` null. `key` is the handle that `RemoveBuff` takes later, while the aura looks at
        // the definition, `applierId` and `valueD`.
        void GiveBuff(Game::GameObject& object, std::uint32_t key, std::wstring_view id, std::uint32_t applier, std::uint16_t skillId)
        {
            auto buff = std::make_unique<Game::Buff>(Actions::FindBuffDefinition(id), std::vector<std::int32_t>{});
            buff->applierId = applier;
            buff->valueD = skillId;
            w.LifeOf(object).AddBuff(key, std::move(buff));
        }
        // Goes through the registry by hashed name, so a case also covers the name's registration.
        // The result is a base pointer, and callers cast it when they need the concrete type.
        std::unique_ptr<Actions::Action> Create(const char* name, std::uint32_t row = SkillTest::kSpellRow)
        {
            return Actions::CreateActionForSkill(Actions::HashName(name), &context, Skill(row));
        }
    };

    TEST_F(AuraAndBehaviours, EveryAuraNameBuildsTheAuraOfItsBuff)
    {
        Hero({50, 50});
        // The buff id can't be derived from the skill name: "CastAuraDamage" leads to a monster
        // aura of medium physical damage, and "TotemAuraLifeRegen" has a buff of its own beside
        // the player's life regeneration. Each pair is therefore spelled out.
        const struct
        {
            const char* name;
            std::wstring_view buff;
        } cases[] = {
            {"CastAuraDamage", L"monster_aura_medium_physical_damage"}, {"CastAuraSpeed", L"player_aura_speed"},
            {"CastAuraElementalResistances", L"player_aura_resists"}, {"CastAuraLifeRegen", L"player_aura_life_regen"},
            {"CastAuraEnergyShield", L"player_aura_energy_shield"}, {"CastAuraAccuracyAndCrit", L"monster_aura_accuracy_and_crits"},
            {"CastAuraEvasion", L"player_aura_evasion"}, {"CastAuraArmour", L"player_aura_armour"},
            {"CastAuraFireDamage", L"player_aura_fire_damage"}, {"CastAuraColdDamage", L"player_aura_cold_damage"},
            {"CastAuraLightningDamage", L"player_aura_lightning_damage"}, {"CastAuraManaRegen", L"player_aura_mana_regen"},
            {"TotemAuraLifeRegen", L"totem_aura_life_regen"},
        };
        for (const auto& c : cases)
        {
            auto action = Create(c.name);
            auto* aura = dynamic_cast<Actions::AuraAction*>(action.get());
            // An assertion, not an expectation, since `aura` is dereferenced right after it. A
            // null from the cast covers both an unregistered name and an action of another type.
            ASSERT_NE(aura, nullptr) << c.name;
            EXPECT_TRUE(aura->GetAuraBuffId() == c.buff) << c.name;
            EXPECT_EQ(aura->GetAnimationType(), 17);
            EXPECT_EQ(aura->GetAuraConstant(), 28);
            EXPECT_EQ(aura->actionKey, Actions::HashName(c.name));
        }
    }

    // Three things decide the outcome: the buff's definition, its applier and its skill id.
    // Definition and applier alone make the cast free and trigger the toggle hook. Only when the
    // skill id matches too does the action end without casting.
    TEST_F(AuraAndBehaviours, AnAuraHeldFromTheSameSkillTogglesOffForFreeAndOtherwiseCasts)
    {
        Game::GameObject& hero = Hero({50, 50});
        // One skill pointer serves all the actions below, so only the buffs on the hero differ
        // from block to block.
        const Actions::SkillPtr skill = Skill(SkillTest::kSpellRow);
        const auto skillId = static_cast<std::uint16_t>(skill->GetSkillId());
        // Counts calls of the toggle hook, which tells "free and told" apart from "free and
        // ended": the hook also runs when the aura is then cast again.
        struct Speed : Actions::AuraAction
        {
            Speed(Actions::ActorContext* owner, const Actions::SkillPtr& skill) : AuraAction(owner, skill, Actions::HashName("CastAuraSpeed"), L"player_aura_speed") {}
            void OnAuraToggledOff() override { ++toggled; }
            int toggled = 0;
        };

        // No aura buff: the normal cost and the cast animation of type 17.
        Speed fresh(&context, skill);
        const std::int32_t cost = fresh.GetManaCost();
        // The later checks for a cost of 0 would prove nothing if the skill were free to begin
        // with.
        ASSERT_GT(cost, 0);
        fresh.Start();
        ASSERT_EQ(fake.played.size(), 1u);
        EXPECT_EQ(fake.played.back().type, 17);
        EXPECT_EQ(fake.ends, 0);
        EXPECT_EQ(fresh.toggled, 0);

        // Held from another source object: treated as not held.
        GiveBuff(hero, 1, L"player_aura_speed", hero.GetId() + 1, skillId);
        // The buff under key 1 has the right definition and skill id but a foreign applier. It
        // stays on the hero to the end, so the blocks below also show that it doesn't hide the
        // hero's own buff.
        Speed other(&context, skill);
        EXPECT_EQ(other.GetManaCost(), cost);
        other.Start();
        EXPECT_EQ(fake.played.size(), 2u);
        EXPECT_EQ(fake.ends, 0);
        EXPECT_EQ(other.toggled, 0);

        // Own buff made by another skill: free, told, and cast.
        GiveBuff(hero, 2, L"player_aura_speed", hero.GetId(), static_cast<std::uint16_t>(skillId + 1));
        Speed byOtherSkill(&context, skill);
        EXPECT_EQ(byOtherSkill.GetManaCost(), 0);
        byOtherSkill.Start();
        EXPECT_EQ(byOtherSkill.toggled, 1);
        // `played` and `ends` are never cleared here, so the counts add up: three casts so far,
        // and no action has ended at once.
        EXPECT_EQ(fake.played.size(), 3u);
        EXPECT_EQ(fake.ends, 0);

        // Own buff from this very skill: free and the action ends at once without an animation.
        w.LifeOf(hero).RemoveBuff(2);
        // Key 2 was removed first, which leaves this as the hero's only own speed buff. Compared
        // with the block before, just the skill id has changed, from `skillId + 1` to `skillId`.
        GiveBuff(hero, 3, L"player_aura_speed", hero.GetId(), skillId);
        Speed same(&context, skill);
        EXPECT_EQ(same.GetManaCost(), 0);
        same.Start();
        EXPECT_EQ(same.toggled, 1);
        // The first end of the whole test. The animation count stays at 3, so this `Start` took
        // the path without a cast.
        EXPECT_EQ(fake.ends, 1);
        EXPECT_EQ(fake.played.size(), 3u);
    }

    TEST_F(AuraAndBehaviours, AnAuraWhoseBuffTheTableLacksAlwaysCasts)
    {
        Game::GameObject& hero = Hero({50, 50});
        const Actions::SkillPtr skill = Skill(SkillTest::kSpellRow);
        // A buff of another definition from the same skill and source does not count.
        GiveBuff(hero, 1, L"player_aura_speed", hero.GetId(), static_cast<std::uint16_t>(skill->GetSkillId()));
        // Applier and skill id match the case that toggles off above. Only the definition differs,
        // and that alone keeps the normal cost and the cast.
        Actions::AuraAction armour(&context, skill, Actions::HashName("CastAuraArmour"), L"player_aura_armour");
        EXPECT_GT(armour.GetManaCost(), 0);
        armour.Start();
        EXPECT_EQ(fake.ends, 0);
        ASSERT_EQ(fake.played.size(), 1u);
        EXPECT_EQ(fake.played.back().type, 17);
    }

    TEST_F(AuraAndBehaviours, RandomAnimationBehavioursPlayTheirTypeAndEndWithIt)
    {
        Hero({50, 50});
        // Gives each animation type three variants, so a variant picked at random must be 0, 1 or
        // 2.
        fake.variants = 3;
        const struct
        {
            const char* name;
            int type;
            float speed;
            std::int32_t range;
            bool replaceable;
        } cases[] = {
            {"WashedUp", 6, 1.0f, 4096, false},
            {"RaiseSpawnLegion", 16, 0.8f, 255, false},
            {"Taunt", 47, 1.0f, 2147483647, true},
        };
        for (const auto& c : cases)
        {
            // `fake` is shared by all rows. Without the reset, the counts of one animation and one
            // end would hold for the first row only.
            fake.played.clear();
            fake.ends = 0;
            auto action = Create(c.name);
            ASSERT_NE(action, nullptr) << c.name;
            EXPECT_EQ(action->actionKey, Actions::HashName(c.name));
            EXPECT_EQ(action->GetRange(), c.range) << c.name;
            EXPECT_EQ(action->CanBeReplaced(), c.replaceable) << c.name;
            action->Start();
            ASSERT_EQ(fake.played.size(), 1u) << c.name;
            EXPECT_EQ(fake.played[0].type, c.type);
            EXPECT_FLOAT_EQ(fake.played[0].value, c.speed);
            // The pick is random, so only its upper bound can be checked, not an exact variant.
            EXPECT_LT(fake.played[0].seedOrVariant, 3u) << "a variant of the type";
            EXPECT_EQ(fake.ends, 0);
            // A washed-up owner without a Player component still ends.
            action->OnAnimationComplete();
            EXPECT_EQ(fake.ends, 1) << c.name;
        }
    }

    TEST_F(AuraAndBehaviours, AHitEndsTheTownPortalAndADestroyedOneLeavesNoHandler)
    {
        Hero({50, 50});
        auto portal = Create("TownPortal");
        ASSERT_NE(dynamic_cast<Actions::TownPortalAction*>(portal.get()), nullptr);
        // Has to be set before `Start`, which hands the sequence on as the animation's seed: 77
        // comes back in `seedOrVariant`.
        portal->sequence = 77;
        portal->Start();
        ASSERT_EQ(fake.played.size(), 1u);
        EXPECT_EQ(fake.played[0].type, 16);
        EXPECT_FLOAT_EQ(fake.played[0].value, 2.5f);
        EXPECT_EQ(fake.played[0].seedOrVariant, 77u);
        EXPECT_EQ(portal->GetRange(), 0);
        EXPECT_TRUE(portal->CanBeReplaced());
        // The event calls its handlers within `Raise`, so the end can be checked on the next line
        // without an update.
        fake.hitApplied.Raise();
        EXPECT_EQ(fake.ends, 1) << "a hit interrupts the cast";

        // Another handler on the same event stays; only the portal's goes with it.
        struct Counter
        {
            // Serves as the control: its count proves that the second `Raise` did reach handlers,
            // so an unchanged `ends` means that the portal was no longer among them.
            void OnHit() { ++hits; }
            int hits = 0;
        } counter;
        fake.hitApplied.Subscribe(&counter, &Counter::OnHit);
        // Destroys the portal while the event lives on. A handler left behind would be called on
        // freed memory by the next `Raise`.
        portal.reset();
        fake.hitApplied.Raise();
        EXPECT_EQ(fake.ends, 1) << "the destroyed portal hears no more hits";
        EXPECT_EQ(counter.hits, 1);
        // `counter` is a local and the event belongs to the fixture's `fake`, so the handler must
        // go before this scope ends.
        fake.hitApplied.Unsubscribe(&counter, &Counter::OnHit);
    }

    // Each row goes through three paths: an animation delays the switch, a missing animation makes
    // it immediate, and an unknown stance prevents it. The starting stance "other" is none of the
    // three targets, so any switch is visible.
    TEST_F(AuraAndBehaviours, StanceChangesSwitchAfterTheirAnimationOrAtOnceWithoutOne)
    {
        Hero({50, 50});
        const struct
        {
            const char* name;
            const wchar_t* stance;
            int type;
        } cases[] = {{"ChangeToStance1", L"default", 48}, {"ChangeToStance2", L"stance2", 49}, {"ChangeToStance3", L"stance3", 50}};
        for (const auto& c : cases)
        {
            // The current stance has the animation: played, the switch waits for its end.
            fake.stance = L"other";
            fake.variants = 2;
            fake.played.clear();
            fake.ends = 0;
            auto action = Create(c.name);
            ASSERT_NE(action, nullptr);
            EXPECT_EQ(action->GetRange(), 2147483647);
            action->Start();
            ASSERT_EQ(fake.played.size(), 1u) << c.name;
            EXPECT_EQ(fake.played[0].type, c.type);
            EXPECT_EQ(fake.stance, L"other");
            EXPECT_EQ(fake.ends, 0);
            // Stands for the end of the animation. Until this call the stance must stay "other",
            // since switching is left to the completion and not to `Start`.
            action->OnAnimationComplete();
            EXPECT_EQ(fake.stance, c.stance);
            EXPECT_EQ(fake.ends, 1);

            // No animation of the type: switched and ended in the same call.
            fake.stance = L"other";
            fake.variants = 0;
            fake.played.clear();
            auto quick = Create(c.name);
            quick->Start();
            EXPECT_TRUE(fake.played.empty());
            EXPECT_EQ(fake.stance, c.stance);
            // `ends` runs on from the path above, so 2 means one more end, this time without any
            // call of `OnAnimationComplete`.
            EXPECT_EQ(fake.ends, 2);

            // A stance the actor type does not name: ends at once, no animation, no change.
            fake.stance = L"other";
            fake.variants = 2;
            // Variants are back at 2, so an animation would be available. The missing stance is
            // the only reason left for playing nothing.
            fake.missingStance = c.stance;
            fake.played.clear();
            auto unknown = Create(c.name);
            unknown->Start();
            EXPECT_TRUE(fake.played.empty());
            EXPECT_EQ(fake.stance, L"other");
            EXPECT_EQ(fake.ends, 3);
            fake.missingStance.clear();
        }
    }

    TEST_F(AuraAndBehaviours, MinesMayGoOffOnlyWithTheActorFlagAndNeverWithoutAnActor)
    {
        Hero({50, 50});
        auto action = Create("DetonateMines");
        auto* mines = dynamic_cast<Actions::DetonateMinesAction*>(action.get());
        ASSERT_NE(mines, nullptr);
        EXPECT_FALSE(mines->CanDetonateMines());
        fake.actorFlags = 0x2000u;
        EXPECT_TRUE(mines->CanDetonateMines());
        // Sets every bit except 0x2000, which shows that no other flag lets the mines go off.
        fake.actorFlags = ~0x2000u;
        EXPECT_FALSE(mines->CanDetonateMines());
        // The flag is set again so that the missing actor alone accounts for the refusal below.
        // The context is copied, which leaves the fixture's own one with its actor.
        fake.actorFlags = 0x2000u;
        Actions::ActorContext noActor = context;
        noActor.actor = nullptr;
        Actions::DetonateMinesAction orphan(&noActor, Skill(SkillTest::kSpellRow), Actions::HashName("DetonateMines"));
        EXPECT_FALSE(orphan.CanDetonateMines());
    }

    TEST_F(AuraAndBehaviours, TheMeleeFrenzyStrikesWithTheHandsOwnAnimation)
    {
        Hero({50, 50});
        fake.weapons = {37, 38};
        // Calls the registry directly because `Create` has no way to pass the skill's extra stats.
        auto action = Actions::CreateActionForSkill(Actions::HashName("Frenzy"), &context, Skill(SkillTest::kSpellRow, {{329, 800}, {330, 600}}));
        ASSERT_NE(dynamic_cast<Actions::FrenzyMeleeAction*>(action.get()), nullptr);
        action->Start();
        ASSERT_FALSE(fake.played.empty());
        const int type = fake.played.back().type;
        // Either type is accepted, as the test doesn't fix which of the two weapons strikes first.
        EXPECT_TRUE(type == 43 || type == 44) << type;
    }
}
