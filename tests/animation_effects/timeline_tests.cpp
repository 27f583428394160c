#include "animation/effects/decal_events.h"
#include "animation/effects/particle_effects.h"
#include "animation/effects/sound_events.h"
#include "audio_test_support.h"
#include "renderer/camera.h"
#include "renderer/scene.h"
#include "timeline_fixture.h"

#include <gtest/gtest.h>

using Animation::Components::AnimatedRender;
using Animation::Components::AnimationController;

namespace
{
    class GroundRecord final : public Animation::DecalTarget
    {
    public:
        void AddDecal(const Animation::DecalPlacement&) override { ++count; }
        int count = 0;
    };

    // Every event the controller hands out, with the frame it came in; added after the components,
    // so it hears each event after they acted on it.
    struct EventLog : Animation::AnimationListener
    {
        void OnAnimationEvent(const Animation::AnimationEvent& event) override { fired.push_back({event.kind, event.time, frame}); }
        struct Fired
        {
            std::uint32_t kind;
            float time;
            int frame;
        };
        std::vector<Fired> fired;
        int frame = 0;
    };

    struct TimelineTest : testing::Test, TimelineTests::Fixture
    {
        void SetUp() override
        {
            SKIP_WITHOUT_LOOPBACK();
            audio = std::make_unique<Fixtures::LoopbackAudio>();
        }
        void TearDown() override { audio.reset(); }
        AudioTests::CurrentPack pack{{AudioTests::Tone(L"Audio/Sound Effects/step.ogg", {.seconds = 0.1f})}};
        std::unique_ptr<Fixtures::LoopbackAudio> audio;
        Renderer::Scene scene;
    };
}

TEST_F(TimelineTest, EveryKindFiresOncePerPassInTimeOrder)
{
    const std::wstring atlas = files.Add(L"marks.atlas", material + L" scorch 0 0 1 1");
    const std::wstring burst = Effect(L"burst.pet", false);
    AddType(L"Everything", L"SoundEvents {\r\nanimation = \"walk\"\r\n0.2 = \"Audio/Sound Effects/step.ogg@\"\r\n}\r\n"
                           L"ParticleEffects {\r\nanimation = \"walk\"\r\n0.3 = \"hand " + burst + L"\"\r\n}\r\n"
                           L"DecalEvents {\r\nanimation = \"walk\"\r\n0.3 = \"" + atlas + L" scorch hand 10 1\"\r\n}\r\n"
                           L"ScreenShake {\r\nanimation = \"walk\"\r\n0.5 = \"10 1 0.2 0 0 1\"\r\n}\r\n");
    auto object = Make(L"Everything");
    auto* controller = object->GetComponent<AnimationController>();
    auto* render = object->GetComponent<AnimatedRender>();
    EventLog log;
    controller->AddListener(&log);
    Renderer::Camera camera({0, 0, 0});
    scene.SetCamera(&camera);
    GroundRecord ground;
    controller->PlayAnimation(0, 1.0f);

    const float frame = 1.0f / 30.0f;
    // The first pass outside any scene, then two passes inside one.
    for (log.frame = 1; log.frame <= 90; ++log.frame)
    {
        if (log.frame == 31)
            render->AddToScene(&grid, &scene, &ground);
        object->Update(frame);
    }
    controller->RemoveListener(&log);

    // Per pass: the metadata event at 0.1, the sound at 0.2, the particle effect and the decal at
    // 0.3 (in the order their sections were read), the shake at 0.5.
    const std::vector<std::pair<std::uint32_t, float>> pass = {{0, 0.1f}, {1, 0.2f}, {2, 0.3f}, {3, 0.3f}, {4, 0.5f}};
    ASSERT_EQ(log.fired.size(), pass.size() * 3);
    for (std::size_t i = 0; i < log.fired.size(); ++i)
    {
        EXPECT_EQ(log.fired[i].kind, pass[i % pass.size()].first) << "event " << i;
        EXPECT_EQ(log.fired[i].time, pass[i % pass.size()].second) << "event " << i;
    }
    // The first pass: each at the first frame whose time exceeds its own.
    for (std::size_t i = 0; i < pass.size(); ++i)
    {
        float time = 0.0f;
        int expected = 0;
        while (!(time > pass[i].second))
            time += frame, ++expected;
        EXPECT_EQ(log.fired[i].frame, expected) << "kind " << pass[i].first;
    }
    EXPECT_EQ(ground.count, 2) << "no decal while outside the scene";
    EXPECT_EQ(camera.Shakes().size(), 2u) << "no shake while outside the scene";
    scene.SetCamera(nullptr);
}
