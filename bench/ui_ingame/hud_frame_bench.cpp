// One HUD frame, update and draw through the UI root on the null device, over a local player with
// 50 buffs, 8 skills (three recharging, two auras), the flask bar with five flasks, three minion
// frames and a target, the keys named, against the same quads and glyphs the frame draws, prebuilt
// and submitted as one batch on the same device, in the same run. A steady-state frame is counted
// for heap allocations; frames where a buff timer's digits change are counted apart. The flat UI
// walk over as many elements is kept beside them for the other frame benchmarks' comparisons.

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>

#include "frame_bench_support.h"
#include "ui/controls/style_variables.h"
#include "ui/ingame/hud/buff_bar.h"
#include "ui/ingame/hud/experience_bar.h"
#include "ui/ingame/hud/flask_bar.h"
#include "ui/ingame/hud/minion_frames.h"
#include "ui/ingame/hud/orbs.h"
#include "ui/ingame/hud/skills_bar.h"
#include "ui/ingame/hud/target_frame.h"

namespace
{
    using UI::Controls::Element;
    namespace InGame = UI::Controls::InGame;

    struct HudWorld : FrameBench::LoadedPlayer<HudTest::HudFixture>
    {
        std::unique_ptr<InGame::SkillsBar> skills;
        std::unique_ptr<InGame::BuffBar> buffs;
        std::unique_ptr<InGame::FlaskBar> flasks;
        std::unique_ptr<InGame::MinionFrames> minions;
        std::unique_ptr<InGame::TargetFrame> target;
        std::unique_ptr<InGame::LifeOrb> life;
        std::unique_ptr<InGame::ManaOrb> mana;
        std::unique_ptr<InGame::ShieldOrbOverlay> shield;

        HudWorld()
        {
            for (const wchar_t* name : {L"OrbLifeBackground", L"OrbLifeContent", L"OrbLifeForeground", L"OrbReservedLife", L"OrbManaBackground",
                                        L"OrbManaContent", L"OrbManaForeground", L"OrbReserved", L"Shield3"})
                DefineImage(std::wstring(L"Art/2DArt/UIImages/HUD/") + name, 315, 315);
            DefineImage(L"Art/2DArt/UIImages/HUD/BuffFrame", 100, 96);
            DefineImage(L"Art/2DArt/UIImages/HUD/BuffTimer", 40, 20);
            DefineImage(L"Art/2DArt/UIImages/HUD/BuffNumber", 30, 24);
            DefineImage(L"Art/2DArt/UIImages/HUD/MinionFrame", 100, 96);
            DefineImage(L"Art/2DArt/UIImages/HUD/MinionLife", 92, 24);
            DefineImage(L"Art/2DArt/UIImages/HUD/MinionNumber", 40, 24);
            DefineImage(L"Art/2DArt/UIImages/HUD/LocalPlayerLifeFill", 8, 22);
            DefineImage(L"Art/2DArt/UIImages/HUD/AuraFrame", 60, 60);
            DefineImage(L"Art/2DArt/UIImages/HUD/AuraCircle", 60, 60);
            UI::Controls::AddStyleNumber(L"$skillsBarButtonSize", 50.0f);
            UI::Controls::AddStyleNumber(L"$skillsBarKeySkillsX", 200.0f);
            UI::Controls::AddStyleNumber(L"$flaskBarSquareSize", 40.0f);
            EnterWorld();
            SetPools(*hero, 80, 100, 60, 100, 30, 50);

            const auto ids = AddSkills();
            skills = std::make_unique<InGame::SkillsBar>();
            Show(skills);
            skills->SetSession(session.get());
            SendSkillBar(ids);
            ticks = skills->GetSlotSkill(0) ? skills->GetSlotSkill(0)->GetReadyTime() - 1250 : ticks;

            AddBuffs();
            buffs = std::make_unique<InGame::BuffBar>();
            Show(buffs);
            buffs->SetSession(session.get());

            RegisterFlaskType();
            AddFlasks();
            flasks = std::make_unique<InGame::FlaskBar>();
            Show(flasks);
            flasks->SetSession(session.get());
            if (flasks->FlaskInSlot(4) == nullptr)
                throw std::runtime_error("the flask bar shows no flask");

            minions = std::make_unique<InGame::MinionFrames>();
            Show(minions);
            minions->SetSession(session.get());
            for (std::uint32_t i = 0; i < 3; ++i)
            {
                Game::GameObject& minion = Make(L"Metadata/Rock", {53, 50 + std::int32_t(i)});
                ActorTest::World::SetStat(minion, 248, 100);
                ActorTest::FeedLife(minion, 60, 0, 0);
                Actor().SetMinion(minion.GetId(), 15 + i);
            }

            Game::GameObject& enemy = Make(L"Metadata/Rock", {56, 50});
            ActorTest::World::SetStat(enemy, 248, 100);
            ActorTest::FeedLife(enemy, 40, 0, 0);
            target = std::make_unique<InGame::TargetFrame>();
            Show(target);
            target->SetSession(session.get());
            target->SetTarget(&enemy);

            life = std::make_unique<InGame::LifeOrb>();
            mana = std::make_unique<InGame::ManaOrb>();
            shield = std::make_unique<InGame::ShieldOrbOverlay>();
            Show(life).SetPosition(0.0f, 1285.0f);
            Show(mana).SetPosition(2245.0f, 1285.0f);
            Show(shield).SetPosition(0.0f, 1285.0f);
            life->SetTarget(hero);
            mana->SetTarget(hero);
            shield->SetTarget(hero);
            Collect(Top());
        }
        ~HudWorld() override
        {
            target->SetTarget(nullptr);
            life->SetTarget(nullptr);
            mana->SetTarget(nullptr);
            shield->SetTarget(nullptr);
            for (Element* control : std::initializer_list<Element*>{skills.get(), buffs.get(), flasks.get(), minions.get(), target.get(), life.get(),
                                                                    mana.get(), shield.get()})
                Top().children.Remove(control);
            skills.reset();
            buffs.reset();
            flasks.reset();
            minions.reset();
            target.reset();
        }
    };

    void BM_HudFrame(benchmark::State& state)
    {
        HudWorld hud;
        FrameBench::MeasureFrames(state, hud);
    }
    BENCHMARK(BM_HudFrame);

    // The frame's own vertices, taken from one warmed frame, written and drawn as one batch.
    void BM_BaselinePrebuiltBatch(benchmark::State& state)
    {
        HudWorld hud;
        std::uint64_t draws = 0;
        const std::vector<UI::SpriteVertex> vertices = FrameBench::CaptureFrameVertices(hud, draws);
        if (draws == 0)
        {
            state.SkipWithError("the frame draws nothing: is the shader compiler beside the benchmark?");
            return;
        }
        // Any one texture of the device stands for the atlas an ideal batch would sample.
        std::shared_ptr<Platform::Texture> texture;
        hud.null.CreateTexture(4, 4, 1, 0, Platform::PixelFormat::A8R8G8B8, Platform::Pool::Managed, texture);
        FrameBench::MeasurePrebuiltBatch(state, hud.null, vertices, draws, texture);
    }
    BENCHMARK(BM_BaselinePrebuiltBatch);

    // The flat loop over as many elements as the HUD frame walks.
    void BM_BaselineFlatLoop(benchmark::State& state)
    {
        std::size_t count = 0;
        {
            HudWorld hud;
            count = hud.all.size();
        }
        FrameBench::MeasureFlatWalk(state, count);
    }
    BENCHMARK(BM_BaselineFlatLoop);
}

BENCHMARK_MAIN();
