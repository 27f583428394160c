// Arbitrary bytes as the content files the client reads from its pack, one reader per input. Byte 0
// picks the reader (modulo their number); the rest is the file, written into the current pack (in
// memory where the system has a memory folder) beside the sample data tables and the sample
// content's stat descriptions:
//  0  tips.txt, as the area-loading screen reads it;
//  1  Metadata/UI/named_colours.txt, building the markup tables, then a markup text naming colours;
//  2  a stat description file (which may include the sample content's own), then every line it
//     gives for a few stat values;
//  3  the skill pop-up's stat list file, then the lists of a few skill keys;
//  4  an effect's include file through the shader include handler;
//  5  an animated-object type (.ao) parsed with the register's component kinds (Hull and its
//     triangles), written back as text;
//  6  a minimap tile pack (.mtp);
//  7  the character panel's stat descriptions file, then every entry's text for a few values.
// Only each reader's documented refusal is caught; anything else is a finding.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "animation/animated_object_register.h"
#include "animation/components/hull.h"
#include "app/loading_states.h"
#include "data/sample_data.h"
#include "file/pack_file.h"
#include "pack/pack_builder.h"
#include "file/effect_include_handler.h"
#include "file/input_file_stream.h"
#include "object_model/object_type.h"
#include "game/script/zuro.h"
#include "terrain/scene/minimap_tile_pack.h"
#include "resource/exception.h"
#include "resource/manager.h"
#include "stats/skill_stat_list.h"
#include "stats/sorted_stat_lookup.h"
#include "stats/stat_descriptions.h"
#include "ui/ingame/character/character_stat_tables.h"
#include "ui/markup_format.h"
#include "utility/log.h"

namespace
{
    std::vector<std::uint8_t> ReadSource(const char* relative)
    {
        std::ifstream in(std::string(KESTRUNE_SOURCE_DIR) + "/" + relative, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::vector<Fixtures::PackEntry> PackFiles()
    {
        // The temporary pack goes where the writer's waits for the disk cost least.
        ::setenv("TMPDIR", Fixtures::MemoryTemporaryBase().c_str(), 1);
        std::vector<Fixtures::PackEntry> files;
        for (auto& [path, bytes] : Data::Testing::SampleDataFiles())
            files.emplace_back(path, std::move(bytes));
        // The sample content's stat descriptions, for an input that includes them.
        files.emplace_back(L"Metadata/stat_descriptions.txt", ReadSource("content/Metadata/stat_descriptions.txt"));
        return files;
    }

    struct Environment
    {
        Environment() : pack(PackFiles()), reader(pack.Open(true)) { File::CurrentPack = reader.get(); }
        Fixtures::TestPack pack;
        std::unique_ptr<File::PackFile> reader;
        Resource::Manager manager;
        Animation::RegisterAnimatedObjectKind animatedObjectKind;
    };

    Environment& Get()
    {
        static Environment environment;
        return environment;
    }

    void Write(const wchar_t* path, const std::uint8_t* data, std::size_t size)
    {
        Fixtures::WriteFile(*Get().reader, path, std::span<const std::uint8_t>(data, size));
    }

    void Tips(const std::uint8_t* data, std::size_t size)
    {
        Write(L"Metadata/tips.txt", data, size);
        File::InputFileStream file(L"Metadata/tips.txt", File::CurrentPack);
        const std::vector<std::wstring> tips = States::ReadTips(file);
        for (const std::wstring& tip : tips)
            if (tip.empty() || tip.size() > 255)
                std::abort();
    }

    void NamedColours(const std::uint8_t* data, std::size_t size)
    {
        Write(UI::MarkupFormat::kNamedColoursPath, data, size);
        UI::MarkupFormat::ClearTables();
        try
        {
            UI::MarkupFormat format;
            std::vector<UI::TextRun> runs;
            std::wstring plain;
            format.Parse(runs, plain, L"<red>{a}<colour:gold>{b}<bgcolour:sea>{c}<fg:sky>{d}");
        }
        catch (const Resource::Exception&)
        {
        }
        UI::MarkupFormat::ClearTables();
    }

    // Lines for a few values. A format naming an argument past the description's stats raises the
    // formatter's too-few-arguments error to the caller, as the loader leaves such formats in place.
    void Describe(const Stats::StatDescriptionSet& set)
    {
        try
        {
            Stats::SortedStatLookup values;
            values.SetStatValue(0, 12);
            values.SetStatValue(1, -7);
            values.SetStatValue(2, 2147483647);
            std::vector<std::wstring> lines;
            set.AppendText(values, lines);
            std::vector<Stats::TextPair> pairs;
            set.DescribeByIdentifiers({L"maximum_life", L"fire_resistance", L"maximum_mana"}, values, pairs);
        }
        catch (const boost::io::too_few_args&)
        {
        }
    }

    void StatDescriptions(Environment& e, const std::uint8_t* data, std::size_t size)
    {
        Write(L"Metadata/fuzz_descriptions.txt", data, size);
        try
        {
            Stats::StatDescriptionSet set(L"Metadata/fuzz_descriptions.txt", e.manager);
            Describe(set);
        }
        catch (const Resource::Exception&)
        {
        }
    }

    void SkillStatList(Environment& e, const std::uint8_t* data, std::size_t size)
    {
        Write(Stats::SkillStatList::kPath, data, size);
        try
        {
            Stats::SkillStatList list(Stats::SkillStatList::kPath, e.manager);
            for (const wchar_t* key : {L"", L"fireball", L"default", L"cleave"})
            {
                (void)list.GetDescriptionPath(key);
                (void)list.GetIdentifiers(key);
            }
        }
        catch (const Resource::Exception&)
        {
        }
    }

    // Every entry read before the end or the file's error renders its row for values up to the ends
    // of 32 bits, as the panel's tables do when the server sends them.
    void CharacterStats(const std::uint8_t* data, std::size_t size)
    {
        Write(UI::Controls::InGame::kCharacterStatDescriptionsPath, data, size);
        Stats::SortedStatLookup values;
        values.SetStatValue(1, 2147483647);
        values.SetStatValue(2, -2147483647 - 1);
        values.SetStatValue(3, 5);
        std::size_t entries = 0;
        try
        {
            UI::Controls::InGame::ReadCharacterStatDescriptions(
                UI::Controls::InGame::kCharacterStatDescriptionsPath,
                [&](const std::wstring& context, const std::wstring& group, const std::wstring&, std::shared_ptr<const Stats::PlainStatDescription> description) {
                    if (context.empty() || description == nullptr)
                        std::abort();
                    (void)group;
                    ++entries;
                    try
                    {
                        (void)description->Render(values);
                    }
                    catch (const boost::io::too_few_args&)
                    {
                    }
                });
        }
        catch (const Resource::Exception&)
        {
        }
        // Each entry takes at least the keyword's bytes: a count beyond that was made up.
        if (entries > size / 11 + 1)
            std::abort();
    }

    void EffectInclude(const std::uint8_t* data, std::size_t size)
    {
        Write(L"Shaders/Fuzz.ffx", data, size);
        File::EffectIncludeHandler handler;
        const void* bytes = nullptr;
        std::uint32_t count = 0;
        if (handler.Open(File::EffectIncludeHandler::IncludeType::Local, "Shaders/Fuzz.ffx", nullptr, &bytes, &count) !=
            File::EffectIncludeHandler::Ok)
            std::abort();
        // What is handed out lies within the file, after at most a byte-order mark.
        if (count > size || (count + 3 < size) || (count != 0 && bytes == nullptr))
            std::abort();
        volatile std::uint8_t sum = 0;
        for (std::uint32_t i = 0; i < count; ++i)
            sum = std::uint8_t(sum + static_cast<const std::uint8_t*>(bytes)[i]);
        if (handler.Close(bytes) != File::EffectIncludeHandler::Ok || handler.OpenCount() != 0)
            std::abort();
    }

    void AnimatedObject(Environment& e, const std::uint8_t* data, std::size_t size)
    {
        // The .ao file as the object-type parser reads it: UTF-16LE text, a leading byte-order mark
        // skipped.
        std::wstring text;
        for (std::size_t i = 0; i + 1 < size; i += 2)
            text.push_back(wchar_t(data[i] | (data[i + 1] << 8)));
        if (!text.empty() && text.front() == L'\xFEFF')
            text.erase(0, 1);
        std::wistringstream stream(text);
        Game::ObjectTypeKinds kinds;
        kinds.firstKind = L"ao";
        kinds.firstRegistry = &e.animatedObjectKind.GetRegistry();
        Game::ObjectType type(L"Art/Fuzz.ao");
        try
        {
            type.ParseFile(stream, L"Art/Fuzz.ao", L"ao", e.animatedObjectKind.GetRegistry(), kinds);
            const int hull = type.FindComponent("Hull");
            if (hull >= 0)
            {
                std::wostringstream out;
                static_cast<Animation::Components::HullType&>(type.GetComponentType(std::size_t(hull))).WriteAsText(out);
            }
        }
        catch (const Resource::Exception&)
        {
        }
        catch (const Game::ZUROParseError&)
        {
        }
        catch (const std::runtime_error& error)
        {
            if (std::strcmp(error.what(), "Too many components in object") != 0)
                throw;
        }
        Game::TemporaryStrings().clear();
    }

    void MinimapTiles(const std::uint8_t* data, std::size_t size)
    {
        try
        {
            (void)Client::ReadMinimapTilePack(L"Minimap/Fuzz.mtp", std::span<const std::uint8_t>(data, size), {});
        }
        catch (const Resource::Exception&)
        {
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Environment& environment = Get();
    Utility::CurrentLog = nullptr;
    if (size == 0)
        return 0;
    const std::uint8_t* file = data + 1;
    const std::size_t length = size - 1;
    switch (data[0] % 8)
    {
    case 0: Tips(file, length); break;
    case 1: NamedColours(file, length); break;
    case 2: StatDescriptions(environment, file, length); break;
    case 3: SkillStatList(environment, file, length); break;
    case 4: EffectInclude(file, length); break;
    case 5: AnimatedObject(environment, file, length); break;
    case 6: MinimapTiles(file, length); break;
    default: CharacterStats(file, length); break;
    }
    Resource::Manager::NextGeneration();
    Resource::Manager::CollectGarbage(0);
    return 0;
}
