#pragma once
// Helpers of the shader pipeline tests: packs of fragment files, the sample content's fragment
// files, a fake compiler, and a log that keeps the calling thread's lines.

#include "pack/pack_builder.h"
#include "renderer/shader_library.h"
#include "utility/log.h"
#include "utility/string_conversion.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace ShaderTest
{
    // A pack holding the files, each as UTF-16 text with its byte-order mark.
    inline std::unique_ptr<Fixtures::TestPack> MakePack(const std::vector<std::pair<std::wstring, std::wstring>>& files)
    {
        std::vector<Fixtures::PackEntry> entries;
        for (const auto& [path, text] : files)
            entries.emplace_back(path, Fixtures::Utf16Text(text));
        return std::make_unique<Fixtures::TestPack>(entries);
    }

    // The 18 fragment files of the sample content, as stored.
    inline std::vector<Fixtures::PackEntry> SampleFragmentFiles()
    {
        std::vector<Fixtures::PackEntry> entries;
        for (const std::wstring& path : Renderer::ShaderLibrary::FragmentFilePaths())
        {
            std::ifstream in(std::string(KESTRUNE_CONTENT_DIR) + "/" + Utility::ToNarrowString(path), std::ios::binary);
            std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            entries.emplace_back(path, std::move(bytes));
        }
        return entries;
    }

    // Code is "CODE:" + the profile + ":" + the linked text; its table holds nothing but its stage.
    // A source containing "WARN" compiles with a warning; one containing "FAIL" fails. Thread-safe
    // counters of what it was asked.
    class FakeCompiler final : public Renderer::ShaderCompilerBackend
    {
    public:
        struct Counters
        {
            std::atomic<int> compiles{0};
            std::atomic<int> tables{0};
            std::mutex mutex;
            std::vector<std::string> entryNames;  // of every compile, in order
            // Components of the one varying pixel shaders read; vertex shaders write four.
            std::atomic<std::uint32_t> pixelVaryingSize{4};
        };
        explicit FakeCompiler(std::shared_ptr<Counters> counters = std::make_shared<Counters>()) : m_counters(std::move(counters)) {}

        Platform::HResult Compile(const std::string& source, const std::string& entryName, const Renderer::ShaderMacros&, const std::string& profile,
                                  std::vector<std::uint8_t>& code, std::string& messages) override
        {
            ++m_counters->compiles;
            {
                std::lock_guard lock(m_counters->mutex);
                m_counters->entryNames.push_back(entryName);
            }
            if (source.find("FAIL") != std::string::npos)
            {
                messages = "error X1000: FAIL found";
                return Platform::kFail;
            }
            const std::string text = "CODE:" + profile + ":" + source;
            code.assign(text.begin(), text.end());
            if (source.find("WARN") != std::string::npos)
                messages = "warning X3206: implicit truncation";
            return Platform::kOk;
        }

        bool BuildTable(std::span<const std::uint8_t> code, Renderer::ShaderTable& out) override
        {
            ++m_counters->tables;
            const std::string text(code.begin(), code.end());
            if (text.rfind("CODE:", 0) != 0)
                return false;
            out = {};
            out.code.stage = text.compare(5, 2, "ps") == 0 ? Platform::ShaderStage::Pixel : Platform::ShaderStage::Vertex;
            out.code.glsl = text;
            const bool pixel = out.code.stage == Platform::ShaderStage::Pixel;
            out.code.varyings = {{"kestrune_v8", 8, pixel ? m_counters->pixelVaryingSize.load() : 4u}};
            return true;
        }

    private:
        std::shared_ptr<Counters> m_counters;
    };

    // A library's options reading the pack and compiling with a fake compiler.
    inline Renderer::ShaderLibrary::Options WithPack(File::PackFile* pack)
    {
        Renderer::ShaderLibrary::Options options;
        options.pack = pack;
        options.compiler = std::make_unique<FakeCompiler>();
        return options;
    }
}
