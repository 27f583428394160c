#include "app/preload_lists.h"
#include "audio/sound_buffer.h"
#include "audio/sound_group.h"
#include "audio_test_support.h"
#include "utility/string_conversion.h"
#include "file/pack_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <string>

namespace
{
    const std::string kContent = KESTRUNE_CONTENT_DIR;

    // The sample content read from its source folder, as the client would find it in the pack.
    class SampleSounds : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            SKIP_WITHOUT_LOOPBACK();
            previous_ = File::CurrentPack;
            File::CurrentPack = nullptr;
            audio_ = std::make_unique<Fixtures::LoopbackAudio>();
        }
        void TearDown() override
        {
            audio_.reset();
            File::CurrentPack = previous_;
        }
        static std::wstring OnDisk(const wchar_t* path) { return std::filesystem::path(kContent).wstring() + L"/" + path; }

        File::PackFile* previous_ = nullptr;
        std::unique_ptr<Fixtures::LoopbackAudio> audio_;
    };

    TEST_F(SampleSounds, EveryPreloadedSoundAndGroupLoads)
    {
        Resource::Manager manager;
        for (const wchar_t* path : Client::PreloadSoundPaths())
        {
            Resource::Handle<Audio::SoundBuffer> buffer;
            Audio::GetSoundBuffer(buffer, OnDisk(path), manager);
            EXPECT_NE(buffer->BufferName(), 0u) << Utility::ToNarrowString(path);
        }
        for (const wchar_t* path : Client::PreloadSoundGroupPaths())
        {
            Resource::Handle<Audio::SoundGroup> group;
            Audio::GetSoundGroup(group, OnDisk(path), manager);
            EXPECT_FALSE(group->Definition().Sounds().empty()) << Utility::ToNarrowString(path);
        }
    }

    // Every sound a sample table names (voice lines, NPC speech, music, effects; a cell may list
    // several, split by "|") is a sound the client can play.
    TEST_F(SampleSounds, EverySoundTheTablesNameLoads)
    {
        Resource::Manager manager;
        int named = 0;
        for (const auto& entry : std::filesystem::directory_iterator(kContent + "/tables"))
        {
            if (entry.path().extension() != ".tsv")
                continue;
            const std::string table = entry.path().stem().string();
            std::ifstream in(entry.path());
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // Cells are separated by tabs and line ends, the sounds of one cell by "|".
            std::size_t start = 0;
            while (start < text.size())
            {
                const std::size_t end = std::min(text.find_first_of("\t\r\n|", start), text.size());
                const std::string cell = text.substr(start, end - start);
                start = end + 1;
                if (!cell.starts_with("Audio/") || !cell.ends_with(".ogg"))
                    continue;
                ++named;
                const std::wstring path = Utility::ToWideString(cell);
                Resource::Handle<Audio::SoundBuffer> buffer;
                EXPECT_NO_THROW(Audio::GetSoundBuffer(buffer, OnDisk(path.c_str()), manager)) << table << ": " << cell;
                EXPECT_TRUE(buffer && buffer->BufferName() != 0u) << table << ": " << cell;
            }
        }
        EXPECT_GE(named, 12);
    }
}
