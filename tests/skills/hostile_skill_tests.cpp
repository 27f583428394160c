// Every registered skill class driven with arbitrary stats, targets, events and frames: nothing
// escapes, nothing leaks and no copy outlives its Actor (the sanitizers watch the memory).

#include <gtest/gtest.h>

#include <array>
#include <random>

#include "actions/action_registry.h"
#include "actions/register_actions.h"
#include "skill_world.h"
#include "skills/register_skills.h"
#include "utility/hash_name.h"
#include "utility/log.h"

namespace SkillsTest
{
    namespace
    {
        // The stats the classes read.
        constexpr std::array<int, 26> kDrivenStats{173, 216, 218, 297, 298, 299, 305, 329, 330, 331, 333, 355, 356,
                                                   367, 558, 625, 677, 701, 702, 763, 864, 869, 889, 901, 1175, 1233};

        // Any number picks one of the six names by its remainder, so a raw draw is a valid
        // argument: 8 gives 8 % 6 = 2, "hit_ground".
        Animation::MetadataEvent EventOf(std::uint32_t which)
        {
            static constexpr std::array<const char*, 6> names{"contact", "arrow_appear", "hit_ground", "portal_open", "portal_blast", "end"};
            Animation::MetadataEvent event;
            event.name = names[which % names.size()];
            // The id is hashed from the name just set, so a handler that compares ids and one that
            // reads names see the same event.
            event.id = Animation::HashEventName(event.name);
            return event;
        }

        class HostileSkillTest : public SkillsFixture
        {
        protected:
            HostileSkillTest()
            {
                // The reset has to come first, so that the list the test walks is what
                // RegisterSkills puts there and not what ran earlier in the process.
                Skills::Testing::ResetSkillRegistrations();
                Skills::RegisterSkills();
            }
        };

        TEST_F(HostileSkillTest, EveryClassSurvivesArbitraryUses)
        {
            Utility::Log* const log = Utility::CurrentLog;
            // The WARN lines of refused values and skipped visuals would only slow the run down.
            Utility::CurrentLog = nullptr;
            // The seed is fixed, so a failing round comes up again on the next run of the same
            // build.
            std::mt19937 draw(20261213u);
            const auto value = [&draw]() -> int {
                // Four kinds of value: 0 to 2 for flags and counts, -100 to 100 for percentages
                // and their negatives, the whole 32-bit range for overflow, and 0 to 1999. In the
                // second kind a draw of 250 gives 250 % 201 - 100 = -51.
                switch (draw() % 4)
                {
                case 0: return static_cast<int>(draw() % 3);
                case 1: return static_cast<int>(draw() % 201) - 100;
                case 2: return static_cast<int>(draw());
                default: return static_cast<int>(draw() % 2000);
                }
            };
            for (const Skills::SkillRegistration& entry : Skills::GetSkillRegistrations())
                for (int round = 0; round < 6; ++round)
                {
                    // Only the id is kept, because a step below may remove the hero and a
                    // reference would then dangle.
                    const std::uint32_t heroId = Hero({60 + static_cast<int>(draw() % 20), 60 + static_cast<int>(draw() % 20)}).GetId();
                    std::vector<Game::GameObject*> enemies;
                    for (std::uint32_t i = draw() % 4; i > 0; --i)
                        enemies.push_back(&Enemy({50 + static_cast<int>(draw() % 40), 50 + static_cast<int>(draw() % 40)}, static_cast<int>(draw() % 3)));
                    std::vector<std::pair<int, int>> stats;
                    // The count is drawn once, in the initialiser, and gives 0 to 7 stats. Ids are
                    // drawn independently, so one list can hold the same stat twice with different
                    // values.
                    for (std::uint32_t i = draw() % 8; i > 0; --i)
                        stats.push_back({kDrivenStats[draw() % kDrivenStats.size()], value()});
                    fake.weapons = {static_cast<std::int32_t>(draw() % 20), static_cast<std::int32_t>(draw() % 20)};
                    std::unique_ptr<Actions::Action> action(entry.factory(&context, Skill(stats)));
                    ASSERT_NE(action, nullptr) << entry.name;
                    // Cells run from -20 to 179 on both axes, so some targets have negative
                    // coordinates and others are far from the hero.
                    action->targetPosition = {static_cast<int>(draw() % 200) - 20, static_cast<int>(draw() % 200) - 20};
                    // With no enemies, and in about half of the other rounds, no target is set and
                    // the action has to cope without one.
                    if (!enemies.empty() && draw() % 2 == 0)
                        action->SetTarget(enemies[draw() % enemies.size()]);
                    action->sequence = static_cast<std::uint16_t>(draw());
                    // An owner that left the world (a monster's escape) takes its Actor and actions along.
                    const auto ownerGone = [&] {
                        // The object is looked up afresh on each call; the second test covers an
                        // owner already marked for destruction but still found.
                        const Game::GameObject* self = w.world.registry.FindEntity(heroId);
                        return self == nullptr || self->IsBeingDestroyed();
                    };
                    for (int step = 0; step < 24 && !ownerGone(); ++step)
                    {
                        // The calls come in no sensible order: an action may be updated or
                        // completed before it starts, start several times, or never start.
                        switch (draw() % 6)
                        {
                        case 0: action->Start(); break;
                        case 1: action->HandleAnimationEvent(EventOf(draw())); break;
                        case 2: action->OnAnimationComplete(); break;
                        case 3: action->CanPerform(); break;
                        case 4:
                            if (!enemies.empty())
                                ActorTest::ActionWorld::SetLife(*enemies[draw() % enemies.size()], 0);
                            break;
                        default:
                        {
                            // Frames last 0 to 0.499 s, so a frame of no length is among them.
                            const float dt = static_cast<float>(draw() % 500) * 0.001f;
                            action->Update(dt);
                            w.world.registry.Update(dt);
                            fake.UpdateRegistered(dt);
                            break;
                        }
                        }
                    }
                    // As the Actor ends it: the action, its copies, then the objects.
                    action.reset();
                    // The marks are zeroed before the clear frees the copies, so each destructor
                    // already finds its copy unregistered.
                    for (auto& held : fake.registered)
                        held->registered = 0;
                    fake.registered.clear();
                    // The objects go last, while nothing that could still refer to them is left,
                    // and the next round begins without this one's hero and enemies.
                    w.world.registry.DestroyAll();
                }
            Utility::CurrentLog = log;
        }
    }
}
