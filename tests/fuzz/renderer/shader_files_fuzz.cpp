// The fragment-file parser (with the linker over what it parsed) and the packed shader cache
// reader on arbitrary bytes. Each refuses bad input only with its documented failures: the parser
// with FragmentFileParseError (or std::out_of_range for a "ground_materials" block without its
// words), the linker with ShaderCompileError, the cache with "Bad header version for ShaderCache";
// a cache lookup never returns bytes outside its buffer. The first byte picks the reader; the
// parser reads the rest as one character per byte.

#include "renderer/shader_cache.h"
#include "renderer/shader_library.h"

#include <cstdint>
#include <cstring>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>

namespace
{
    void ParseAndLink(std::span<const std::uint8_t> bytes)
    {
        Renderer::ShaderLibrary library;
        // One character per byte, so that the dictionary's words are words of the text; the file
        // layer's UTF-16 decoding is fuzzed with the pack.
        std::wistringstream stream(std::wstring(bytes.begin(), bytes.end()));
        try
        {
            library.ParseFragmentStream(L"fuzz.ffx", stream, bytes);
        }
        catch (const Renderer::FragmentFileParseError&)
        {
        }
        catch (const std::out_of_range&)
        {
        }
        // Every fragment alone, then all of them in one list.
        std::vector<std::string> all;
        for (const auto& [name, fragment] : library.Fragments())
        {
            all.push_back(name);
            try
            {
                library.LinkFragments({name}, "Entry");
            }
            catch (const Renderer::ShaderCompileError&)
            {
            }
        }
        try
        {
            library.LinkFragments(all, "Entry");
            library.ComputeShaderKey(all, {{"M", "1"}}, "ps_3_0");
        }
        catch (const Renderer::ShaderCompileError&)
        {
        }
    }

    void ReadPackedCache(std::span<const std::uint8_t> bytes)
    {
        Renderer::PackedShaderCache cache;
        try
        {
            cache = Renderer::PackedShaderCache::FromBytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        }
        catch (const std::runtime_error& e)
        {
            if (std::strcmp(e.what(), "Bad header version for ShaderCache") != 0)
                throw;
            return;
        }
        // Every key the file names, and one it does not.
        for (std::uint32_t i = 0; i <= cache.RecordCount(); ++i)
        {
            Renderer::ShaderKeyBytes key{};
            const std::size_t at = 8 + std::size_t(i) * Renderer::kShaderCacheRecordSize;
            if (i < cache.RecordCount())
                std::memcpy(key.data(), bytes.data() + at, key.size());
            const auto found = cache.Find(key);
            if (found.size() > Renderer::PackedShaderCache::kOutputBufferSize)
                __builtin_trap();
            volatile std::uint8_t sink = 0;
            for (const std::uint8_t b : found)
                sink = sink ^ b;
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    if (data[0] % 2 == 0)
        ParseAndLink(bytes);
    else
        ReadPackedCache(bytes);
    return 0;
}
