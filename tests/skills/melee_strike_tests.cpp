// The melee skills' hit effects, the leap slam's nova and the flicker strike's blink.

#include <gtest/gtest.h>

#include "game/components/positioned.h"
#include "skill_world.h"
#include "skills/camera_smoothing.h"
#include "skills/melee_strikes.h"
#include "utility/geometry.h"
#include "utility/hash_name.h"

namespace SkillsTest
{
    namespace
    {
        // Adds three helpers to the shared fixture: one builds chests that differ in a single
        // flag, one builds a skill on the fixture's context, and one reduces the shown effects to
        // their row numbers. Each test drives a skill method directly and then reads what the fake
        // and the world recorded.
        class MeleeStrikeTest : public SkillsFixture
        {
        protected:
            // The counter gives each chest its own metadata path, so two chests with different
            // component text never share one. Only open_on_damage varies between them. The chest
            // stays in the world, so the returned reference can be used until its objects are
            // destroyed.
            Game::GameObject& Chest(Utility::Point cell, bool openOnDamage)
            {
                Game::GameObject& chest = w.Make(L"Metadata/Chest" + std::to_wstring(w.made++),
                                                 std::wstring(L"Positioned { blocking = true }\nChest { open_on_damage = ") + (openOnDamage ? L"true" : L"false") + L" }");
                chest.GetPositioned().PlaceAtCell(0, cell);
                return chest;
            }
            // The skill is built in place in the caller's variable, so T needs no copy or move. It
            // receives the address of the fixture's context, not a snapshot made here, so a test
            // that changes the context does so before calling this.
            template <typename T>
            T Make(std::string_view id, std::vector<std::pair<int, int>> stats = {})
            {
                return T(&context, Skill(std::move(stats)), Actions::HashName(id));
            }
            // Keeps the order of Effects(), so comparing with a literal list checks the sequence
            // as well as the set of rows.
            std::vector<int> Rows()
            {
                std::vector<int> rows;
                for (const Effect& effect : Effects())
                    rows.push_back(effect.row);
                return rows;
            }
        };

        TEST_F(MeleeStrikeTest, ChestTestDecidesTheEffectNotTheResult)
        {
            Hero({40, 40});
            Game::GameObject& closed = Chest({42, 40}, false);
            Game::GameObject& opening = Chest({44, 40}, true);
            auto doubleStrike = Make<Skills::DoubleStrike>("DoubleStrike");
            // The closed chest goes first, while no effect exists: its result must be applied
            // although nothing is shown. That separates the two outcomes, which a single hit on
            // the opening chest could not do.
            doubleStrike.ApplyHit(closed, ContactEvent());
            EXPECT_TRUE(doubleStrike.hitApplied);
            ASSERT_EQ(fake.applied.size(), 1u);
            EXPECT_EQ(fake.applied[0].key, closed.GetId());
            EXPECT_TRUE(Effects().empty());
            doubleStrike.ApplyHit(opening, ContactEvent());
            ASSERT_EQ(Effects().size(), 1u);
            EXPECT_EQ(Effects()[0].row, 126);
            EXPECT_EQ(Effects()[0].cell, (Utility::Point{44, 40}));

            // The heavy strike makes no chest test.
            auto heavy = Make<Skills::HeavyStrike>("HeavyStrike");
            // The same closed chest that showed nothing for the double strike now adds row 52
            // after the earlier 126.
            heavy.ApplyHit(closed, ContactEvent());
            EXPECT_EQ(Rows(), (std::vector<int>{126, 52}));
        }

        // Seven hits go in and six effects come out, in call order. Each skill is a temporary that
        // dies at the end of its statement, so the checks rely only on what remains in the world
        // and the fake.
        TEST_F(MeleeStrikeTest, EachStrikeShowsItsRow)
        {
            Hero({40, 40});
            Game::GameObject& enemy = Enemy({42, 40});
            Make<Skills::DualStrike>("DualStrike").ApplyHit(enemy, ContactEvent());
            Make<Skills::InfernalBlow>("InfernalBlow").ApplyHit(enemy, ContactEvent());
            Make<Skills::ViperStrike>("ViperStrike").ApplyHit(enemy, ContactEvent());
            // The area swings take a record with an object id instead of an object, so the target
            // has to be looked up by id before an effect can be placed on its cell.
            Make<Skills::Cleave>("Cleave").ApplyHit(Actions::AreaSwingAction::HitRecord{enemy.GetId(), 0.0f});
            Make<Skills::Sweep>("Sweep").ApplyHit(Actions::AreaSwingAction::HitRecord{enemy.GetId(), 0.0f});
            Make<Skills::BladeFlurry>("BladeFlurry").ReleaseDashEntry(Actions::BladeFlurryAction::Entry{enemy.GetId(), 0});
            // An id with no object: the result is applied, nothing is shown.
            Make<Skills::Cleave>("Cleave").ApplyHit(Actions::AreaSwingAction::HitRecord{0x7FFF1234u, 0.0f});
            EXPECT_EQ(Rows(), (std::vector<int>{127, 15, 22, 125, 130, 131}));
            EXPECT_EQ(fake.applied.size(), 7u);
            for (const Effect& effect : Effects())
                EXPECT_EQ(effect.cell, (Utility::Point{42, 40}));
        }

        // Reach governs only the effect: the hit beyond it is still applied, which is why two
        // results are expected at the end but one effect.
        TEST_F(MeleeStrikeTest, ConversionStrikeShowsOnlyWithinReach)
        {
            Game::GameObject& hero = Hero({40, 40});
            auto strike = Make<Skills::ConversionStrike>("ConversionStrike");
            const std::int32_t range = strike.GetRange();
            // Enemies whose footprint gap is the range and one more.
            Game::GameObject* atRange = nullptr;
            Game::GameObject* beyond = nullptr;
            // Walks right from the hero one cell at a time, placing one enemy at the first cell
            // whose gap equals the range and one at the first cell whose gap is one more. Deriving
            // the cells from the skill's own range keeps the test valid if range or hero size
            // changes. If the bound of 400 is reached first, a pointer stays null and the
            // assertions below stop the test.
            for (std::int32_t dx = 1; dx < 400 && (atRange == nullptr || beyond == nullptr); ++dx)
            {
                const std::int32_t gap = Utility::GetFootprintGap({40, 40}, {40 + dx, 40}, Actions::GetObjectSize(hero), 0);
                if (gap == range && atRange == nullptr)
                    atRange = &Enemy({40 + dx, 40});
                else if (gap == range + 1 && beyond == nullptr)
                    beyond = &Enemy({40 + dx, 40});
            }
            ASSERT_NE(atRange, nullptr);
            ASSERT_NE(beyond, nullptr);
            // The far enemy is struck first so that an empty effect list proves the refusal; after
            // the near hit the list would no longer be empty.
            strike.ApplyHit(*beyond, ContactEvent());
            EXPECT_TRUE(Effects().empty());
            strike.ApplyHit(*atRange, ContactEvent());
            ASSERT_EQ(Effects().size(), 1u);
            EXPECT_EQ(Effects()[0].row, 53);
            EXPECT_EQ(Effects()[0].animation, "convhit");
            EXPECT_EQ(fake.applied.size(), 2u);
        }

        // Stat 356 carries the look. Only the value 1 selects the alternative nova; 0 and 2 both
        // give the ordinary one, so the choice is a match on 1 and not a test for non-zero.
        TEST_F(MeleeStrikeTest, LeapSlamNovaFollowsTheLook)
        {
            struct Case
            {
                int look;
                const wchar_t* type;
                const char* animation;
            };
            for (const Case c : {Case{1, kLeapNovaAlt, "animate"}, Case{0, kLeapNova, "leapslamnova"}, Case{2, kLeapNova, "leapslamnova"}})
            {
                Hero({40, 40});
                auto leap = Make<Skills::LeapSlam>("LeapSlam", {{356, c.look}});
                // The fake keeps its releases from one case to the next, so landing is judged by
                // growth over this count and not by a total.
                const std::size_t released = fake.released.size();
                leap.Land();
                const std::vector<Effect> novas = Effects(c.type);
                ASSERT_EQ(novas.size(), 1u) << c.look;
                EXPECT_EQ(novas[0].animation, c.animation);
                EXPECT_EQ(novas[0].cell, (Utility::Point{40, 40}));
                EXPECT_GT(fake.released.size(), released);
                // A leap under way cannot be replaced.
                leap.airborne = true;
                EXPECT_FALSE(leap.CanBeReplaced());
                // Removes this case's hero and nova. Otherwise the next case would start with a
                // second hero, and the third would find the second's kLeapNova as well as its own,
                // failing the count of one.
                w.world.registry.DestroyAll();
            }
        }

        TEST_F(MeleeStrikeTest, FlickerStrikeBlinksOutWhereItWasAndInWhereItLands)
        {
            Game::GameObject& hero = Hero({40, 40});
            Game::GameObject& enemy = Enemy({60, 40});
            auto flicker = Make<Skills::FlickerStrike>("FlickerStrike");
            flicker.SetTarget(&enemy);
            flicker.TeleportToTarget();
            // Read after the jump. The assertion that the hero really moved matters, because with
            // equal cells the checks below could not tell the departure effect from the arrival
            // effect.
            const Utility::Point landed = hero.GetPositioned().GetCell();
            ASSERT_NE(landed, (Utility::Point{40, 40}));
            const std::vector<Effect> effects = Effects();
            ASSERT_EQ(effects.size(), 2u);
            EXPECT_EQ(effects[0].row, 12);
            EXPECT_EQ(effects[0].animation, "blinkstrike_out");
            EXPECT_EQ(effects[0].cell, (Utility::Point{40, 40}));
            EXPECT_EQ(effects[1].row, 12);
            EXPECT_EQ(effects[1].animation, "blinkstrike_in");
            EXPECT_EQ(effects[1].cell, landed);
            // The hit adds a third effect with its own row, after the two blinks that share row 12
            // and differ by animation.
            flicker.ApplyHit(enemy, ContactEvent());
            ASSERT_EQ(Effects().size(), 3u);
            EXPECT_EQ(Effects()[2].row, 128);
        }

        // Started without a target, the client's flicker strike takes one of the enemies around by
        // the rule the server follows; with none around, the use is consumed, nothing swung.
        TEST_F(MeleeStrikeTest, FlickerStrikeWithoutATargetChoosesOneOrConsumesTheUse)
        {
            Hero({40, 40});
            auto lonely = Make<Skills::FlickerStrike>("FlickerStrike");
            lonely.targetPosition = {50, 40};
            // With two uses and nobody around, both are consumed in one Start: the releases are 0
            // then 1, and the action ends once, not once per use.
            lonely.remainingUses = 2;
            lonely.Start();
            EXPECT_EQ(lonely.GetTarget(), nullptr);
            EXPECT_EQ(fake.released, (std::vector<std::uint8_t>{0, 1})) << "each use's results, as ConsumeUse releases them";
            EXPECT_EQ(fake.ends, 1) << "then no use is left: the action ends";
            EXPECT_TRUE(fake.played.empty()) << "nothing swung";

            std::vector<Game::GameObject*> enemies{&Enemy({50, 40}), &Enemy({40, 55}), &Enemy({30, 30})};
            std::vector<std::uint32_t> ids;
            for (Game::GameObject* enemy : enemies)
                ids.push_back(enemy->GetId());
            // The chosen index counts through the candidates in ascending id order, so the
            // expected list must be sorted too; creation order is not relied on.
            std::sort(ids.begin(), ids.end());
            for (std::uint16_t sequence : {1, 2, 3})
            {
                auto flicker = Make<Skills::FlickerStrike>("FlickerStrike");
                flicker.sequence = sequence;
                flicker.targetPosition = {50, 40};
                // Computed before Start, from the uses the strike begins with. 8364 is a multiple
                // of 3, so with three enemies the uses term drops out and the sequence decides:
                // 1652 % 3 = 2, 3304 % 3 = 1, 4956 % 3 = 0. The three sequences therefore pick
                // each enemy once, which a nearest-enemy rule could not satisfy.
                const std::uint32_t index = (static_cast<std::uint32_t>(sequence) * 1652u + static_cast<std::uint32_t>(flicker.remainingUses) * 8364u) % 3u;
                flicker.Start();
                ASSERT_NE(flicker.GetTarget(), nullptr) << sequence;
                EXPECT_EQ(flicker.GetTarget()->GetId(), ids[index]) << sequence;
                // The strike replaces the aimed position with the cell of the enemy it chose, even
                // when that is not the one at {50, 40}.
                EXPECT_EQ(flicker.targetPosition, flicker.GetTarget()->GetPositioned().GetCell());
            }
            EXPECT_FALSE(fake.played.empty()) << "the swings";
        }

        // The player's own flicker strike (costs apply) makes the camera glide after its jump from
        // its start until the action ends; another actor's strike, and one that finds no target,
        // leave the camera alone.
        TEST_F(MeleeStrikeTest, TheLocalPlayersFlickerStrikeSmoothsTheCameraUntilItEnds)
        {
            // The flag as the client world keeps it, for this test's world only.
            bool smoothing = false;
            // The hook answers false for a world other than this test's and leaves the flag
            // untouched. It captures the local flag by reference, so it must not stay installed
            // once this test returns.
            Skills::InstallCameraSmoothing([&](Game::World& world, bool smooth) {
                if (&world != &w.world)
                    return false;
                smoothing = smooth;
                return true;
            });
            // Declared after the flag, so it is destroyed before it: the hook is gone while its
            // captured reference is still valid, also when an assertion leaves the test early.
            struct Uninstall
            {
                ~Uninstall() { Skills::InstallCameraSmoothing({}); }
            } uninstall;
            Hero({40, 40});
            bool enemyMade = false;
            struct Case
            {
                const char* name;
                std::uint8_t costsApply;
                bool withEnemy;
                bool smooths;
            };
            // The order matters. The case without a target must run before an enemy exists, and
            // the enemy made for the second case stays for the third, so there only costsApply
            // differs.
            for (const Case& c : {Case{"without a target", 1, false, false}, Case{"the local player's", 1, true, true},
                                  Case{"another actor's", 0, true, false}})
            {
                SCOPED_TRACE(c.name);
                context.costsApply = c.costsApply;
                {
                    // The inner scope ends the strike before the flag is read again, so the check
                    // after it sees what the strike's destruction does.
                    auto flicker = Make<Skills::FlickerStrike>("FlickerStrike");
                    flicker.targetPosition = c.withEnemy ? Utility::Point{50, 40} : Utility::Point{90, 90};
                    flicker.remainingUses = 0;
                    if (c.withEnemy && !enemyMade)
                        Enemy({50, 40});
                    enemyMade = enemyMade || c.withEnemy;
                    flicker.Start();
                    EXPECT_EQ(flicker.GetTarget() != nullptr, c.withEnemy);
                    EXPECT_EQ(smoothing, c.smooths) << "while the strike runs";
                    // The strike remembers which world it smoothed, and remembers none when it did
                    // not, in step with the flag.
                    EXPECT_EQ(flicker.GetSmoothedWorld() != nullptr, c.smooths);
                }
                EXPECT_FALSE(smoothing) << "after the strike";
            }
            // A strike that did not smooth the camera leaves a glide another one began.
            context.costsApply = 0;
            // Set by hand to stand for a glide begun elsewhere. The strike below is built and
            // destroyed without starting, and must not clear a flag it never set.
            smoothing = true;
            {
                auto other = Make<Skills::FlickerStrike>("FlickerStrike");
            }
            EXPECT_TRUE(smoothing);
        }

        // Stat 901 shortens the reach from 120 to 30; both values are read from the skill without
        // starting it.
        TEST_F(MeleeStrikeTest, BladeFlurryReach)
        {
            Hero({40, 40});
            EXPECT_EQ(Make<Skills::BladeFlurry>("BladeFlurry").GetRange(), 120);
            EXPECT_EQ(Make<Skills::BladeFlurry>("BladeFlurry", {{901, 1}}).GetRange(), 30);
        }
    }
}

namespace SkillsTest
{
    namespace
    {
        using LightningStrikeTest = SkillsFixture;

        // The burst lies 8 along the direction from hero to target, whatever the target's
        // distance. For {43, 44} the offset is {3, 4}, of length 5, which scales to {4.8, 6.4} and
        // truncates to {4, 6}, giving {44, 46}. The mirrored target gives {36, 34}, where rounding
        // down would give {35, 33}. A target on the hero's own cell has no direction, so the burst
        // stays there.
        TEST_F(LightningStrikeTest, BurstStandsEightSubTilesOutAlongTheLine)
        {
            Hero({40, 40});
            struct Case
            {
                Utility::Point target;
                Utility::Point burst;
            };
            for (const Case c : {Case{{43, 40}, {48, 40}}, Case{{40, 40}, {40, 40}}, Case{{43, 44}, {44, 46}}, // -4.8 and -6.4 truncate toward zero.
                                 Case{{37, 36}, {36, 34}}})
            {
                Skills::LightningStrike strike(&context, Skill(), Actions::HashName("LightningStrike"));
                strike.targetPosition = c.target;
                EXPECT_EQ(strike.GetBurstCell(), c.burst);
                strike.OnContact(ContactEvent());
                // Effects from earlier cases are still in the world, so the last one is the burst
                // just made.
                const std::vector<Effect> effects = Effects();
                ASSERT_FALSE(effects.empty());
                EXPECT_EQ(effects.back().row, 78);
                EXPECT_EQ(effects.back().cell, c.burst);
            }
            // No Render on this hero: no weapon is lit and nothing is taken off later.
            Skills::LightningStrike unlit(&context, Skill(), Actions::HashName("LightningStrike"));
            unlit.Start();
            EXPECT_EQ(unlit.GetLitWeapon(), nullptr);
        }
    }
}
