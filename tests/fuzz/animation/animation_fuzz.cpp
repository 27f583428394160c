// Arbitrary bytes as animated-object content. Byte 0 picks the reader (modulo 4); the rest is the
// input, as UTF-16LE text for the text files:
//  0  an .ao file (its .aoc is empty), loaded as a type, built, updated and written back as text;
//  1  an .aoc file (its .ao names valid metadata) with the test stand-ins of the client components;
//  2  an animation metadata file, then a controller over it played through every animation;
//  3  the Animated component's replicated record, read into a game object's component.
// Only each reader's documented refusals are caught (Resource::Exception, the runtime errors the
// type frame and the controller raise); anything else is a finding.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "animation/animated_object_type.h"
#include "animation/animation_metadata.h"
#include "animation/components/animation_controller.h"
#include "file/file_exceptions.h"
#include "game/components/animated.h"
#include "resource/exception.h"
#include "tests/fixtures/network/stream_pair.h"
#include "utility/log.h"
#include "world_test_support.h"

namespace
{
    std::wstring Text(const std::uint8_t* data, std::size_t size)
    {
        std::wstring text;
        for (std::size_t i = 0; i + 1 < size; i += 2)
            text.push_back(static_cast<wchar_t>(data[i] | (data[i + 1] << 8)));
        return text;
    }

    struct Environment
    {
        Environment()
        {
            w.env.AddFile(L"Art/Fuzz.amd", AnimationFixtures::MetadataText({{"idle", 500, true, {{"step", 100}}}, {"open", 300, false, {}}}));
            w.AddType(L"Metadata/Fuzz", L"BaseEvents { no_serialise = true }\nAnimated { }");
            object = w.Make(L"Metadata/Fuzz", {5, 5});
        }
        GameTest::WorldEnvironment w;
        Game::GameObject* object = nullptr;
    };

    Environment& Get()
    {
        static Environment environment;
        return environment;
    }

    void Exercise(const Animation::AnimatedObjectTypeHandle& type)
    {
        std::wostringstream text;
        for (std::size_t i = 0; i < type->GetObjectType().GetComponentCount(); ++i)
            static_cast<const Animation::AnimatedObjectComponentType&>(type->GetObjectType().GetComponentType(i)).WriteAsText(text);
        Animation::AnimatedObject object(type);
        object.Update(0.25f);
        if (auto* controller = object.GetComponent<Animation::Components::AnimationController>())
        {
            const auto& metadata = controller->GetType().GetMetadata();
            for (std::size_t i = 0; metadata && i < metadata->GetAnimationCount() && i < 16; ++i)
            {
                controller->PlayAnimation(static_cast<int>(i), 1.5f);
                object.Update(0.4f);
                object.Update(100.0f);
            }
        }
    }

    void TypeFile(Environment& e, const std::wstring& kind, const std::wstring& text)
    {
        const std::wstring head = L"version 2\r\nextends \"nothing\"\r\n";
        e.w.env.AddFile(L"Art/Fuzz.ao", kind == L"ao" ? text : head + AnimationFixtures::ControllerSection(L"Art/Fuzz.amd"));
        e.w.env.AddFile(L"Art/Fuzz.aoc", kind == L"aoc" ? text : head);
        try
        {
            Exercise(Animation::GetAnimatedObjectType(L"Art/Fuzz.ao"));
        }
        catch (const Resource::Exception&)
        {
        }
        catch (const File::FileNotFound&)
        {
        }
        catch (const std::runtime_error&)
        {
            // "Too many components in object", "Default animation set to invalid value", an attached
            // type or a script that fails: the errors the type's components document.
        }
        Game::TemporaryStrings().clear();
    }

    void Metadata(const std::wstring& text)
    {
        std::wistringstream stream(text);
        try
        {
            Animation::AnimationMetadata metadata(L"Art/Fuzz.amd", Resource::Manager::GetGlobal(), stream);
            for (const Animation::AnimationEntry& entry : metadata.GetAnimations())
                for (const Animation::MetadataEvent& event : entry.events)
                    if (event.next == nullptr || event.next->time < event.time)
                        __builtin_trap();
        }
        catch (const Resource::Exception&)
        {
        }
    }

    void Record(Environment& e, const std::uint8_t* data, std::size_t size)
    {
        auto* animated = e.object->GetComponent<Game::Components::Animated>("Animated");
        Fixtures::StreamPair pair;
        pair.Feed(std::vector<std::uint8_t>(data, data + size));
        try
        {
            animated->ReadChanges(*pair.stream);
        }
        catch (const Resource::Exception&)
        {
        }
        catch (const File::FileNotFound&)
        {
        }
        catch (const std::runtime_error&)
        {
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Environment& environment = Get();
    Utility::CurrentLog = nullptr;
    if (size == 0 || size > 65536)
        return 0;
    const std::uint8_t* input = data + 1;
    const std::size_t length = size - 1;
    switch (data[0] % 4)
    {
    case 0: TypeFile(environment, L"ao", Text(input, length)); break;
    case 1: TypeFile(environment, L"aoc", Text(input, length)); break;
    case 2: Metadata(Text(input, length)); break;
    default: Record(environment, input, length); break;
    }
    Resource::Manager::NextGeneration();
    Resource::Manager::CollectGarbage(0);
    return 0;
}
