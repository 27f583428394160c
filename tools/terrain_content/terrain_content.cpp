// Writes the sample terrain set into a content folder (the project's content/ by default), so
// that the files there stay what the tests load: kestrune_terrain_content [folder]
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "utility/string_conversion.h"
#include "terrain/sample_terrain.h"

int main(int argc, char** argv)
{
    const std::filesystem::path folder = argc > 1 ? argv[1] : "content";
    for (const Fixtures::PackEntry& file : Fixtures::SampleTerrainFiles())
    {
        const std::filesystem::path path = folder / Utility::ToNarrowString(file.path);
        std::error_code error;
        std::filesystem::create_directories(path.parent_path(), error);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.bytes.data()), static_cast<std::streamsize>(file.bytes.size()));
        out.close();
        if (error || !out)
        {
            std::fprintf(stderr, "Could not write %s\n", path.string().c_str());
            return 1;
        }
    }
    return 0;
}
