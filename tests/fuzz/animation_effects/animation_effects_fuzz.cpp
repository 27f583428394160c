// Arbitrary bytes as particle and timeline content. Byte 0 picks the reader (modulo 3); the rest
// is UTF-16LE text:
//  0  a .pet file: read, built into a set (with a camera), stepped, filled into the shared buffers;
//  1  an .epk file: read;
//  2  the client sections of an animated-object type after its drawing components (skeleton of
//     the bones "root" and "hand", bone group "hand"): loaded, built, played through both
//     animations inside a scene. Text after a form feed (U+000C) is added to the type's .ao file,
//     after its controller and attachments. "<folder>/" in the text stands for the folder of the
//     target's files: hero.sk, small.sk (the bones "spine" and "root"), tiny.sk ("spine" alone),
//     fire.pet, marks.atlas; the type "Art/FuzzProp.ao" may be attached.
// Only each reader's documented refusals are caught (Resource::Exception, File::FileNotFound for
// files the text names, and the runtime errors the readers raise for bad content); anything else
// is a finding.

#include "animation/client/animated_render.h"
#include "animation/components/animation_controller.h"
#include "animation/effects/client_components.h"
#include "animation/effects/effect_pack.h"
#include "animation/particles/particle_effect.h"
#include "animation_test_support.h"
#include "audio/sound_system.h"
#include "file/file_exceptions.h"
#include "mesh_file_writers.h"
#include "platform/device/null_device.h"
#include "renderer/camera.h"
#include "renderer/scene.h"
#include "resource/exception.h"
#include "test_folder.h"
#include "utility/log.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace
{
    std::wstring Text(const std::uint8_t* data, std::size_t size)
    {
        std::wstring text;
        for (std::size_t i = 0; i + 1 < size; i += 2)
            text.push_back(static_cast<wchar_t>(data[i] | (data[i + 1] << 8)));
        return text;
    }

    class Corners final : public Animation::ParticleCamera
    {
    public:
        std::array<Renderer::Vector3, 4> FrustumPlanePoints() const override { return {Renderer::Vector3{0, 0, 0}, {0, 100, 0}, {50, 0, 0}, {50, 100, 0}}; }
    };

    class Ground final : public Animation::DecalTarget
    {
    public:
        void AddDecal(const Animation::DecalPlacement&) override {}
    };

    struct Environment
    {
        Environment()
        {
            Audio::NoSoundSwitch = true;
            static Utility::Log* quiet = nullptr;
            Utility::CurrentLog = quiet;
            Animation::Components::InstallClientComponents(env.clientKind->GetRegistry());
            auto& manager = Resource::GetDeviceResourceManager();
            manager.OnDeviceCreated(device);
            manager.OnDeviceReset(device);
            MeshFiles::Skeleton s;
            s.bones = {{"root", 255, 1, Renderer::Identity()}, {"hand", 255, 255, Renderer::Translation(0, 0, 10)}};
            s.animations = {{"walk", 10, 'l', {}}, {"attack", 10, 'l', {}}};
            Write("hero.sk", s.Write());
            s.bones = {{"spine", 255, 1, Renderer::Identity()}, {"root", 255, 255, Renderer::Translation(0, 0, 5)}};
            Write("small.sk", s.Write());
            s.bones = {{"spine", 255, 255, Renderer::Identity()}};
            Write("tiny.sk", s.Write());
            env.AddTypes(L"Art/FuzzProp", L"", L"AnimatedRender { }\r\n");
            Write("spark.mat", Utf16(L"Version 3"));
            Write("fire.pet", Utf16(L"1 { PointEmitter \"" + Path("spark.mat") + L"\" scatter_cone_size 0.2 particle_duration 0.5 is_infinite 1 "
                                    L"particles_per_second 20 20 20 20 20 20 20 opacity 1 1 1 1 1 1 1 velocity_along 1 1 1 1 1 1 1 "
                                    L"velocity_along_variance 0 velocity_up 0 0 0 0 0 0 0 velocity_up_variance 0 scale 1 1 1 1 1 1 1 "
                                    L"scale_variance 0 rotation_speed 0 0 0 0 0 0 0 rotation_speed_variance 0 emitter_duration 1 "
                                    L"colour ffffffff ffffffff ffffffff ffffffff ffffffff ffffffff ffffffff }"));
            Write("marks.atlas", Utf16(Path("spark.mat") + L" scorch 0 0 1 1"));
            env.AddFile(L"Art/Fuzz.amd", L"version 1 2\r\n\"walk\" loop 1000 1 \"step\" 100 0 0 0\r\n\"attack\" once 500 0\r\n");
            scene.SetCamera(&camera);
        }
        ~Environment() { scene.SetCamera(nullptr); }

        static std::vector<std::uint8_t> Utf16(const std::wstring& text)
        {
            std::vector<std::uint8_t> bytes{0xFF, 0xFE};
            for (wchar_t c : text)
                bytes.push_back(std::uint8_t(c & 0xFF)), bytes.push_back(std::uint8_t((c >> 8) & 0xFF));
            return bytes;
        }
        void Write(const char* name, const std::vector<std::uint8_t>& bytes)
        {
            std::ofstream(folder.Path() / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        std::wstring Path(const char* name) const { return (folder.Path() / name).wstring(); }

        TestFolder folder;
        Platform::NullDevice device{{8, 8, Platform::PixelFormat::X8R8G8B8, true}};
        AnimationTest::Environment env;
        Renderer::SceneGrid grid{100.0f, -500.0f, -500.0f, 1000.0f, 1000.0f};
        Renderer::Scene scene;
        Renderer::Camera camera{{0, 0, 0}};
        Ground ground;
    };

    Environment& Get()
    {
        static Environment environment;
        return environment;
    }

    void RunEffect(const std::wstring& text)
    {
        std::wistringstream in(text);
        auto& manager = Resource::Manager::GetGlobal();
        auto effect = std::make_unique<Animation::ParticleEffect>(L"Fuzz/effect.pet", manager, in);
        manager.Register(*effect);
        const Animation::ParticleEffectHandle handle(effect.release());
        Corners camera;
        const std::vector<Renderer::Vector3> points{{0, 0, 0}, {10, 0, 5}, {0, 10, 20}};
        auto set = Animation::ParticleEffectSet::Create(handle, points, &camera);
        std::vector<std::unique_ptr<Renderer::DrawCall>> drawCalls;
        set->AddToScene(drawCalls, {0, 0, 0, 1, 1, 1}, nullptr);
        Renderer::DrawState state;
        for (float dt : {0.0f, 0.016f, 0.25f, 1.0f, 3.0f, 0.033f})
        {
            set->Update(points, Renderer::Translation(dt, 0, 0), dt);
            for (const auto& emitter : set->Emitters())
            {
                emitter->VertexSource().Apply(state, 81);
                emitter->IndexRange().Apply(state, 80);
            }
        }
    }

    void RunType(Environment& e, std::wstring text)
    {
        const std::wstring folder = L"<folder>/";
        for (std::size_t at = text.find(folder); at != std::wstring::npos; at = text.find(folder, at))
        {
            const std::wstring path = (e.folder.Path() / "").wstring();
            text.replace(at, folder.size(), path);
            at += path.size();
        }
        const std::size_t split = text.find(L'\f');
        const std::wstring sections = text.substr(0, split);
        const std::wstring server = split == std::wstring::npos ? std::wstring() : text.substr(split + 1);
        // One stem for every input: the type of the last input was collected after it.
        const std::wstring stem = L"Art/FuzzType";
        e.env.AddTypes(stem, L"AnimationController { metadata = \"Art/Fuzz.amd\" }\r\nAttachedAnimatedObject { }\r\n" + server,
                       L"AnimatedRender { }\r\nClientAnimationController { skeleton = \"" + e.Path("hero.sk") +
                           L"\" }\r\nBoneGroups { bone_group = \"hand false hand root\" }\r\n" + sections);
        const auto type = Animation::GetAnimatedObjectType(stem + L".ao");
        std::wostringstream written;
        for (std::size_t i = 0; i < type->GetObjectType().GetComponentCount(); ++i)
            static_cast<const Animation::AnimatedObjectComponentType&>(type->GetObjectType().GetComponentType(i)).WriteAsText(written);
        Animation::AnimatedObject object(type);
        auto* render = object.GetComponent<Animation::Components::AnimatedRender>();
        if (render)
            render->AddToScene(&e.grid, &e.scene, &e.ground);
        auto* controller = object.GetComponent<Animation::Components::AnimationController>();
        for (int animation = 0; controller && animation < 2; ++animation)
        {
            controller->PlayAnimation(animation, 1.0f);
            for (float dt : {0.05f, 0.2f, 0.5f, 1.5f})
                object.Update(dt);
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    Environment& e = Get();
    const std::wstring text = Text(data + 1, size - 1);
    try
    {
        switch (data[0] % 3)
        {
        case 0:
            RunEffect(text);
            break;
        case 1:
        {
            std::wistringstream in(text);
            Animation::EffectPackFile pack(L"Fuzz/pack.epk", Resource::Manager::GetGlobal(), in);
            break;
        }
        default:
            RunType(e, text);
            break;
        }
    }
    catch (const Resource::Exception&)
    {
    }
    catch (const File::FileNotFound&)
    {
    }
    catch (const std::runtime_error&)
    {
        // "Emitter type not supported", the type frame's and the bone-group errors.
    }
    Resource::Manager::NextGeneration();
    Resource::Manager::CollectGarbage(0);
    return 0;
}
