// Arbitrary bytes as HashCache.dat: loaded, looked up and saved. What loads must save and load back
// to the same entries; a damaged file loads as an empty cache.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "patching/file_hash_cache.h"

namespace
{
    const std::string& Folder()
    {
        // Made once per process and reused for every input, so processes fuzzing in parallel do
        // not overwrite each other's cache file. The pattern must be a writable array, because
        // mkdtemp fills in the X's in place.
        static const std::string folder = [] {
            char pattern[] = "/tmp/kestrune-hash-cache-fuzz-XXXXXX";
            const char* made = ::mkdtemp(pattern);
            if (!made)
                std::abort();
            std::ofstream(std::string(made) + "/a.dll") << "library";
            return std::string(made) + "/";
        }();
        return folder;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string cache = Folder() + "HashCache.dat";
    {
        // The inner block closes the stream, so the bytes are on file before the cache loads them.
        std::ofstream out(cache, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const std::wstring base(Folder().begin(), Folder().end());
    const std::wstring file(cache.begin(), cache.end());
    std::map<std::wstring, Patching::FileHashRecord> saved;
    {
        Patching::FileHashCache loaded(base, file);
        std::uint32_t bytes = 0;
        std::array<std::uint8_t, 32> digest{};
        // An even first byte also looks up the real file, so an entry can come from disk and not
        // only from the input.
        if (size > 0 && data[0] % 2 == 0)
            loaded.GetFileHash(L"a.dll", bytes, digest);
        loaded.GetFileHash(L"missing.dll", bytes, digest);
        loaded.Save();
        saved = loaded.Entries();
    }
    Patching::FileHashCache again(base, file);
    // Names are unique, so equal sizes plus a match for each reloaded entry prove both maps equal.
    // With nothing saved the size is not compared, but any reloaded entry still aborts below,
    // since find fails.
    if (!saved.empty() && again.Entries().size() != saved.size())
        std::abort();
    for (const auto& [name, record] : again.Entries())
    {
        const auto found = saved.find(name);
        if (found == saved.end() || found->second.time != record.time || found->second.size != record.size ||
            found->second.digest != record.digest)
            std::abort();
    }
    return 0;
}
