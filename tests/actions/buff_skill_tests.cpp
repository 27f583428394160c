// The skills that last as long as their buff (shields, righteous fire, phase run), the charges and
// Discharge.

#include <gtest/gtest.h>

#include "actions/buff_skill_actions.h"
#include "game/components/buff.h"
#include "game/components/life.h"
#include "skill_test_support.h"
#include "utility/hash_name.h"

namespace
{
    Animation::MetadataEvent BuffEvent(std::string_view name)
    {
        Animation::MetadataEvent event;
        event.id = Animation::HashEventName(name);
        return event;
    }

    // A contact event makes these skills register a background copy in `fake.registered`. The copy
    // then follows the buff on its own, and `UpdateRegistered` drops it once it has finished. Most
    // cases therefore inspect the copy and not the action that was cast.
    class BuffSkills : public SkillTest::SkillFixture
    {
    protected:
        // Runs before the fixture's members are destroyed, so the copies can still reach the
        // hero's components when they let go of their listeners.
        void TearDown() override { EndCopies(); }
        // Destroys the copies while their owner is still there, as the Actor's end does.
        void EndCopies()
        {
            // The copies are moved into a local first, so `fake.registered` is already empty when
            // they are destroyed at the end of this function. `clear` gives the moved-from vector
            // a defined state.
            auto copies = std::move(fake.registered);
            fake.registered.clear();
            for (auto& copy : copies)
                copy->registered = 0;
        }
        // Gives the object a buff of the definition; the entry's count and the buff's ids as given.
        Game::BuffEntry& Give(Game::GameObject& object, std::uint32_t key, std::wstring_view id, std::int32_t count = 1, std::uint32_t applier = 0,
                              std::uint16_t sequence = 0, std::uint16_t skillId = 0)
        {
            auto buff = std::make_unique<Game::Buff>(Actions::FindBuffDefinition(id), std::vector<std::int32_t>{});
            buff->applierId = applier;
            // `valueB` carries the sequence of the cast, which phase run compares, and `valueD`
            // the skill id, which the lightning shield compares.
            buff->valueB = sequence;
            buff->valueD = skillId;
            Game::Components::Life& life = w.LifeOf(object);
            life.AddBuff(key, std::move(buff));
            // `AddBuff` has taken the buff, so the entry is fetched as the last one. The list
            // holds pointers, which lets the charge test keep several of these references while it
            // adds more buffs.
            Game::BuffEntry& entry = *life.GetBuffs().back();
            // The count belongs to the entry and not to the buff, so it can only be set after
            // adding.
            entry.count = count;
            return entry;
        }
        // Gives null both for an index out of range and for a copy of another type. The pointer
        // doesn't own the copy and must not be used once `UpdateRegistered` or `EndCopies` has
        // destroyed it.
        template <typename T>
        T* Copy(std::size_t index)
        {
            return index < fake.registered.size() ? dynamic_cast<T*>(fake.registered[index].get()) : nullptr;
        }
    };

    TEST_F(BuffSkills, ACopyEndsOnlyWithItsOwnBuffAndLetsGoOfItsListener)
    {
        Game::GameObject& hero = Hero({50, 50});
        Give(hero, 1, L"ice_shield");
        Give(hero, 2, L"fire_shield");
        Actions::FireShieldAction fire(&context, Skill(SkillTest::kSpellRow), Actions::HashName("FireShield"));
        EXPECT_EQ(fire.GetAnimationType(), 17);
        fire.HandleAnimationEvent(BuffEvent("contact"));
        auto* copy = Copy<Actions::FireShieldAction>(0);
        ASSERT_NE(copy, nullptr);
        // The copy is marked by a `subId` of 1, and it alone subscribes to the buff's removal. If
        // the cast action watched as well, the shield's end would be handled twice.
        EXPECT_EQ(copy->subId, 1);
        EXPECT_TRUE(copy->watching);
        EXPECT_FALSE(fire.watching) << "only the copy watches";
        // Removes the ice shield, which comes from the same hero. A copy that reacted to any
        // removed buff would end here.
        w.LifeOf(hero).RemoveBuff(1);
        EXPECT_FALSE(copy->finished) << "another buff's removal";
        EXPECT_TRUE(fake.released.empty());
        w.LifeOf(hero).RemoveBuff(2);
        EXPECT_TRUE(copy->finished);
        EXPECT_EQ(fake.released, (std::vector<std::uint8_t>{0})) << "the shield's end releases its results";

        // Once destroyed, a copy hears nothing more (a listener left behind would be used after free).
        EndCopies();
        // A full round of giving and removing the right buff: a listener still in place would
        // release a second time and raise the count above 1.
        Give(hero, 3, L"fire_shield");
        w.LifeOf(hero).RemoveBuff(3);
        EXPECT_EQ(fake.released.size(), 1u);
    }

    TEST_F(BuffSkills, IceShieldKeepsOneCopyAndARecastOfTheSameUseEndsAtOnce)
    {
        Game::GameObject& hero = Hero({50, 50});
        // `first` and `again` share this skill pointer, which makes the second cast a recast of
        // the same use. `other` below shares only the key.
        const Actions::SkillPtr shieldSkill = Skill(SkillTest::kSpellRow);
        const std::uint16_t key = shieldSkill->GetActionKey();
        struct Shield : Actions::IceShieldAction
        {
            using IceShieldAction::IceShieldAction;
            void OnRecast() override { ++recasts; }
            int recasts = 0;
        };
        Shield first(&context, shieldSkill, key);
        first.Start();
        EXPECT_EQ(fake.played.back().type, 25);
        first.HandleAnimationEvent(BuffEvent("contact"));
        ASSERT_EQ(fake.registered.size(), 1u);

        Shield again(&context, shieldSkill, key);
        // Noted before the recast, since `first` has already played an animation and only the
        // difference matters.
        const std::size_t played = fake.played.size();
        again.Start();
        EXPECT_EQ(again.recasts, 1);
        EXPECT_EQ(fake.ends, 1) << "the new cast ends at once";
        EXPECT_EQ(fake.played.size(), played);
        EXPECT_EQ(fake.registered.size(), 1u);

        // Another skill use with the same key: told, then cast as usual.
        Shield other(&context, Skill(SkillTest::kFireballRow), key);
        // The hook runs for this cast as well, because the key matches. The animation is played
        // all the same, as the skill behind the key is a different one.
        other.Start();
        EXPECT_EQ(other.recasts, 1);
        EXPECT_EQ(fake.played.size(), played + 1);

        // The buff is first given here, so the copy has been running without one. It is the
        // removal of the buff that ends it, not the buff being absent.
        Give(hero, 4, L"ice_shield");
        w.LifeOf(hero).RemoveBuff(4);
        // The removal only marks the copy as finished. The next update takes it out of the list.
        fake.UpdateRegistered(0.1f);
        EXPECT_TRUE(fake.registered.empty()) << "the copy ends after its buff";
    }

    TEST_F(BuffSkills, RighteousFireRunsOnceNeverAtOneLifeAndWatchesByStat356)
    {
        Game::GameObject& hero = Hero({50, 50});
        struct Fire : Actions::RighteousFireAction
        {
            using RighteousFireAction::RighteousFireAction;
            // The contact registers a clone. Without this override the clone would be a plain
            // `RighteousFireAction`, `Copy<Fire>` would give null and the hook's calls would not
            // be counted.
            std::unique_ptr<BackgroundSkillAction> Clone() const override { return std::make_unique<Fire>(*this); }
            void OnLastLife() override { ++lastLife; }
            int lastLife = 0;
        };
        Fire fire(&context, Skill(SkillTest::kSpellRow, {{356, 1}}), Actions::HashName("RighteousFire"));
        EXPECT_EQ(fire.areaValue, 34);
        EXPECT_EQ(fire.GetAnimationType(), 24);
        // Exactly 1 life is the boundary that blocks the start. At 50 of 100 the same contact
        // registers a copy.
        w.SetLife(hero, 1, 100);
        fire.HandleAnimationEvent(BuffEvent("contact"));
        EXPECT_TRUE(fake.registered.empty()) << "at exactly 1 life";
        w.SetLife(hero, 50, 100);
        EXPECT_TRUE(fire.CanPerform());
        fire.HandleAnimationEvent(BuffEvent("contact"));
        ASSERT_EQ(fake.registered.size(), 1u);
        EXPECT_FALSE(fire.CanPerform()) << "one at a time";
        // Life is still 50, so the copy already running is what refuses the second contact.
        fire.HandleAnimationEvent(BuffEvent("contact"));
        EXPECT_EQ(fake.registered.size(), 1u);

        auto* copy = Copy<Fire>(0);
        // Life drops to 1 while the fire burns. The copy reports it through the hook at the next
        // update, but doesn't finish because of it.
        w.SetLife(hero, 1, 100);
        fake.UpdateRegistered(0.1f);
        EXPECT_EQ(copy->lastLife, 1);
        Give(hero, 5, L"righteous_fire");
        w.LifeOf(hero).RemoveBuff(5);
        // Stat 356 selects which buff is watched. With a value of 1, the end of the ordinary
        // "righteous_fire" is ignored and that of "demon_righteous_fire" ends the copy.
        EXPECT_FALSE(copy->finished) << "stat 356 = 1 watches the demon's buff only";
        Give(hero, 6, L"demon_righteous_fire");
        w.LifeOf(hero).RemoveBuff(6);
        EXPECT_TRUE(copy->finished);
        fake.UpdateRegistered(0.1f);
        EXPECT_TRUE(fake.registered.empty());
    }

    TEST_F(BuffSkills, LightningShieldIsFreeOnlyUnderItsOwnShieldAndReleasesPerLiveReport)
    {
        Game::GameObject& hero = Hero({50, 50});
        const Actions::SkillPtr skill = Skill(SkillTest::kSpellRow);
        Actions::LightningShieldAction shield(&context, skill, Actions::HashName("LightningShield"));
        const std::int32_t cost = shield.GetManaCost();
        ASSERT_GT(cost, 0);
        // The foreign shield stays on the hero until the end, so the later checks also show that
        // it doesn't get in the way of the hero's own.
        Give(hero, 7, L"lightning_shield", 1, hero.GetId() + 1);
        EXPECT_EQ(shield.GetManaCost(), cost) << "applied by another object";
        Give(hero, 8, L"lightning_shield", 1, hero.GetId(), 0, static_cast<std::uint16_t>(skill->GetSkillId() + 1));
        // The applier alone decides the cost: the shield is free although it came from skill id +
        // 1. The skill id matters only to whether `Start` ends at once.
        EXPECT_EQ(shield.GetManaCost(), 0);

        // Its own shield from another skill: cast as usual.
        shield.Start();
        EXPECT_EQ(fake.ends, 0);
        shield.HandleAnimationEvent(BuffEvent("contact"));
        ASSERT_EQ(fake.registered.size(), 1u);
        auto* copy = Copy<Actions::LightningShieldAction>(0);
        Game::GameObject& a = Enemy({60, 50});
        Game::GameObject& b = Enemy({70, 50});
        Game::GameObject& gone = Enemy({80, 50});
        // The id is read before `Destroy`, so the report can name an object that no longer exists.
        const std::uint32_t goneId = gone.GetId();
        gone.Destroy();
        fake.Report(a.GetId());
        fake.Report(goneId);
        fake.Report(b.GetId());
        fake.Report(0xFFFFFFF0u);
        // Of the four reports, two name live enemies, one a destroyed one and one an id without an
        // object. So two uses are released.
        fake.UpdateRegistered(0.1f);
        EXPECT_EQ(fake.released.size(), 2u) << "one use for each live object reported";
        // Reports are used up by the update that handles them. If they were kept, this one would
        // raise the count to 4.
        fake.UpdateRegistered(0.1f);
        EXPECT_EQ(fake.released.size(), 2u) << "each report once";

        // Its own shield from this very skill: the cast ends at once.
        w.LifeOf(hero).RemoveBuff(8);
        // Key 8 was removed just before, so the only shield of the hero's own now carries this
        // skill's id, and the recast ends without casting.
        Give(hero, 9, L"lightning_shield", 1, hero.GetId(), 0, skill->GetSkillId());
        Actions::LightningShieldAction recast(&context, skill, Actions::HashName("LightningShield"));
        recast.Start();
        EXPECT_EQ(fake.ends, 1);
        w.LifeOf(hero).RemoveBuff(9);
        EXPECT_TRUE(copy->finished);
        fake.UpdateRegistered(0.1f);
        EXPECT_TRUE(fake.registered.empty());
        // `shield` and `recast` still exist at this point, so the empty list also shows that the
        // cast actions themselves hold no report listener.
        EXPECT_TRUE(fake.reportListeners.empty()) << "the destructor removed its listener";
    }

    TEST_F(BuffSkills, PhaseRunTellsWhetherItsOwnCastEnded)
    {
        Game::GameObject& hero = Hero({50, 50});
        struct Run : Actions::PhaseRunAction
        {
            using PhaseRunAction::PhaseRunAction;
            // Keeps the copy a `Run`, so that `ended` is filled on the object that `Copy<Run>`
            // returns.
            std::unique_ptr<BackgroundSkillAction> Clone() const override { return std::make_unique<Run>(*this); }
            void OnPhaseRunEnded(bool own) override { ended.push_back(own); }
            std::vector<bool> ended;
        };
        Run run(&context, Skill(SkillTest::kSpellRow), Actions::HashName("PhaseRun"));
        // Set before the contact, because the copy takes its sequence from the action at that
        // moment and compares it with the buff's `valueB`.
        run.sequence = 77;
        run.HandleAnimationEvent(BuffEvent("contact"));
        auto* copy = Copy<Run>(0);
        ASSERT_NE(copy, nullptr);
        // Sequence 78 belongs to another cast, so its end is reported with `false`. The buff with
        // 77 below is the copy's own and reports `true`.
        Give(hero, 1, L"phase_run", 1, 0, 78);
        w.LifeOf(hero).RemoveBuff(1);
        Give(hero, 2, L"phase_run", 1, 0, 77);
        w.LifeOf(hero).RemoveBuff(2);
        EXPECT_EQ(copy->ended, (std::vector<bool>{false, true}));
        fake.UpdateRegistered(0.1f);
        EXPECT_TRUE(fake.registered.empty());
    }

    TEST_F(BuffSkills, ChargesAreCountedFromTheFirstBuffAndSpentOnlyFromCounters)
    {
        Game::GameObject& hero = Hero({50, 50});
        Game::Components::Life& life = w.LifeOf(hero);
        // A null life component counts as having no charges, so callers need no check of their
        // own.
        EXPECT_EQ(Actions::GetEnduranceCharges(nullptr), 0);
        EXPECT_EQ(Actions::GetEnduranceCharges(&life), 0);
        EXPECT_FALSE(Actions::SpendEnduranceCharge(life));

        // The buff is present with a count of 0. Spending has to test the count and not just the
        // buff's presence, or it would fall to -1.
        Game::BuffEntry& empty = Give(hero, 1, L"endurance_counter", 0);
        EXPECT_EQ(Actions::GetEnduranceCharges(&life), 0);
        EXPECT_FALSE(Actions::SpendEnduranceCharge(life)) << "a count of 0 is no charge";
        EXPECT_EQ(empty.count, 0);

        Game::BuffEntry& frenzy = Give(hero, 2, L"frenzy_counter", 2);
        Game::BuffEntry& second = Give(hero, 3, L"frenzy_counter", 5);
        // Two buffs of the same kind hold 2 and 5. The result is 2, the first one's count, neither
        // the larger one nor the sum of 7.
        EXPECT_EQ(Actions::GetFrenzyCharges(&life), 2);
        EXPECT_TRUE(Actions::SpendFrenzyCharge(life));
        EXPECT_EQ(frenzy.count, 1);
        EXPECT_EQ(second.count, 5) << "only the first buff of the kind";

        Game::BuffEntry& counter = Give(hero, 4, L"charge_counter", 3);
        EXPECT_EQ(Actions::GetChargeCounterCharges(&life), 3);
        // Its charges can be read but not spent, and the refused attempt leaves the count at 3.
        EXPECT_FALSE(Actions::SpendChargeCounterCharge(life)) << "not a counter buff";
        EXPECT_EQ(counter.count, 3);

        // The Actor's bypass kinds.
        EXPECT_TRUE(Actions::SpendChargeOfKind(life, 2));
        EXPECT_EQ(frenzy.count, 0);
        // Kind 2 took the first frenzy buff from 1 to 0. The second still holds 5, but spending
        // doesn't move on to it, so this attempt fails.
        EXPECT_FALSE(Actions::SpendChargeOfKind(life, 2));
        EXPECT_FALSE(Actions::SpendChargeOfKind(life, 4));
        EXPECT_FALSE(Actions::SpendChargeOfKind(life, 0));
    }

    TEST_F(BuffSkills, DischargeNeedsAChargeAndStrikesTheFirstTwentyAroundItsOwner)
    {
        Game::GameObject& hero = Hero({80, 80});
        Actions::DischargeAction discharge(&context, Skill(SkillTest::kSpellRow), Actions::HashName("Discharge"));
        EXPECT_FALSE(discharge.CanPerform()) << "no charge of any kind";
        Give(hero, 1, L"endurance_counter", 1);
        EXPECT_TRUE(discharge.CanPerform());
        // The hero already holds a charge here, so the refusal comes from stat 1233 alone.
        Actions::DischargeAction barred(&context, Skill(SkillTest::kSpellRow, {{1233, 1}}), 1);
        EXPECT_FALSE(barred.CanPerform());
        EXPECT_EQ(discharge.GetAreaRadius(), 30);
        Actions::DischargeAction wide(&context, Skill(SkillTest::kSpellRow, {{216, 50}}), 1);
        // Stat 216 raises the radius by a percentage: 30 plus 50% gives 45.
        EXPECT_EQ(wide.GetAreaRadius(), 45);

        // 21 enemies in reach, one cell row after another.
        std::vector<std::uint32_t> ids;
        // Three rows of seven, with x from 60 to 96 and y at 66, 76 and 86. The farthest is 20 and
        // 14 cells off the hero, about 24.4 away and within the radius of 30, so only the limit of
        // 20 can leave one out.
        for (int i = 0; i < 21; ++i)
            ids.push_back(Enemy({60 + (i % 7) * 6, 66 + (i / 7) * 10}).GetId());
        // 33 cells below the hero, just outside the radius of 30.
        Game::GameObject& far = Enemy({80, 113});
        discharge.HandleAnimationEvent(BuffEvent("contact"));
        const std::vector<std::uint32_t> applied = AppliedIds();
        ASSERT_EQ(applied.size(), 20u);
        EXPECT_EQ(std::count(applied.begin(), applied.end(), far.GetId()), 0);
        // The action needs a charge to perform but doesn't spend it, so the count is the same
        // after the strike.
        EXPECT_EQ(Actions::GetEnduranceCharges(&w.LifeOf(hero)), 1) << "the server removes the charges";
    }
}
