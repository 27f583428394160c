// Frames of 1,000 actors in two facing teams of 500 (each team of four object types), each using
// one skill a second (staggered over the frames) aimed at an enemy across, the action built through
// the action registry as the Actor builds it: once with only the action classes registered, once
// with the client skill classes registered over them, so that every use also spawns its effect
// objects, attaches and plays what the client shows. The skills rotate through area spells, a
// curse, a fire storm, traps, a totem's quake, a buff copy and a lightning warp. The effect
// objects' type deletes them when their one-second animation completes, as content's effect types
// do. A blood rage's buff comes, as the server would give it, with the use and goes four seconds
// later, so that the client's copy watching for its end ends too (without it the copies piled up
// over the run and a frame cost more the longer the benchmark ran). Reported: time per frame,
// effect objects alive at the end (ColdSnap's ground objects included), allocations per use.

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "action_test_support.h"
#include "actions/action_registry.h"
#include "actions/buff_skill_actions.h"
#include "actions/register_actions.h"
#include "allocation_counter.h"
#include "data/object_tables.h"
#include "game/components/buff.h"
#include "game/components/life.h"
#include "game/components/positioned.h"
#include "game/object_registry.h"
#include "skill_test_data.h"
#include "skills/effect_object_type.h"
#include "skills/register_skills.h"
#include "tests/fixtures/data/table_writer.h"
#include "utility/hash_name.h"

namespace
{
    constexpr int kActors = 1000;
    constexpr int kKinds = 4;  // the object types a team's actors share, as an area's monsters do
    constexpr int kFramesPerCast = 60;
    constexpr float kFrame = 1.0f / 60.0f;
    constexpr int kMiscAnimatedRows = 140;
    constexpr int kBuffFrames = 240;
    constexpr std::uint32_t kBuffKey = 1;
    const wchar_t* const kColdSnapGround = L"Metadata/Effects/ColdSnapGround";

    enum Mode
    {
        ActionClasses = 0,
        ClientClasses = 1,
    };

    constexpr std::array<const char*, 9> kSkillIds{"IceNova", "TemporalChains", "Discharge", "TrapGroundFire", "MineFreeze",
                                                   "TotemEarthquake", "BloodRage", "ColdSnap", "LightningWarp"};

    // The skill tables with MiscAnimated rows 1 to 140, each naming its own .ao.
    Data::Testing::DataFiles BenchDataFiles()
    {
        Data::Testing::DataFiles f = SkillTest::SkillDataFiles();
        Data::Testing::TableWriter t(Data::MiscAnimated_Row::kLayout);
        for (int row = 1; row <= kMiscAnimatedRows; ++row)
            t.AddRow().Set(L"Id", Data::Testing::FieldValue{L"Misc" + std::to_wstring(row)})
                .Set(L"AnimatedObject", Data::Testing::FieldValue{L"Metadata/Effects/Misc" + std::to_wstring(row) + L".ao"});
        f[t.Layout().Path()] = t.Write();
        // MiscObjects row 1 (ColdSnap's ground) is an object type of its own that ends with its
        // animation; row 7 stays the frost wall's segment.
        Data::Testing::TableWriter misc(Data::MiscObjects_Row::kLayout);
        for (int row = 1; row <= 7; ++row)
            misc.AddRow().Set(L"Id", Data::Testing::FieldValue{L"misc_" + std::to_wstring(row)})
                .Set(L"ObjectType", row == 1 ? std::wstring(kColdSnapGround) : row == 7 ? std::wstring(SkillTest::kFrostWallSegment) : std::wstring(L"Metadata/Effects/Effect"));
        f[misc.Layout().Path()] = misc.Write();
        return f;
    }

    struct Caster
    {
        Game::GameObject* object = nullptr;
        std::unique_ptr<ActorTest::FakeActor> actor;
        Actions::ActorContext context;
        std::unique_ptr<Actions::Action> current;
        Game::GameObject* enemy = nullptr;
        Utility::Point aim;
        // The frame the blood rage buff given goes; -1 while the caster has none.
        int buffEnds = -1;
    };

    struct Scene
    {
        explicit Scene(Mode mode) : w(BenchDataFiles())
        {
            SkillTest::InstallProjectileTypes(w.env);
            std::vector<AnimationFixtures::AnimationText> animations{{"idle"}};
            for (const char* name : {"frostnova", "waternova", "curse", "icetrap", "bloodfrenzy_cast", "bloodfrenzy_exit", "lighting_warprune", "explodeup", "explodedown"})
                animations.push_back({name});
            w.env.AddFile(L"Metadata/Effects/Misc.amd", AnimationFixtures::MetadataText(animations));
            for (int row = 1; row <= kMiscAnimatedRows; ++row)
            {
                const std::wstring stem = L"Metadata/Effects/Misc" + std::to_wstring(row);
                w.env.AddFile(stem + L".ao", L"version 2\r\nextends \"nothing\"\r\n" + AnimationFixtures::ControllerSection(L"Metadata/Effects/Misc.amd", "idle"));
                w.env.AddFile(stem + L".aoc", L"version 2\r\nextends \"nothing\"\r\n");
            }
            Game::GetGameObjectRegister()->Insert(Game::kEffectObjectTypePath, L"");
            // Client-only, as content's effect type is: its objects take client ids and wake in the window.
            w.env.AddType(Game::kEffectObjectTypePath, L"Positioned { }\nBaseEvents { no_serialise = true }\nAnimated { on_animation_complete = \"Delete();\" }");
            Game::GetGameObjectRegister()->Insert(kColdSnapGround, L"");
            w.env.AddType(kColdSnapGround, L"Positioned { }\nBaseEvents { no_serialise = true }\nAnimated { animated_object = \"Metadata/Effects/Misc1.ao\" on_animation_complete = \"Delete();\" }");
            w.world.map.Resize(16, 16);
            w.world.map.BuildPathing();
            // The player's window takes in both teams, so what the skills spawn is awake and ends.
            w.world.map.SetFocus(7 * 23, 7 * 23);
            if (mode == ClientClasses)
            {
                Skills::Testing::ResetSkillRegistrations();
                Skills::RegisterSkills();
            }
            skill = SkillTest::MakeSkill(SkillTest::kSpellRow, {{216, 20}});
            casters.resize(kActors);
            for (int i = 0; i < kActors; ++i)
            {
                const bool left = i < kActors / 2;
                const int k = i % (kActors / 2);
                Caster& caster = casters[static_cast<std::size_t>(i)];
                const Utility::Point cell{(left ? 20 : 140) + (k % 10) * 3, 10 + (k / 10) * 6};
                caster.object = &w.MakeTargetOfKind(k % kKinds, cell, 100, left ? 1 : 2, 0);
                caster.actor = std::make_unique<ActorTest::FakeActor>();
                caster.context = ActorTest::ContextFor(*caster.object, *caster.actor);
                caster.aim = {(left ? 140 : 20) + (k % 10) * 3, cell.y};
            }
            for (int i = 0; i < kActors; ++i)
                casters[static_cast<std::size_t>(i)].enemy = casters[static_cast<std::size_t>((i + kActors / 2) % kActors)].object;
            contact.id = Animation::HashEventName("contact");
            bloodRage = Actions::FindBuffDefinition(L"blood_rage");
        }

        ~Scene()
        {
            for (Caster& caster : casters)
            {
                caster.current.reset();
                for (auto& held : caster.actor->registered)
                    held->registered = 0;
                caster.actor->registered.clear();
            }
            w.world.registry.DestroyAll();
            Skills::Testing::ResetSkillRegistrations();
            Actions::Testing::ClearActionRegistry();
            Actions::Testing::ResetActionRegistrations();
            Actions::RegisterActions();
        }

        void Frame()
        {
            const int turn = frame++ % kFramesPerCast;
            for (std::size_t i = static_cast<std::size_t>(turn); i < casters.size(); i += kFramesPerCast)
            {
                Caster& caster = casters[i];
                const char* id = kSkillIds[(i / kFramesPerCast + static_cast<std::size_t>(frame / kFramesPerCast)) % kSkillIds.size()];
                caster.current = Actions::CreateActionForSkill(Actions::HashName(id), &caster.context, skill);
                if (caster.current == nullptr)
                    continue;
                ++uses;
                caster.current->sequence = static_cast<std::uint16_t>(frame);
                caster.current->SetTarget(caster.enemy);
                caster.current->targetPosition = caster.aim;
                caster.current->HandleAnimationEvent(contact);
                if (std::string_view(id) == "BloodRage" && caster.buffEnds < 0)
                {
                    auto buff = std::make_unique<Game::Buff>(bloodRage, std::vector<std::int32_t>{});
                    buff->valueB = caster.current->sequence;
                    ActorTest::ActionWorld::LifeOf(*caster.object).AddBuff(kBuffKey, std::move(buff));
                    caster.buffEnds = frame + kBuffFrames;
                }
            }
            w.world.registry.Update(kFrame);
            w.world.DeleteCondemnedClientObjects();
            for (Caster& caster : casters)
            {
                if (caster.buffEnds == frame)
                {
                    ActorTest::ActionWorld::LifeOf(*caster.object).RemoveBuff(kBuffKey);
                    caster.buffEnds = -1;
                }
                caster.actor->UpdateRegistered(kFrame);
                caster.actor->released.clear();
                caster.actor->applied.clear();
                caster.actor->played.clear();
            }
        }

        std::size_t EffectsAlive()
        {
            std::size_t count = 0;
            for (const bool awake : {true, false})
            {
                std::vector<Game::GameObject*> objects;
                w.world.registry.CollectObjects(awake, objects);
                for (Game::GameObject* object : objects)
                    if (!object->IsBeingDestroyed() && (object->GetTypeHandle()->Path() == Game::kEffectObjectTypePath || object->GetTypeHandle()->Path() == kColdSnapGround))
                        ++count;
            }
            return count;
        }

        ActorTest::ActionWorld w;
        Actions::SkillPtr skill;
        std::vector<Caster> casters;
        Animation::MetadataEvent contact;
        Data::RowReference bloodRage;
        int frame = 0;
        std::uint64_t uses = 0;
    };

    // One measured frame, a function of its own so that a profile can take it alone:
    //   valgrind --tool=callgrind --toggle-collect="*MeasuredFrame*" skill_classes_bench --benchmark_min_time=3
    // and its inclusive count divided by its number of calls.
    [[gnu::noinline]] void MeasuredFrame(Scene& scene) { scene.Frame(); }

    void BM_SkillClassFrame(benchmark::State& state)
    {
        Scene scene(static_cast<Mode>(state.range(0)));
        // Twelve seconds of uses fill the world with what lasts: a lightning warp's rune stays for
        // the warp's travel across the field, about ten seconds, so after two seconds the effects
        // alive were still half their steady number.
        for (int i = 0; i < 720; ++i)
            scene.Frame();
        const std::uint64_t usesBefore = scene.uses;
        const std::uint64_t before = Bench::Allocations();
        std::int64_t frames = 0;
        for (auto _ : state)
        {
            MeasuredFrame(scene);
            ++frames;
        }
        const std::uint64_t allocations = Bench::Allocations() - before;
        const std::uint64_t uses = scene.uses - usesBefore;
        state.counters["effects_alive"] = static_cast<double>(scene.EffectsAlive());
        state.counters["uses_per_frame"] = static_cast<double>(uses) / static_cast<double>(frames);
        state.counters["allocs_per_use"] = uses != 0 ? static_cast<double>(allocations) / static_cast<double>(uses) : 0.0;
        state.SetLabel(state.range(0) == ClientClasses ? "client skill classes" : "action classes only (baseline)");
    }
    BENCHMARK(BM_SkillClassFrame)->Arg(ActionClasses)->Arg(ClientClasses)->Unit(benchmark::kMicrosecond);
}

BENCHMARK_MAIN();
