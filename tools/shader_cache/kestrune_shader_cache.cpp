// kestrune_shader_cache CACHE_FOLDER OUTPUT: packs the shaders a client compiled into its cache
// folder ("ShaderCache" in its working folder) into a ShaderCache.dat for the content pack. Entries
// that are not shaders of the cache are named on standard error and left out. The output is
// written beside itself and renamed into place, so a failed run never leaves half a file.

#include "renderer/shader_cache.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: kestrune_shader_cache CACHE_FOLDER OUTPUT\n");
        return 2;
    }
    std::error_code error;
    if (!std::filesystem::is_directory(argv[1], error))
    {
        std::fprintf(stderr, "kestrune_shader_cache: %s is not a folder\n", argv[1]);
        return 1;
    }
    std::vector<std::string> skipped;
    const std::vector<std::uint8_t> bytes = Renderer::PackShaderCacheFolder(argv[1], skipped);
    for (const std::string& line : skipped)
        std::fprintf(stderr, "kestrune_shader_cache: skipped %s\n", line.c_str());
    const std::string output = argv[2];
    const std::string temporary = output + ".partial";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        out.close();
        if (!out)
        {
            std::filesystem::remove(temporary, error);
            std::fprintf(stderr, "kestrune_shader_cache: cannot write %s\n", temporary.c_str());
            return 1;
        }
    }
    std::filesystem::rename(temporary, output, error);
    if (error)
    {
        // The rename's reason is kept before the clean-up reuses the error code.
        const std::string reason = error.message();
        std::filesystem::remove(temporary, error);
        std::fprintf(stderr, "kestrune_shader_cache: cannot write %s: %s\n", output.c_str(), reason.c_str());
        return 1;
    }
    std::printf("%s: %u shaders\n", output.c_str(), unsigned(Renderer::PackedShaderCache::FromBytes(bytes).RecordCount()));
    return 0;
}
