/*
 * Sets up the world of the skill tests on top of the action tests' one: the skill tables are
 * passed in at construction, then a "Player" factory and the projectile types are added. The
 * helpers place objects in that world, advance it, and read back what the recording Actor was
 * told.
 */
#include "skill_test_support.h"

#include "data/all_tables.h"

namespace SkillTest
{
    SkillFixture::SkillFixture() : w(SkillDataFiles())
    {
        w.env.factories.push_back(std::make_unique<GameTest::TestFactory>(w.env.objectKind->GetRegistry(), "Player"));
        InstallProjectileTypes(w.env);
    }

    Actions::SkillPtr SkillFixture::Skill(std::uint32_t row, std::vector<std::pair<int, int>> stats) { return MakeSkill(row, stats); }

    // Rebuilds the shared context around the new hero. Actions are given the address of that
    // context, so call this before making one.
    Game::GameObject& SkillFixture::Hero(Utility::Point cell)
    {
        Game::GameObject& hero = w.MakeHero(cell);
        context = ActorTest::ContextFor(hero, fake);
        return hero;
    }

    Game::GameObject& SkillFixture::Chest(Utility::Point cell, bool openingDestroys)
    {
        Game::GameObject& chest = w.Make(L"Metadata/Chest" + std::to_wstring(w.made++),
                                         std::wstring(L"Positioned { blocking = true }\nChest { opening_destroys = ") + (openingDestroys ? L"true" : L"false") + L" }");
        chest.GetPositioned().PlaceAtCell(0, cell);
        chest.GetPositioned().SetBlocking();
        return chest;
    }

    // The world moves first, then the registered copies see its new state. The step has to be
    // above zero, or the loop would not end.
    void SkillFixture::Run(float seconds, float step)
    {
        for (float t = 0.0f; t < seconds; t += step)
        {
            w.world.registry.Update(step);
            fake.UpdateRegistered(step);
        }
    }

    std::vector<std::uint32_t> SkillFixture::AppliedIds() const
    {
        std::vector<std::uint32_t> ids;
        for (const Actions::ResultKey& key : fake.applied)
            ids.push_back(key.key);
        return ids;
    }
}
