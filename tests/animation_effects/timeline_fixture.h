#pragma once
// An animated object with every timeline component: a two-bone skeleton ("root", and "hand" held
// at (0, 0, 10) in every animation), animations "walk" (looping, 1 s, a metadata event "step" at 0.1 s) and "attack" (once, 1 s, a
// metadata event "swing" at 0.1 s), the bone group "hand" (hand, then root), and particle effects, packs and
// materials in a temporary folder. The .aoc sections are the test's own.

#include "animation/animated_object.h"
#include "animation/client/animated_render.h"
#include "animation/components/animation_controller.h"
#include "animation/effects/client_components.h"
#include "animation_test_support.h"
#include "mesh_file_writers.h"
#include "particle_test_support.h"

#include <fstream>
#include <string>

namespace TimelineTests
{
    class Fixture
    {
    public:
        Fixture()
        {
            Animation::Components::InstallClientComponents(env.clientKind->GetRegistry());
            MeshFiles::Skeleton s;
            s.bones = {{"root", 255, 1, Renderer::Identity()}, {"hand", 255, 255, Renderer::Translation(0, 0, 10)}};
            MeshFiles::Track hold;
            hold.target = 1;
            hold.translation = {{0, {0, 0, 10}}, {10, {0, 0, 10}}};
            s.animations = {{"walk", 10, 'l', {hold}}, {"attack", 10, 'l', {hold}}};
            const auto bytes = s.Write();
            skeleton = files.Path(L"hero.sk");
            std::ofstream(std::string(skeleton.begin(), skeleton.end()), std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            env.AddFile(L"Metadata/Hero.amd", L"version 1 2\r\n\"walk\" loop 1000 1 \"step\" 100 0 0 0\r\n\"attack\" once 1000 1 \"swing\" 100 0 0 0\r\n");
            material = files.Add(L"spark.mat", L"Version 3");
        }

        // A .pet of one point emitter on the material, from the group's first point towards its second;
        // infinite or over a 0.2-second cycle.
        std::wstring Effect(const std::wstring& name, bool infinite, float life = 0.5f)
        {
            ParticleTests::TemplateText t;
            t.material = material;
            t.life = life;
            t.rate = infinite ? L"is_infinite 1 particles_per_second 20 20 20 20 20 20 20" : L"is_infinite 0 particles_per_second 20 20 20 20 20 20 20";
            t.emitterDuration = 0.2f;
            return files.Add(name, ParticleTests::PetText({t}));
        }

        // Art/<stem>.ao with the controller and attachments, and the client sections given after
        // the drawing components.
        void AddType(const std::wstring& stem, const std::wstring& sections)
        {
            env.AddTypes(L"Art/" + stem, L"AnimationController { metadata = \"Metadata/Hero.amd\" }\r\nAttachedAnimatedObject { }\r\n",
                         L"AnimatedRender { }\r\nClientAnimationController { skeleton = \"" + skeleton +
                             L"\" }\r\nBoneGroups { bone_group = \"hand false hand root\" }\r\n" + sections);
        }

        std::unique_ptr<Animation::AnimatedObject> Make(const std::wstring& stem)
        {
            return std::make_unique<Animation::AnimatedObject>(Animation::GetAnimatedObjectType(L"Art/" + stem + L".ao"));
        }

        ParticleTests::DeviceScope device;
        ParticleTests::TextFiles files;
        AnimationTest::Environment env;
        std::wstring skeleton;
        std::wstring material;
        Renderer::SceneGrid grid{100.0f, -500.0f, -500.0f, 1000.0f, 1000.0f};
    };

    // The number of particle draw calls an AnimatedRender holds.
    inline std::size_t ParticleDrawCalls(const Animation::Components::AnimatedRender& render)
    {
        std::size_t count = render.ContinuousParticleDrawCalls().size();
        for (const auto& record : render.ParticleSetRecords())
            count += record.drawCalls.size();
        return count;
    }
}
