// The sample content's animated-object types with every client component the client installs (the
// drawing ones and the timeline ones such as particle effects): the parents of virtual types and
// every .ao path that the sample tables name load, with the skeletons and meshes their files name
// read from the content folder; every failure is reported at once.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <set>
#include <sstream>

#include <unistd.h>

#include "animation/animated_object.h"
#include "animation/animated_object_type.h"
#include "animation/client/client_animation_controller.h"
#include "animation/components/animation_controller.h"
#include "animation/client/mesh_components.h"
#include "animation/effects/client_components.h"
#include "animation_test_support.h"
#include "platform/device/null_device.h"
#include "renderer/device_resource_manager.h"
#include "resource/manager.h"
#include "utility/string_conversion.h"

namespace
{
    namespace fs = std::filesystem;

    // The UTF-16LE text of a content file, its byte-order mark dropped.
    std::wstring ReadText(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::wstring text;
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
            text.push_back(static_cast<wchar_t>(static_cast<std::uint8_t>(bytes[i]) | (static_cast<std::uint8_t>(bytes[i + 1]) << 8)));
        if (!text.empty() && text.front() == 0xFEFF)
            text.erase(0, 1);
        return text;
    }

    // The content folder as the working folder, so that the meshes' pack paths are found on disk.
    class InContentFolder
    {
    public:
        explicit InContentFolder(const fs::path& content) : previous_(fs::current_path()) { fs::current_path(content); }
        ~InContentFolder() { fs::current_path(previous_); }

    private:
        fs::path previous_;
    };

    // The null device brought up for the device-resource manager, which holds meshes and skeletons.
    class DeviceScope
    {
    public:
        DeviceScope() { Resource::GetDeviceResourceManager().OnDeviceCreated(device); }
        ~DeviceScope()
        {
            Resource::Manager::NextGeneration();
            Resource::Manager::CollectGarbage(0);
            Resource::GetDeviceResourceManager().OnDeviceDestroyed();
        }
        Platform::NullDevice device{{8, 8, Platform::PixelFormat::X8R8G8B8, true}};
    };

    TEST(SampleContentTest, EveryNamedAnimatedObjectTypeLoads)
    {
        const fs::path content = KESTRUNE_CONTENT_DIR;
        DeviceScope device;
        AnimationTest::Environment env;
        Animation::Components::InstallClientComponents(env.clientKind->GetRegistry());
        InContentFolder folder(content);
        // The type files and metadata of the sample content, by their pack paths.
        for (const auto& entry : fs::recursive_directory_iterator(content / "Metadata"))
        {
            const std::string extension = entry.path().extension().string();
            if (extension == ".ao" || extension == ".aoc" || extension == ".amd")
                env.AddFile(Utility::ToWideString(fs::relative(entry.path(), content).generic_string()), ReadText(entry.path()));
        }
        // Every cell of the sample tables that names an .ao file (the tables are UTF-8 text). The
        // skinned parent is a parent only: its skeleton and mesh come from the virtual type.
        std::set<std::wstring> paths{L"Metadata/FmtParent.ao"};
        for (const auto& entry : fs::directory_iterator(content / "tables"))
        {
            std::ifstream in(entry.path());
            std::string line;
            while (std::getline(in, line))
            {
                std::istringstream cells(line);
                std::string cell;
                while (std::getline(cells, cell, '\t'))
                    if (cell.size() > 3 && cell.ends_with(".ao"))
                        paths.insert(Utility::ToWideString(cell));
            }
        }
        EXPECT_GE(paths.size(), 13u);
        std::vector<std::string> failures;
        for (const std::wstring& path : paths)
        {
            const std::wstring error = AnimationTest::ErrorOf([&] {
                const auto type = Animation::GetAnimatedObjectType(path);
                Animation::AnimatedObject object(type);
                object.Update(0.5f);
            });
            if (!error.empty())
                failures.push_back(Utility::ToNarrowString(path) + ": " + Utility::ToNarrowString(error));
        }
        // The virtual types made from loose meshes through the two parents get their meshes, and the
        // skinned one its skeleton, so that both draw.
        const std::wstring fixedError = AnimationTest::ErrorOf([&] {
            const auto type = Animation::GetFixedMeshObjectType(L"Art/Sample/quiver.ao", L"Art/Models/Items/Quivers/quiver_01.fmt");
            const auto* mesh = type->GetComponentType<Animation::Components::FixedMeshType>();
            ASSERT_NE(mesh, nullptr);
            EXPECT_EQ(mesh->Meshes().size(), 1u);
        });
        if (!fixedError.empty())
            failures.push_back("fixed mesh: " + Utility::ToNarrowString(fixedError));
        const std::wstring skinnedError = AnimationTest::ErrorOf([&] {
            const auto type = Animation::GetSkinnedMeshObjectType(L"Art/Sample/hero.ao", L"Art/Models/Characters/Str.sk", L"Metadata/Parent.amd",
                                                                  L"Art/Models/Characters/Str.smd");
            const auto* skin = type->GetComponentType<Animation::Components::SkinMeshType>();
            ASSERT_NE(skin, nullptr) << "the parent gives no skinned mesh";
            EXPECT_EQ(skin->meshes.size(), 1u);
            const auto* controller = type->GetComponentType<Animation::Components::ClientAnimationControllerType>();
            ASSERT_NE(controller, nullptr);
            EXPECT_TRUE(controller->GetSkeleton());
            Animation::AnimatedObject object(type);
            object.Update(0.5f);
        });
        if (!skinnedError.empty())
            failures.push_back("skinned mesh: " + Utility::ToNarrowString(skinnedError));
        std::string report;
        for (const std::string& failure : failures)
            report += failure + "\n";
        EXPECT_TRUE(failures.empty()) << report;

        // A virtual type whose mesh file is missing fails: the files are really read.
        EXPECT_NE(AnimationTest::ErrorOf([] { Animation::GetFixedMeshObjectType(L"Art/Sample/none.ao", L"Art/Sample/none.fmt"); }), L"");
        EXPECT_NE(AnimationTest::ErrorOf([] {
                      Animation::GetSkinnedMeshObjectType(L"Art/Sample/nobody.ao", L"Art/Sample/none.sk", L"Metadata/Parent.amd", L"Art/Sample/none.smd");
                  }),
                  L"");
    }

    // A sample character running raises a sound event at each footstep: those events are what stir
    // the grass a character walks through, so a look without them leaves the grass still.
    TEST(SampleContentTest, TheCharactersRunRaisesAFootstepSoundTwiceALoop)
    {
        const fs::path content = KESTRUNE_CONTENT_DIR;
        DeviceScope device;
        AnimationTest::Environment env;
        Animation::Components::InstallClientComponents(env.clientKind->GetRegistry());
        InContentFolder folder(content);
        for (const auto& entry : fs::recursive_directory_iterator(content / "Metadata" / "Characters"))
        {
            const std::string extension = entry.path().extension().string();
            if (extension == ".ao" || extension == ".aoc" || extension == ".amd")
                env.AddFile(Utility::ToWideString(fs::relative(entry.path(), content).generic_string()), ReadText(entry.path()));
        }
        struct Steps : Animation::AnimationListener
        {
            void OnAnimationEvent(const Animation::AnimationEvent& event) override { count += event.kind == 1 ? 1 : 0; }
            int count = 0;
        } steps;
        for (const wchar_t* path : {L"Metadata/Characters/Str/Str.ao", L"Metadata/Characters/Int/Int.ao"})
        {
            SCOPED_TRACE(Utility::ToNarrowString(path));
            steps.count = 0;
            const std::wstring error = AnimationTest::ErrorOf([&] {
                Animation::AnimatedObject object(Animation::GetAnimatedObjectType(path));
                auto* controller = object.GetComponent<Animation::Components::AnimationController>();
                ASSERT_NE(controller, nullptr);
                controller->AddListener(&steps);
                controller->PlayAnimationByName("run", 1.0f);
                // The run is 0.8 seconds long: one loop and a little.
                for (int i = 0; i < 9; ++i)
                    object.Update(0.1f);
                controller->RemoveListener(&steps);
            });
            EXPECT_EQ(error, L"");
            EXPECT_EQ(steps.count, 2) << "a footstep at each foot";
        }
    }
}
