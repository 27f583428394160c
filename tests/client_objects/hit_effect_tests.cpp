/*
 * Raises hits on drawn client fighters and checks what the reaction shows and plays: particle sets
 * started on the target, camera shakes, and the sound context of the impact. The fixture prepares
 * a skeleton file, the fighters' object files and cached effects, and each test then builds a
 * HitRecord naming its target by id and raises it on the attacker's hitEvent. The particle sets
 * pile up on the target from hit to hit, so tests note their number before a hit and compare what
 * was added. Camera tests attach the attackers' renders to a local scene.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "animation/animated_object.h"
#include "animation/animated_object_register.h"
#include "animation/client/animated_render.h"
#include "animation/effects/client_components.h"
#include "animation/effects/particle_effects.h"
#include "animation/effects/sound_events.h"
#include "client_objects_world.h"
#include "game/components/animated.h"
#include "mesh_file_writers.h"
#include "particle_test_support.h"
#include "renderer/camera.h"
#include "renderer/scene.h"
#include "tests/fixtures/log/captured_log.h"
#include "utility/string_conversion.h"

namespace
{
    using Game::HitRecord;

    // The fixture caches these two paths and the tests expect them again, so both uses share one
    // spelling.
    const wchar_t* const kPhysical = L"Metadata/Particles/elemental_damages/default_phy_damage3.pet";
    const wchar_t* const kFire = L"Metadata/Particles/elemental_damages/default_fire_damage.pet";

    // A camera that records the shakes it is asked for.
    class ShakeRecorder : public Renderer::CameraBase
    {
    public:
        using CameraBase::CameraBase;
        // The fields stand in the order of AddShake's parameters, because the recorder fills them
        // by position; a reordering here has to be repeated there.
        struct Shake
        {
            float frequency, amplitude, duration;
            Renderer::Vector3 direction;
            float x, y;
            bool fades, second;
        };
        // Only records: the base class is not called, so a shake leaves the camera itself as it
        // was.
        void AddShake(float frequency, float amplitude, float duration, const Renderer::Vector3& direction, float sourceX, float sourceY, bool fades,
                      bool second) override
        {
            shakes.push_back({frequency, amplitude, duration, direction, sourceX, sourceY, fades, second});
        }
        std::vector<Shake> shakes;
    };

    // Fighters drawn with the real client components: a two-bone skeleton ("root", "hand" at
    // (0, 0, 10)) under the hero's animations, AnimatedRender, bone groups and particle effects; the
    // hit reactions' effects are cached under their paths beforehand.
    class HitEffectTest : public ::testing::Test
    {
    protected:
        // Everything a fighter is built from has to be in place here, because MakeFighter only
        // refers to Fighter.ao by its path.
        HitEffectTest()
        {
            // The cast is unchecked, so it holds only while the client kind's registry really is a
            // ClientComponentRegistry. The install runs before any fighter is made from
            // Fighter.aoc.
            Animation::Components::InstallClientComponents(
                static_cast<Animation::ClientComponentRegistry&>(*Animation::GetAnimatedObjectRegister()->clientKind.registry));
            MeshFiles::Skeleton s;
            // The order gives the bone indices the tests compare with: root is 0, hand is 1.
            s.bones = {{"root", 255, 1, Renderer::Identity()}, {"hand", 255, 255, Renderer::Translation(0, 0, 10)}};
            // The same translation at both keys holds the hand at (0, 0, 10) for the whole length
            // of the animation, so the nearest bone to a hit does not depend on the moment it
            // lands.
            MeshFiles::Track hold;
            hold.target = 1;
            hold.translation = {{0, {0, 0, 10}}, {10, {0, 0, 10}}};
            // Each of the hero's animation names gets the same still track; whichever one the
            // controller plays, the pose stays the same.
            for (const AnimationFixtures::AnimationText& animation : ActorTest::HeroAnimations())
                s.animations.push_back({animation.name, 10, 'l', {hold}});
            const auto bytes = s.Write();
            const std::filesystem::path skeleton = folder.Path() / "fighter.sk";
            // The temporary stream closes at the end of this statement, so the file is complete
            // before a fighter can ask for it. Binary mode keeps the bytes from being changed as
            // line ends.
            std::ofstream(skeleton, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            w.env.AddFile(L"Metadata/Fighter.ao", L"version 2\r\nextends \"nothing\"\r\n" + AnimationFixtures::ControllerSection(L"Metadata/Hero.amd"));
            // The client half names the skeleton just written and lists the components the tests
            // later fetch by type: AnimatedRender, ParticleEffects and SoundEvents. GetComponent
            // results are used without a check in places, so dropping one from this text would
            // break those tests with a null pointer.
            w.env.AddFile(L"Metadata/Fighter.aoc", L"version 2\r\nextends \"nothing\"\r\nAnimatedRender { }\r\nClientAnimationController { skeleton = \"" +
                                                       skeleton.wstring() +
                                                       L"\" }\r\nBoneGroups { bone_group = \"hand false hand root\" }\r\nParticleEffects { }\r\nSoundEvents { }\r\n");
            // The order matters to the tests: index 2 is the sword's effect and index 3 the axe's.
            for (const wchar_t* path : {kPhysical, kFire, L"Metadata/Particles/Sword.pet", L"Metadata/Particles/Axe.pet"})
                effects.push_back(CacheEffect(path));
        }

        // Parses a minimal effect from generated text and registers it in the global manager under
        // the given path, so that a hit asking for that path finds it there and needs no content
        // file.
        static Animation::ParticleEffectHandle CacheEffect(const std::wstring& path)
        {
            std::wistringstream in(ParticleTests::PetText({ParticleTests::TemplateText{}}));
            auto& manager = Resource::Manager::GetGlobal();
            auto effect = std::make_unique<Animation::ParticleEffect>(path, manager, in);
            // Registered while the unique_ptr still owns it, so an exception here would free the
            // effect; only then does the returned handle take the pointer over.
            manager.Register(*effect);
            return Animation::ParticleEffectHandle(effect.release());
        }

        // Makes a living fighter at the given cell. The extra text goes in front of the Actor
        // section and has to end with a line break of its own, as in "Player { }\n".
        Game::GameObject& MakeFighter(Utility::Point cell, const std::wstring& extra = L"")
        {
            // The counter gives each fighter an object path of its own within the test.
            const std::wstring path = L"Metadata/DrawnFighter" + std::to_wstring(made++);
            Game::GameObject& fighter = w.MakeClient(
                path,
                L"Positioned { object_size = 1 }\nStats { }\nLife { }\nAnimated { animated_object = \"Metadata/Fighter.ao\" }\nPathfinding { }\n"
                L"Inventories { }\n" + extra + L"Actor { actor = \"Metadata/Hero.act\" team = 1 }",
                L"Render { }");
            ActorTest::World::SetStat(fighter, 248, 100);
            ActorTest::World::SetLife(fighter, 100, 0, 0);
            ActorTest::World::Revive(fighter);
            fighter.GetPositioned().PlaceAtCell(0, cell);
            // One frame of zero length after the placement: the render is updated for the new cell
            // while no time passes.
            ClientObjectsTest::World::RenderOf(fighter).UpdateFrame(0.0f);
            return fighter;
        }

        // Expects an object with an Animated component; the result is dereferenced without a
        // check.
        static Animation::AnimatedObject& ObjectOf(Game::GameObject& fighter)
        {
            return *fighter.GetComponent<Game::Components::Animated>("Animated")->GetAnimatedObject();
        }
        // The effects started at the target, by path, in order.
        static std::vector<std::wstring> Started(Game::GameObject& target)
        {
            // Returns the whole list, including sets started by earlier hits, so callers look only
            // at what lies past the size they noted before.
            std::vector<std::wstring> paths;
            for (const auto& set : ObjectOf(target).GetComponent<Animation::Components::ParticleEffects>()->TargetSets())
                paths.push_back(set.set->Effect()->Path());
            return paths;
        }
        // The event belongs to the attacker; the target is found through the id in the record. The
        // null arguments are the stat lookup and the hit position, so the attacker's own stats and
        // the default height apply.
        static void Hit(Game::GameObject& attacker, const HitRecord& hit)
        {
            ClientObjectsTest::World::ClientActorOf(attacker).hitEvent.Raise(hit, nullptr, nullptr);
        }

        // Members are destroyed in reverse order: the effect handles go first, then the world,
        // then the folder with the skeleton file, and the device last. Moving one changes what its
        // neighbours can still rely on.
        ParticleTests::DeviceScope device;
        TestFolder folder;
        ClientObjectsTest::World w;
        std::vector<Animation::ParticleEffectHandle> effects;
        int made = 0;
    };

    TEST_F(HitEffectTest, ImpactAndWeaponEffectsStartOnTheLiveTarget)
    {
        Game::GameObject& attacker = MakeFighter({10, 10});
        Game::GameObject& target = MakeFighter({10, 14});
        Game::Components::Render& render = ClientObjectsTest::World::RenderOf(attacker);
        // The weapon effects are put straight into the attacker's Render, so no weapon has to be
        // equipped.
        render.mainHandHitEffect = effects[2];
        render.offHandHitEffect = effects[3];
        ASSERT_NE(ObjectOf(target).GetComponent<Animation::Components::AnimatedRender>(), nullptr);

        struct Case
        {
            // Flags and fire are all that differs between the cases; the physical damage is 5
            // throughout.
            std::uint16_t flags;
            std::int32_t fire;
            std::vector<std::wstring> started;
        };
        // With the MainHand flag the sword's effect starts, without it the axe's from the off
        // hand. Fire of 10 adds the fire effect at the end, fire of 0 adds none.
        const Case cases[] = {
            // The weapon's effect comes before the plain physical impact and the elements.
            {HitRecord::Physical | HitRecord::MainHand, 10, {L"Metadata/Particles/Sword.pet", kPhysical, kFire}},
            {HitRecord::Physical, 0, {L"Metadata/Particles/Axe.pet", kPhysical}},
            // Flags 0x80 and 0x100 keep the weapon out; 0x2 to 0x10 the plain physical impact.
            {HitRecord::Physical | 0x80 | HitRecord::MainHand, 0, {kPhysical}},
            {HitRecord::Physical | 0x100 | 0x4, 10, {kFire}},
        };
        for (const Case& c : cases)
        {
            const std::size_t before = Started(target).size();
            HitRecord hit;
            hit.physical = 5;
            hit.fire = c.fire;
            hit.flags = c.flags;
            hit.target = target.GetId();
            Hit(attacker, hit);
            const std::vector<std::wstring> all = Started(target);
            // Compares only the sets this hit added, in their order; anything extra fails as well
            // as anything missing.
            EXPECT_EQ(std::vector<std::wstring>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), c.started) << c.flags;
        }
        // Each set starts at the bone nearest the hit. Without a hit position it lands 150 units
        // above the target's feet (heights grow downwards), nearer the root than the hand below it.
        const auto& sets = ObjectOf(target).GetComponent<Animation::Components::ParticleEffects>()->TargetSets();
        // With the hit at height -150, the root at 0 is 150 units away and the hand at 10 is 160,
        // which gives bone 0.
        for (const auto& set : sets)
            EXPECT_EQ(set.bone, 0);
        // A hit position in the target's model space, just past the hand.
        HitRecord low;
        // Flag 0x80 keeps the sword out, so this hit adds the physical impact alone and
        // sets.back() is surely that one.
        low.flags = HitRecord::Physical | 0x80;
        low.target = target.GetId();
        // At height 12 the hand is 2 units away and the root 12, which gives bone 1.
        const Renderer::Vector3 atHand{0.0f, 0.0f, 12.0f};
        // Raised directly because Hit passes no position.
        ClientObjectsTest::World::ClientActorOf(attacker).hitEvent.Raise(low, nullptr, &atHand);
        ASSERT_FALSE(sets.empty());
        EXPECT_EQ(sets.back().bone, 1);

        // Without a weapon effect loaded nothing stands in for it.
        render.mainHandHitEffect.Release();
        const std::size_t before = Started(target).size();
        HitRecord plain;
        plain.flags = HitRecord::Physical | HitRecord::MainHand;
        plain.target = target.GetId();
        Hit(attacker, plain);
        // The one added set is the plain physical impact.
        EXPECT_EQ(Started(target).size(), before + 1);
    }

    TEST_F(HitEffectTest, APlayersCriticalHitShakesTheCamera)
    {
        Game::GameObject& player = MakeFighter({10, 10}, L"Player { }\n");
        Game::GameObject& monster = MakeFighter({10, 14});
        Game::GameObject& target = MakeFighter({14, 10});
        Renderer::Scene scene;
        // The scene keeps a plain pointer to this local camera, so the test has to take it out
        // again before returning.
        ShakeRecorder camera;
        scene.SetCamera(&camera);
        HitRecord critical;
        critical.physical = 5;
        critical.flags = HitRecord::Critical;
        critical.target = target.GetId();

        // Out of the scene there is no camera to shake.
        Hit(player, critical);
        EXPECT_TRUE(camera.shakes.empty());

        ClientObjectsTest::World::RenderOf(player).AttachToScene(nullptr, &scene, nullptr);
        // The monster stands in the same scene as the player, so when it causes no shake that is
        // due to what it is and not to a missing camera.
        ClientObjectsTest::World::RenderOf(monster).AttachToScene(nullptr, &scene, nullptr);
        Hit(monster, critical);
        EXPECT_TRUE(camera.shakes.empty()) << "only a player's critical hits shake";
        // Differs from the critical hit in its flags alone.
        HitRecord regular = critical;
        regular.flags = 0;
        Hit(player, regular);
        EXPECT_TRUE(camera.shakes.empty());

        Hit(player, critical);
        // A size of exactly 1 also confirms that the three hits before left no record, and it
        // guards the access to shakes[0].
        ASSERT_EQ(camera.shakes.size(), 1u);
        const ShakeRecorder::Shake& shake = camera.shakes[0];
        EXPECT_EQ(shake.frequency, 35.0f);
        EXPECT_EQ(shake.amplitude, 12.0f);
        EXPECT_EQ(shake.duration, 0.2f);
        EXPECT_TRUE(shake.fades);
        EXPECT_FALSE(shake.second);
        // (0, -1, 0) turned by the player's world matrix: its facing.
        const Renderer::Vector3 expected =
            Renderer::TransformNormal({0.0f, -1.0f, 0.0f}, ClientObjectsTest::World::RenderOf(player).ComputeTransform());
        // Only the two ground components are compared; the tolerance allows for rounding in the
        // rotation.
        EXPECT_NEAR(shake.direction[0], expected[0], 1e-5f);
        EXPECT_NEAR(shake.direction[1], expected[1], 1e-5f);
        // The source is where the hit landed: the target's place.
        const Utility::FloatPoint at = target.GetPositioned().GetWorldPoint();
        EXPECT_FLOAT_EQ(shake.x, at.x);
        EXPECT_FLOAT_EQ(shake.y, at.y);
        // The renders leave the scene before it and the camera are destroyed; the fighters live on
        // in the fixture until later.
        ClientObjectsTest::World::RenderOf(player).DetachFromScene();
        ClientObjectsTest::World::RenderOf(monster).DetachFromScene();
        scene.SetCamera(nullptr);
    }

    TEST_F(HitEffectTest, ImpactSoundsGetTheAttackersWeaponAndTheTargetsArmour)
    {
        Game::GameObject& attacker = MakeFighter({10, 10});
        Game::GameObject& target = MakeFighter({10, 14});
        auto& sounds = *ObjectOf(target).GetComponent<Animation::Components::SoundEvents>();
        HitRecord hit;
        hit.physical = 50;
        hit.flags = HitRecord::Physical;
        hit.target = target.GetId();
        Hit(attacker, hit);
        // The context holds one less than the getter returns. The expected values are read from
        // the two actors and not written out, so they follow whatever the hero's content says.
        EXPECT_EQ(sounds.context[0], ClientObjectsTest::World::ClientActorOf(attacker).GetMainHandImpact() - 1);
        EXPECT_EQ(sounds.context[4], 0);
        EXPECT_EQ(sounds.context[2], ClientObjectsTest::World::ClientActorOf(target).GetArmourSurface() - 1);
    }

    // A hit whose cold impact is not in the content and whose lightning impact is no effect file
    // still shows the rest: the physical impact starts and a player's critical shakes the camera;
    // each bad file is named once in the log, however often it is hit.
    TEST_F(HitEffectTest, AMissingOrBrokenEffectFileCostsOnlyItsOwnPartOfTheReaction)
    {
        // Damage of 1 picks the files ending in 3 for cold and lightning. This path is neither
        // cached nor added, while the lightning path below exists but cannot be parsed, which
        // covers both ways of failing.
        const std::wstring cold = L"Metadata/Particles/elemental_damages/default_cold_damage3.pet";
        const std::wstring lightning = L"Metadata/Particles/elemental_damages/default_lightning_damage3.pet";
        w.env.AddFile(lightning, L"not an effect");
        Game::GameObject& player = MakeFighter({10, 10}, L"Player { }\n");
        Game::GameObject& target = MakeFighter({10, 14});
        Renderer::Scene scene;
        ShakeRecorder camera;
        scene.SetCamera(&camera);
        ClientObjectsTest::World::RenderOf(player).AttachToScene(nullptr, &scene, nullptr);
        // Capturing starts after the fighters are made, so warnings from building them are not
        // counted.
        Fixtures::CapturedLog log;
        HitRecord hit;
        hit.physical = 5;
        hit.cold = 1;
        hit.lightning = 1;
        hit.flags = HitRecord::Physical | HitRecord::Critical;
        hit.target = target.GetId();
        // The second round repeats the hit after the files have failed once: the reaction must be
        // the same again, with one more impact and one more shake, but without new warnings.
        for (int i = 1; i <= 2; ++i)
        {
            SCOPED_TRACE(i);
            const std::size_t before = Started(target).size();
            EXPECT_NO_THROW(Hit(player, hit));
            const std::vector<std::wstring> all = Started(target);
            EXPECT_EQ(std::vector<std::wstring>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), std::vector<std::wstring>{kPhysical});
            EXPECT_EQ(camera.shakes.size(), static_cast<std::size_t>(i));
        }
        // Counted after both rounds, so a warning for each hit would give 2 here.
        EXPECT_EQ(log.Containing(Utility::LogLevel::Warn, cold), 1u) << Utility::ToNarrowString(log.WarningText());
        EXPECT_EQ(log.Containing(Utility::LogLevel::Warn, lightning), 1u) << Utility::ToNarrowString(log.WarningText());
        ClientObjectsTest::World::RenderOf(player).DetachFromScene();
        scene.SetCamera(nullptr);
    }
}
