/*
 * Builds a caster with real client components on a null device and takes it down again in a fixed
 * order. The constructor announces the device, writes a small skeleton and skin, and registers the
 * object files that refer to them; DrawnHero then makes a game object that wears them and points
 * the context at it. ShownOf and PackUses read back what such an object displays. The destructor
 * ends actions first, then objects, registrations, cached resources and the device.
 */
#include "drawn_caster.h"

#include "animation/animated_object_register.h"
#include "animation/effects/client_components.h"
#include "animation/effects/effect_pack.h"
#include "mesh_file_writers.h"
#include "renderer/device_resource_manager.h"
#include "resource/manager.h"

namespace SkillsTest
{
    DrawnCasterFixture::DrawnCasterFixture()
    {
        // The device is announced before any mesh or animated object is loaded; the destructor's
        // last line is its counterpart.
        Resource::GetDeviceResourceManager().OnDeviceCreated(device);
        MeshFiles::Skeleton skeleton;
        skeleton.bones = {{"root", 255, 1, Renderer::Identity()}, {"R_Weapon", 255, 255, Renderer::Translation(10, 0, 0)}};
        meshFiles.Add(L"caster.sk", skeleton.Write());
        MeshFiles::RawMeshFile body;
        body.triangles = 2;
        body.vertices = 3;
        body.segments = {{L"body", 0}, {kSwordSegment, 1}};
        meshFiles.Add(L"caster.amd", body.Write());
        meshFiles.AddText(L"caster.smd", L"version 4 SkinnedMeshData \"" + meshFiles.Path(L"caster.amd") + L"\" Materials 1 \"\" 2");

        // The real client components replace the fixture's stand-ins for what is loaded from now on.
        Animation::SetClientComponentInstaller(&Animation::Components::InstallClientComponents);
        animationClientKind = std::make_unique<Animation::RegisterClientAnimatedObjectKind>();
        renderFactory = std::make_unique<GameTest::GenericFactory<Game::Components::RenderType>>(w.env.clientKind->GetRegistry(), "Render");

        const std::wstring head = L"version 2\r\nextends \"nothing\"\r\n";
        const std::wstring effects = L"BoneGroups { }\r\nParticleEffects { }\r\nEffectPack { }\r\n";
        for (const auto& [path, text] : AnimationFixtures::ParentTypeFiles())
            w.env.AddFile(path, text);
        w.env.AddFile(L"Art/Caster.ao", head + L"AnimationController { metadata = \"Metadata/Hero.amd\" }\r\nAttachedAnimatedObject { }\r\n");
        w.env.AddFile(L"Art/Caster.aoc", head + L"AnimatedRender { }\r\nClientAnimationController { skeleton = \"" + meshFiles.Path(L"caster.sk") +
                                             L"\" }\r\nSkinMesh { skin = \"" + meshFiles.Path(L"caster.smd") + L"\" }\r\n" + effects);
        // The segment gets a skeleton and effect packs but no SkinMesh, so packs can be counted on
        // it without a body skin.
        w.env.AddFile(L"Metadata/Effects/FrostWallSegment.aoc", head + L"AnimatedRender { }\r\nClientAnimationController { skeleton = \"" +
                                                                    meshFiles.Path(L"caster.sk") + L"\" }\r\n" + effects);
    }

    DrawnCasterFixture::~DrawnCasterFixture()
    {
        // The copies and objects hold animated objects of the client's components: they go first.
        auto copies = std::move(fake.registered);
        fake.registered.clear();
        // The actions end here, while the caster and its animated object still exist, because
        // their destructors take shields and packs off it. The fake's list is already empty by
        // then.
        copies.clear();
        w.world.registry.DestroyAll();
        animationClientKind.reset();
        renderFactory.reset();
        // Starting a new generation and collecting with age 0 comes after the objects have let go
        // of their resources and before the device is gone.
        Resource::Manager::NextGeneration();
        Resource::Manager::CollectGarbage(0);
        Resource::GetDeviceResourceManager().OnDeviceDestroyed();
    }

    Game::GameObject& DrawnCasterFixture::DrawnHero(Utility::Point cell)
    {
        // The counter gives each hero its own type path, so a second hero in one test does not
        // reuse the first one's type.
        const std::wstring path = L"Metadata/DrawnHero" + std::to_wstring(w.made++);
        w.env.AddType(path, L"Render { }", L"nothing", L"otc");
        Game::GameObject& hero = w.Make(path, L"Positioned { object_size = 1 }\nStats { }\nLife { }\nAnimated { animated_object = \"Art/Caster.ao\" }\n"
                                              L"Pathfinding { }\nInventories { }\nActor { team = 1 }");
        w.SetStat(hero, 248, 100);
        w.SetLife(hero, 100);
        w.Revive(hero);
        hero.GetPositioned().PlaceAtCell(0, cell);
        // Replaces the fixture's context, so skills built on it afterwards act for the newest
        // hero.
        context = ActorTest::ContextFor(hero, fake);
        return hero;
    }

    Animation::AnimatedObject& DrawnCasterFixture::ShownOf(Game::GameObject& object)
    {
        Animation::AnimatedObject* shown = RenderOf(object).GetAnimatedObject();
        if (shown == nullptr)
            throw std::runtime_error("the object shows nothing");
        return *shown;
    }

    // A missing component throws, while a pack that is not applied gives 0, so a test expecting 0
    // cannot pass on an object that takes no packs.
    int DrawnCasterFixture::PackUses(Animation::AnimatedObject& object, const std::wstring& pack)
    {
        auto* packs = object.GetComponent<Animation::Components::EffectPack>();
        if (packs == nullptr)
            throw std::runtime_error("the object has no EffectPack");
        for (const auto& active : packs->Active())
            if (active->pack.Get() != nullptr && active->pack.Get()->Path() == pack)
                return active->uses;
        return 0;
    }
}
