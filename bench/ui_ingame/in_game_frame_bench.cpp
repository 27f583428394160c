// One in-game frame, update and draw through the UI root on the null device: the in-game UI built
// from the sample layout, every HUD control bound through the loopback instance peer's session to
// a local player with 50 buffs, 8 skills and five flasks, and 200 ground-item labels in four
// clusters that the label layout keeps apart; against the flat UI walk over the same number of
// elements in the same run. A steady-state frame is counted for heap allocations; frames where a
// buff timer's digits change are counted apart.

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "frame_bench_support.h"
#include "in_game_ui_fixture.h"
#include "renderer/camera.h"
#include "ui/ingame/hud/flask_bar.h"
#include "ui/ingame/hud/world_labels.h"

namespace
{
    using UI::Controls::Element;
    namespace InGame = UI::Controls::InGame;

    struct InGameWorld : FrameBench::LoadedPlayer<InGameUiTesting::InGameUiTest>
    {
        Renderer::Camera camera{{0.0f, 0.0f, 0.0f}};
        InGameUiTesting::ScreenPlacedItems facts;
        std::vector<std::unique_ptr<Items::Item>> groundItems;

        InGameWorld()
        {
            camera.width = 2560;
            camera.height = 1600;
            camera.viewProjection.value = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
            RegisterFlaskType();
            EnterWorld();
            SetPools(*hero, 80, 100, 60, 100, 30, 50);

            // Item labels always shown, as the option of that name keeps them.
            settings.SetAlwaysHighlight(true);
            ui_ = Make();
            ui_->GetWorldLabels()->SetFacts(&facts);
            ui_->SetSession(session.get(), &world, nullptr);
            // The labels alone see the fixed camera: the in-game UI would re-aim it at the world view.
            ui_->GetWorldLabels()->SetSession(session.get(), &world, &camera);

            SendSkillBar(AddSkills());
            AddBuffs();
            AddFlasks();
            ui_->GetFlaskBar()->SetSession(session.get());
            if (ui_->GetFlaskBar()->FlaskInSlot(4) == nullptr)
                throw std::runtime_error("the flask bar shows no flask");

            // 200 ground items in four clusters of 50, each within 120 x 80 pixels of its centre.
            const float centres[4][2] = {{500.0f, 300.0f}, {800.0f, 250.0f}, {400.0f, 500.0f}, {900.0f, 450.0f}};
            for (int i = 0; i < 200; ++i)
            {
                groundItems.push_back(std::make_unique<Items::Item>(Items::GetItemType(L"Metadata/Items/Flasks/Life1")));
                Game::GameObject& object = HudTest::HudFixture::Make(L"Metadata/Rock", {40 + i % 20, 40 + i / 20});
                const float* c = centres[i % 4];
                const int n = i / 4;
                facts.things[&object] = {groundItems.back().get(), c[0] + float((n * 37) % 120) - 60.0f, c[1] + float((n * 53) % 80) - 40.0f, i};
                ui_->GetWorldLabels()->RequeueObject(object);
            }
            Frame();
            std::size_t shown = 0;
            for (Element* label : ui_->GetWorldLabels()->GetLabelsLayer().children.Items())
                shown += label->IsVisible() ? 1 : 0;
            if (shown != 200)
                throw std::runtime_error("the labels layer shows " + std::to_string(shown) + " labels, not 200");
            Collect(Top());
        }
        ~InGameWorld() override
        {
            ui_->SetSession(nullptr, nullptr, nullptr);
            ui_.reset();
            // The ground items go while their item kind is still there.
            groundItems.clear();
        }
    };

    std::size_t gElementCount = 0;

    void BM_InGameFrame(benchmark::State& state)
    {
        InGameWorld game;
        gElementCount = game.all.size();
        FrameBench::MeasureFrames(state, game);
    }
    BENCHMARK(BM_InGameFrame);

    // The flat loop over as many elements as the in-game frame walks (counted by the frame's run,
    // which Google Benchmark runs first, in registration order).
    void BM_BaselineFlatLoop(benchmark::State& state)
    {
        std::size_t count = gElementCount;
        if (count == 0)
        {
            InGameWorld game;
            count = game.all.size();
        }
        FrameBench::MeasureFlatWalk(state, count);
    }
    BENCHMARK(BM_BaselineFlatLoop);
}

BENCHMARK_MAIN();
