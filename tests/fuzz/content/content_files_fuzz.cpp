// Arbitrary bytes as the content files the client reads from its pack, one reader per input. Byte 0
// picks the reader (modulo their number); the rest is the file, written where the client looks for
// it when the pack lacks it (a scratch folder that is the working directory):
//  0  tips.txt, as the area-loading screen reads it;
//  1  Metadata/UI/named_colours.txt, building the markup tables, then a markup text naming colours;
//  2  a stat description file (which may include the sample content's own), then every line it
//     gives for a few stat values;
//  3  the skill pop-up's stat list file, then the lists of a few skill keys;
//  4  an effect's include file through the shader include handler;
//  5  an animated-object type (.ao) parsed with the register's component kinds (Hull and its
//     triangles), written back as text;
//  6  a minimap tile pack (.mtp).
// Only each reader's documented refusal is caught; anything else is a finding.

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "animation/animated_object_register.h"
#include "animation/hull.h"
#include "app/loading_states.h"
#include "data/sample_data.h"
#include "file/effect_include_handler.h"
#include "file/input_file_stream.h"
#include "game/object_type.h"
#include "game/script/zuro.h"
#include "renderer/minimap_tile.h"
#include "resource/exception.h"
#include "resource/manager.h"
#include "stats/skill_stat_list.h"
#include "stats/sorted_stat_lookup.h"
#include "stats/stat_descriptions.h"
#include "ui/markup_format.h"
#include "utility/log.h"

namespace
{
    std::vector<char> ReadSource(const char* relative)
    {
        std::ifstream in(std::string(KESTRUNE_SOURCE_DIR) + "/" + relative, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    void Write(const std::string& path, const void* data, std::size_t size)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr || (size != 0 && std::fwrite(data, 1, size, file) != size) || std::fclose(file) != 0)
        {
            std::perror(path.c_str());
            std::abort();
        }
    }

    struct Environment
    {
        Environment()
        {
            char name[] = "/tmp/kestrune-content-fuzz-XXXXXX";
            if (::mkdtemp(name) == nullptr || ::chdir(name) != 0)
            {
                std::perror("scratch folder");
                std::abort();
            }
            folder = name;
            // The sample content's stat descriptions, for an input that includes them.
            const std::vector<char> sample = ReadSource("content/Metadata/stat_descriptions.txt");
            Write("Metadata/stat_descriptions.txt", sample.data(), sample.size());
            // The game-data tables (the stat ids) come from the pack; the files from the disk.
            data = std::make_unique<Data::Testing::DataPack>();
        }
        ~Environment()
        {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
        std::string folder;
        std::unique_ptr<Data::Testing::DataPack> data;
        Resource::Manager manager;
        Animation::RegisterAnimatedObjectKind animatedObjectKind;
    };

    void Tips(const std::uint8_t* data, std::size_t size)
    {
        Write("Metadata/tips.txt", data, size);
        File::InputFileStream file(L"Metadata/tips.txt", File::CurrentPack);
        const std::vector<std::wstring> tips = States::ReadTips(file);
        for (const std::wstring& tip : tips)
            if (tip.empty() || tip.size() > 255)
                std::abort();
    }

    void NamedColours(const std::uint8_t* data, std::size_t size)
    {
        Write("Metadata/UI/named_colours.txt", data, size);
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

    void Describe(const Stats::StatDescriptionSet& set)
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

    void StatDescriptions(Environment& e, const std::uint8_t* data, std::size_t size)
    {
        Write("Metadata/fuzz_descriptions.txt", data, size);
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
        Write("Metadata/skillpopup_stat_filters.txt", data, size);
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

    void EffectInclude(const std::uint8_t* data, std::size_t size)
    {
        Write("Shaders/Fuzz.ffx", data, size);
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
        // The .ao file as the object-type parser reads it: UTF-16LE text.
        std::wstring text;
        for (std::size_t i = 0; i + 1 < size; i += 2)
            text.push_back(wchar_t(data[i] | (data[i + 1] << 8)));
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
            const Renderer::MinimapTilePack pack = Renderer::ReadMinimapTilePack(
                L"Minimap/Fuzz.mtp", std::span<const std::uint8_t>(data, size),
                [](const std::wstring&) { return Resource::Handle<Resource::TextureResource>(); });
            for (const Renderer::MinimapTileRecord& record : pack.records)
                (void)Renderer::MinimapTileRecord::CopyMoved(record, 1, -1);
        }
        catch (const Resource::Exception&)
        {
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Environment environment;
    Utility::CurrentLog = nullptr;
    if (size == 0)
        return 0;
    const std::uint8_t* file = data + 1;
    const std::size_t length = size - 1;
    switch (data[0] % 7)
    {
    case 0: Tips(file, length); break;
    case 1: NamedColours(file, length); break;
    case 2: StatDescriptions(environment, file, length); break;
    case 3: SkillStatList(environment, file, length); break;
    case 4: EffectInclude(file, length); break;
    case 5: AnimatedObject(environment, file, length); break;
    default: MinimapTiles(file, length); break;
    }
    Resource::Manager::NextGeneration();
    Resource::Manager::CollectGarbage(0);
    return 0;
}
