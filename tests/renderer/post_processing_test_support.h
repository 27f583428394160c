#pragma once
// The sample content's effect files (with the fragment files) in a test pack made the current pack
// for a test, and the message boxes the test shows.

#include "file/pack_file.h"
#include "pack/pack_builder.h"
#include "platform/window/window.h"
#include "shader_test_support.h"

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace PostProcessingTest
{
    inline std::vector<std::uint8_t> ContentFile(const std::string& path)
    {
        std::ifstream in(std::string(KESTRUNE_CONTENT_DIR) + "/" + path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // withEffects false leaves the two effect files out of the pack.
    inline std::vector<Fixtures::PackEntry> ContentEntries(bool withEffects = true)
    {
        std::vector<Fixtures::PackEntry> entries = ShaderTest::SampleFragmentFiles();
        if (withEffects)
            for (const char* path : {"Shaders/PostProcessing.fx", "Shaders/GaussianBlur.fx"})
                entries.emplace_back(Utility::ToWideString(path), ContentFile(path));
        return entries;
    }

    // The pack is File::CurrentPack and every message box is kept while this lives.
    struct CurrentContent
    {
        explicit CurrentContent(bool withEffects = true) : CurrentContent(ContentEntries(withEffects)) {}
        explicit CurrentContent(std::vector<Fixtures::PackEntry> entries) : pack(std::move(entries)), reader(pack.Open())
        {
            previous = File::CurrentPack;
            File::CurrentPack = reader.get();
            Platform::SetMessageBoxLogSink([this](const std::string& title, const std::string& text) { boxes.emplace_back(title, text); });
        }
        ~CurrentContent()
        {
            Platform::SetMessageBoxLogSink(nullptr);
            File::CurrentPack = previous;
        }
        Fixtures::TestPack pack;
        std::unique_ptr<File::PackFile> reader;
        File::PackFile* previous = nullptr;
        std::vector<std::pair<std::string, std::string>> boxes;
    };
}
