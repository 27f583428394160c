// The sample content's animated-object types: the parents of virtual types and every .ao path that
// the sample tables name load, each with its files and metadata; every failure is reported at once.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <set>
#include <sstream>

#include "animation/animated_object_type.h"
#include "animation_test_support.h"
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

    TEST(SampleContentTest, EveryNamedAnimatedObjectTypeLoads)
    {
        const fs::path content = KESTRUNE_CONTENT_DIR;
        AnimationTest::Environment env;
        // The type files and metadata of the sample content, by their pack paths.
        for (const auto& entry : fs::recursive_directory_iterator(content / "Metadata"))
        {
            const std::string extension = entry.path().extension().string();
            if (extension == ".ao" || extension == ".aoc" || extension == ".amd")
                env.AddFile(Utility::ToWideString(fs::relative(entry.path(), content).generic_string()), ReadText(entry.path()));
        }
        // Every cell of the sample tables that names an .ao file (the tables are UTF-8 text).
        std::set<std::wstring> paths{L"Metadata/FmtParent.ao", L"Metadata/Parent.ao"};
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
        EXPECT_GE(paths.size(), 14u);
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
        // The virtual types made from loose meshes through the two parents.
        for (const auto& [name, load] : std::vector<std::pair<std::string, std::function<void()>>>{
                 {"fixed mesh", [] { Animation::GetFixedMeshObjectType(L"Art/Sample/rock.ao", L"Art/Sample/rock.fmt"); }},
                 {"skinned mesh",
                  [] { Animation::GetSkinnedMeshObjectType(L"Art/Sample/wolf.ao", L"Art/Sample/wolf.ast", L"Metadata/Parent.amd", L"Art/Sample/wolf.sm"); }}})
        {
            const std::wstring error = AnimationTest::ErrorOf(load);
            if (!error.empty())
                failures.push_back(name + ": " + Utility::ToNarrowString(error));
        }
        std::string report;
        for (const std::string& failure : failures)
            report += failure + "\n";
        EXPECT_TRUE(failures.empty()) << report;
    }
}
