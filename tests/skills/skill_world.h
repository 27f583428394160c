#pragma once
// The skill classes' test world: the skill tests' tables and types, and the content the client
// classes show: the effect object type "Metadata/Effects/Effect" (Positioned and Animated), MiscAnimated
// rows 1 to 140, row n naming "Metadata/Effects/Misc<n>.ao", whose animations carry the names the
// classes play, the effect packs (empty) and the zombie boss's sword model the classes name, one sound
// for each of the rupturing impact and the rain of arrows, ItemVisualIdentity row 0 showing a bow
// (kBowVisual), and a hero with a recording Actor.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "game/object_registry.h"
#include "skills/effect_object_type.h"
#include "skill_test_support.h"

namespace SkillsTest
{
    inline constexpr int kMiscAnimatedRows = 140;
    // The animated object of the bow's item visual; the tests that equip it write its files.
    inline constexpr const wchar_t* kBowVisual = L"Metadata/Effects/Bow.ao";
    // The object types of MiscObjects rows 2 and 3 (the leap slam's novas); the other rows are the
    // skill tests'.
    inline constexpr const wchar_t* kLeapNova = L"Metadata/Effects/LeapNova";
    inline constexpr const wchar_t* kLeapNovaAlt = L"Metadata/Effects/LeapNovaAlt";

    // The skill tests' tables with the MiscAnimated rows.
    Data::Testing::DataFiles EffectDataFiles();

    // What a spawned effect object shows.
    struct Effect
    {
        Game::GameObject* object;
        // The MiscAnimated row its animated object came from; 0 when it has none.
        int row;
        // The animation its controller plays; empty when none.
        std::string animation;
        float scale;
        float rotation;
        Utility::Point cell;
        Utility::FloatPoint world;
    };

    class SkillsFixture : public ::testing::Test
    {
    protected:
        SkillsFixture();
        ~SkillsFixture() override;

        Game::GameObject& Hero(Utility::Point cell);
        // An enemy (team 2) of footprint `size` at the cell.
        Game::GameObject& Enemy(Utility::Point cell, std::int32_t size = 0) { return w.MakeTarget(cell, 10, 2, size); }
        static Actions::SkillPtr Skill(std::vector<std::pair<int, int>> stats = {}) { return SkillTest::MakeSkill(SkillTest::kSpellRow, stats); }
        // The effect objects (or the objects of another type) in the world, in the order they were made.
        std::vector<Effect> Effects(const wchar_t* type = Game::kEffectObjectTypePath);

        // Ids of the objects added to the registry, in order.
        struct AddedObjects : Game::GameObjectListener
        {
            void OnObjectAdded(Game::GameObject& object) override { ids.push_back(object.GetId()); }
            std::vector<std::uint32_t> ids;
        };
        AddedObjects added;

        ActorTest::ActionWorld w;
        ActorTest::FakeActor fake;
        Actions::ActorContext context;
    };

    // An animation event of that name, as the metadata gives it.
    Animation::MetadataEvent NamedEvent(const char* name);
    // The "contact" event the cast animations raise.
    Animation::MetadataEvent ContactEvent();
}
