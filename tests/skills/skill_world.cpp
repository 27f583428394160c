/*
 * Builds the small game world the skill tests run in and reads back the effects they leave there.
 * EffectDataFiles makes the tables and assets, and the fixture adds the object types and animation
 * files those tables point to, so row numbers, file names and animation names must agree across
 * both. A test calls Hero first, which also fills the context for its actions, and then inspects
 * the result with Effects in order of creation.
 */
#include "skill_world.h"

#include <algorithm>

#include "animation/animated_object.h"
#include "animation/components/animation_controller.h"
#include "data/monster_type_tables.h"
#include "data/object_tables.h"
#include "game/components/animated.h"
#include "game/object_registry.h"
#include "skills/buff_effects.h"
#include "skills/effect_object_type.h"
#include "skills/monster_effects.h"
#include "skills/timed_effects.h"
#include "audio/ogg_writer.h"
#include "mesh_file_writers.h"
#include "tests/fixtures/data/table_writer.h"

namespace SkillsTest
{
    namespace
    {
        // Every animation name a client class plays, each 1 s long.
        const std::vector<AnimationFixtures::AnimationText>& EffectAnimations()
        {
            // One list serves two ends: it is written into the animation file the Misc objects
            // share, and Effects searches it to name what is playing. Names are matched as text,
            // so their odd spellings must stay. A spawn that asks for a name not listed here
            // throws.
            static const std::vector<AnimationFixtures::AnimationText> animations{
                {"idle"}, {"curse"}, {"icetrap"}, {"raise"}, {"frostnova"}, {"waternova"}, {"immortalcall"}, {"animate"}, {"warcry"}, {"lightning_nove"}, {"rainofarrows"}, {"leapslamnova"}, {"convhit"}, {"blinkstrike_out"}, {"blinkstrike_in"},
                {"hitstart"}, {"hit"}, {"hitend"}, {"icehammer_explode"}, {"spellcast_chain_out"}, {"spellcast_chain_in"}, {"playerpull_end"},
                {"bloodfrenzy_cast"}, {"bloodfrenzy_exit"}, {"lighting_warprune"}, {"explodeup"}, {"explodedown"}, {"release"}, {"frozen_barrier"}, {"frozen_barrierend"}, {"start"}, {"end"},
                {"spinsheild", 1000, true}, {"spinner_spinsheildexplode"}};
            return animations;
        }
    }

    Data::Testing::DataFiles EffectDataFiles()
    {
        // Built once and shared by all fixtures, as writing tables and encoding sound for each
        // test would be repeated work. An entry assigned below replaces one the base set has under
        // the same path, so a table is swapped whole and not merged.
        static const Data::Testing::DataFiles files = [] {
            Data::Testing::DataFiles f = SkillTest::SkillDataFiles();
            Data::Testing::TableWriter t(Data::MiscAnimated_Row::kLayout);
            // Row n names the object Misc n, counted from 1, which lets Effects read the row
            // number back from the path.
            for (int row = 1; row <= kMiscAnimatedRows; ++row)
                t.AddRow().Set(L"Id", Data::Testing::FieldValue{L"Misc" + std::to_wstring(row)})
                    .Set(L"AnimatedObject", Data::Testing::FieldValue{L"Metadata/Effects/Misc" + std::to_wstring(row) + L".ao"});
            f[t.Layout().Path()] = t.Write();
            Data::Testing::TableWriter misc(Data::MiscObjects_Row::kLayout);
            // Row numbers matter here too: 2 and 3 are the two novas and 7 is the frost wall
            // segment. The rows between only fill the places.
            for (int row = 1; row <= 7; ++row)
                misc.AddRow().Set(L"Id", Data::Testing::FieldValue{L"misc_" + std::to_wstring(row)})
                    .Set(L"ObjectType", row == 2 ? std::wstring(kLeapNova) : row == 3 ? std::wstring(kLeapNovaAlt) : row == 7 ? std::wstring(SkillTest::kFrostWallSegment) : L"Metadata/Effects/Effect");
            f[misc.Layout().Path()] = misc.Write();
            // The effect packs and the model the classes name: empty packs, a one-triangle sword.
            for (const wchar_t* pack : {Skills::FrostWall::kEffectPack, Skills::LightningShield::kEffectPack})
                f[pack] = {0xFF, 0xFE};
            MeshFiles::FixedMeshFile sword;
            sword.triangles = 1;
            sword.vertices = 3;
            f[Skills::ZombieBossExtract::kSwordModel] = sword.Write();
            Data::Testing::TableWriter visuals(Data::ItemVisualIdentity_Row::kLayout);
            visuals.AddRow().Set(L"Id", L"Bow").Set(L"Number", 1).Set(L"Text24", Data::Testing::FieldValue{std::wstring(kBowVisual)});
            f[visuals.Layout().Path()] = visuals.Write();
            for (const wchar_t* sound : {L"Audio/Sound Effects/Skills/rupturing_strike/Start_Impact_1.ogg", L"Audio/Sound Effects/Skills/Rain_Of_Arrows/RainOfArrows1.ogg"})
                f[sound] = Fixtures::EncodeTone({.seconds = 0.5f});
            return f;
        }();
        return files;
    }

    SkillsFixture::SkillsFixture() : w(EffectDataFiles())
    {
        w.env.factories.push_back(std::make_unique<GameTest::TestFactory>(w.env.objectKind->GetRegistry(), "Player"));
        SkillTest::InstallProjectileTypes(w.env);
        w.env.AddFile(L"Metadata/Effects/Misc.amd", AnimationFixtures::MetadataText(EffectAnimations()));
        for (int row = 1; row <= kMiscAnimatedRows; ++row)
        {
            // The loop runs to the same limit as the table, so each row has its pair of files and
            // the number after the last has none.
            const std::wstring stem = L"Metadata/Effects/Misc" + std::to_wstring(row);
            w.env.AddFile(stem + L".ao", L"version 2\r\nextends \"nothing\"\r\n" + AnimationFixtures::ControllerSection(L"Metadata/Effects/Misc.amd"));
            w.env.AddFile(stem + L".aoc", L"version 2\r\nextends \"nothing\"\r\n");
        }
        Game::GetGameObjectRegister()->Insert(Game::kEffectObjectTypePath, L"");
        // No animated object is named here, as the spawn supplies it from the row. The nova types
        // below name Misc1 themselves, so Effects reports row 1 for them unless they are given
        // another object.
        w.env.AddType(Game::kEffectObjectTypePath, L"Positioned { }\nAnimated { }");
        for (const wchar_t* nova : {kLeapNova, kLeapNovaAlt})
        {
            Game::GetGameObjectRegister()->Insert(nova, L"");
            w.env.AddType(nova, L"Positioned { }\nAnimated { animated_object = \"Metadata/Effects/Misc1.ao\" }");
        }
        // Added at the end of the setup and before a test can make its first object, so the id of
        // each object a test makes is recorded. Effects needs these ids for its order.
        w.world.registry.AddListener(&added);
    }

    SkillsFixture::~SkillsFixture()
    {
        // The listener is a member of this fixture, so it has to leave the registry before it is
        // destroyed, and doing it first keeps the teardown below out of its list. The objects go
        // while the world around them still exists.
        w.world.registry.RemoveListener(&added);
        w.world.registry.DestroyAll();
    }

    Game::GameObject& SkillsFixture::Hero(Utility::Point cell)
    {
        Game::GameObject& hero = w.MakeHero(cell);
        // A later Hero call points the context at the new hero, which a test needs after it has
        // destroyed all objects.
        context = ActorTest::ContextFor(hero, fake);
        return hero;
    }

    std::vector<Effect> SkillsFixture::Effects(const wchar_t* type)
    {
        // Effects the client owns wake in the player's window; the others sleep.
        std::vector<Game::GameObject*> objects, asleep;
        w.world.registry.CollectObjects(true, objects);
        w.world.registry.CollectObjects(false, asleep);
        objects.insert(objects.end(), asleep.begin(), asleep.end());
        std::vector<Effect> effects;
        for (Game::GameObject* object : objects)
        {
            // Objects already marked for destruction can still be in the registry; counting them
            // would report effects that are over.
            if (object->GetTypeHandle()->Path() != type || object->IsBeingDestroyed())
                continue;
            // Row 0 and the empty animation name are what remains when the object shows nothing or
            // something other than a Misc object.
            Effect effect{object, 0, {}, object->GetPositioned().scale, object->GetPositioned().GetRotation(), object->GetPositioned().GetCell(),
                          object->GetPositioned().GetWorldPoint()};
            auto* animated = object->GetComponent<Game::Components::Animated>("Animated");
            if (Animation::AnimatedObject* shown = animated != nullptr ? animated->GetAnimatedObject() : nullptr)
            {
                const std::wstring& path = shown->GetPath();
                const std::wstring prefix = L"Metadata/Effects/Misc";
                if (path.starts_with(prefix))
                    effect.row = std::stoi(path.substr(prefix.size()));
                // The controller gives only an index, so the name is found by asking for each
                // known name's index. A negative index leaves the name empty.
                if (auto* controller = animated->GetController())
                    for (const AnimationFixtures::AnimationText& animation : EffectAnimations())
                        if (controller->GetCurrentAnimation() >= 0 && controller->FindAnimation(animation.name) == controller->GetCurrentAnimation())
                            effect.animation = animation.name;
            }
            effects.push_back(effect);
        }
        // Ids of destroyed objects may come again: the last addition counts.
        const auto madeAt = [this](const Effect& e) { return std::find(added.ids.rbegin(), added.ids.rend(), e.object->GetId()) - added.ids.rbegin(); };
        // madeAt counts from the end of the list, so the larger value is the older object and the
        // oldest comes first. With ids 7, 8, 7 recorded, 8 is at 1 and 7 at 0, so 8 precedes the
        // reused 7. Tests rely on this when they take the first or last arrow.
        std::sort(effects.begin(), effects.end(), [&](const Effect& a, const Effect& b) { return madeAt(a) > madeAt(b); });
        return effects;
    }

    Animation::MetadataEvent NamedEvent(const char* name)
    {
        Animation::MetadataEvent event;
        event.name = name;
        // The id is hashed from the same name, so the event is recognised whether a handler
        // compares the name or the id.
        event.id = Animation::HashEventName(name);
        return event;
    }

    Animation::MetadataEvent ContactEvent()
    {
        return NamedEvent("contact");
    }
}
