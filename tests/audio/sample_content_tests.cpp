#include "app/preload_lists.h"
#include "audio/sound_buffer.h"
#include "audio/sound_group.h"
#include "audio_test_support.h"
#include "game/character_class_keys.h"
#include "utility/string_conversion.h"
#include "file/pack_file.h"

#include <fnmatch.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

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

    namespace fs = std::filesystem;

    // Every "Audio/..." literal of the client's sources, with a file that names it.
    std::map<std::wstring, std::string> SoundsNamedInSources()
    {
        const std::string start = "\"Audio/";
        std::map<std::wstring, std::string> named;
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(KESTRUNE_SOURCE_DIR) / "src"))
        {
            const fs::path& path = entry.path();
            if (!entry.is_regular_file() || (path.extension() != ".cpp" && path.extension() != ".h"))
                continue;
            std::ifstream in(path);
            std::stringstream text;
            text << in.rdbuf();
            const std::string source = text.str();
            for (std::size_t at = source.find(start); at != std::string::npos; at = source.find(start, at + 1))
            {
                const std::size_t from = at + 1, end = source.find_first_of("\"\n", from);
                if (end != std::string::npos && source[end] == '"')
                    named.emplace(Utility::ToWideString(source.substr(from, end - from)), fs::relative(path, KESTRUNE_SOURCE_DIR).generic_string());
            }
        }
        return named;
    }

    // Whether a file of the content matches the pattern (its last component may hold "*").
    bool ContentMatches(const std::wstring& pattern)
    {
        const fs::path path = fs::path(kContent) / pattern;
        std::error_code error;
        if (!fs::is_directory(path.parent_path(), error))
            return false;
        const std::string name = path.filename().string();
        for (const auto& entry : fs::directory_iterator(path.parent_path()))
            if (entry.is_regular_file() && ::fnmatch(name.c_str(), entry.path().filename().string().c_str(), 0) == 0)
                return true;
        return false;
    }

    // Every sound the client names, whole, as a sound group's template, or as a folder or stem it
    // completes, is in the sample: a sound the sample lacks is silence where the client means a
    // sound, which no suite hears.
    TEST(SampleSoundNames, EverySoundTheClientNamesIsInTheSample)
    {
        // Names the client completes, by the literal: the names it makes of it. A folder whose
        // sounds are preloaded whole ends in "/*.ogg"; an empty list marks names made from table
        // data, which the table scan above checks.
        std::map<std::wstring, std::vector<std::wstring>> built;
        for (const wchar_t* key : Game::CharacterClassKeys)
        {
            built[L"Audio/Sound Effects/CharacterSounds/Vocal/"].push_back(std::wstring(key) + L"/*.ogg");
        }
        built[L"Audio/Sound Effects/CharacterSounds/Vocal/Dex"] = {L"/*.ogg"};
        for (const wchar_t* folder : {L"Str", L"Dex", L"Int", L"StrDex", L"StrInt", L"DexInt"})
            built[L"Audio/Dialogue/Character/"].push_back(std::wstring(folder) + L"/Intro/Intro.ogg");
        built[L"Audio/Sound Effects/UI/PVP/"] = {L"Start_Round.ogg", L"End_Draw.ogg", L"End_Win.ogg", L"End_Lose.ogg", L"Match_Win.ogg", L"Match_Lose.ogg"};
        for (int count = 1; count <= 5; ++count)
            built[L"Audio/Sound Effects/UI/PVP/"].push_back(L"Countdown_0" + std::to_wstring(count) + L".ogg");
        built[L"Audio/Sound Effects/WeaponImpacts/Critical/"] = {};
        // Sounds of what the sample never does: the client's skill classes for skills the sample
        // has no ActiveSkills row of, damage of elements no sample skill or monster deals, and gore.
        const std::map<std::wstring, const char*> unused = {
            {L"Audio/Sound Effects/Skills/", "a skill class of a skill the sample has no row of"},
            {L"Audio/Sound Effects/WeaponImpacts/ExtraGoreMicro/", "a hit's gore, only for an attacker with the gore stat, which no sample attacker has"},
            {L"Audio/Sound Effects/Elemental/Cold", "no sample skill or monster deals cold damage"},
            {L"Audio/Sound Effects/Elemental/Lightning", "no sample skill or monster deals lightning damage"},
            {L"Audio/Sound Effects/Elemental/Chaos", "no sample skill or monster deals chaos damage"},
        };

        const std::map<std::wstring, std::string> named = SoundsNamedInSources();
        ASSERT_GT(named.size(), 30u) << "the sources were not found";
        std::vector<std::wstring> missing;
        const auto check = [&](const std::wstring& name, const std::string& where) {
            bool found = false;
            if (name.ends_with(L"SG"))
            {
                // A group: any file of any member the template expands to.
                Audio::SoundGroupDefinition::GroupName group = Audio::SoundGroupDefinition::SplitName(name);
                if (const std::size_t percent = group.templateText.rfind(L'%'); percent != std::wstring::npos)
                    group.templateText.resize(percent);
                std::vector<std::int32_t> variables;
                for (const auto& [pattern, key] : Audio::SoundGroupDefinition::Expand(group.templateText, variables))
                    found = found || ContentMatches(pattern);
            }
            else
                found = ContentMatches(name);
            if (!found)
                missing.push_back(name + L" (" + Utility::ToWideString(where) + L")");
        };
        for (const auto& [name, where] : named)
        {
            if (std::any_of(unused.begin(), unused.end(), [&](const auto& entry) { return name.starts_with(entry.first); }))
                continue;
            const auto stem = built.find(name);
            if (stem == built.end())
                check(name, where);
            else
                for (const std::wstring& suffix : stem->second)
                    check(name + suffix, where);
        }
        std::wstring list;
        for (const std::wstring& name : missing)
            list += L"\n  " + name;
        EXPECT_TRUE(missing.empty()) << missing.size() << " sounds named by the client are not in the sample:" << Utility::ToNarrowString(list);
    }
}
