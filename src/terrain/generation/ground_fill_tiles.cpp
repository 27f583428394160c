/*
 * Loads two kinds of text table and answers lookups from them: weighted lists of fill tiles and
 * rooms, and the edge type that results where two others meet. The fill constructor checks the
 * version, then hands the stream to ReadCounted for version 1 or to ReadFree otherwise; both ask
 * ListsFor for a pair of lists and send each row through AddRow. A ground type without a list
 * falls back to the default one, while an edge type without a list yields an empty entry. The
 * tables are filled in the constructors, and the const lookups only read them.
 */
#include "terrain/generation/ground_fill_tiles.h"

#include "file/load_or_replacement.h"
#include "utility/geometry.h"
#include "utility/stream_readers.h"
#include "utility/text.h"
#include "file/input_file_stream.h"
#include "file/pack_file.h"
#include "resource/exception.h"
#include "tile_map/terrain_generation_error.h"
#include "terrain/generation/text_reader.h"

namespace Terrain::Generation
{
    namespace
    {
        using Traits = std::wistream::traits_type;

        std::wstring Label(const wchar_t* name, std::uint32_t i)
        {
            return std::wstring(name) + L" " + std::to_wstring(i);
        }
        // Row labels carry both indices, so a failure in list 2, row 5 names tile_weight 2 5.
        std::wstring Label(const wchar_t* name, std::uint32_t i, std::uint32_t j)
        {
            return Label(name, i) + L" " + std::to_wstring(j);
        }

        std::wstring QuotedOrThrow(TextReader& in, const std::wstring& label)
        {
            std::wstring value;
            if (!Utility::ReadQuotedString(in.stream, value))
                in.Fail(L"Could not read string " + label);
            return value;
        }

        std::uint32_t UnsignedOrThrow(TextReader& in, const std::wstring& label)
        {
            const std::wstring message = L"Could not read " + label;
            return in.Unsigned(message.c_str());
        }

        bool IsTile(const std::wstring& fileName)
        {
            return Utility::EndsWith(fileName, L".tdt");
        }
    }

    GroundFillTiles::GroundFillTiles(std::wstring path, ::Resource::Manager& owner) : Resource(std::move(path), owner)
    {
        const std::wstring& file = Path();
        if (file.empty())
            throw ::Resource::Exception() << L"No .gft file specified";
        File::InputFileStream stream(file, File::CurrentPack);
        TextReader in(stream, file);
        std::wstring word;
        if (!(stream >> word))
            in.Fail(L"Could not read version_string");
        if (word != L"version")
            in.Fail(L"Expected: 'version'");
        const std::uint32_t version = UnsignedOrThrow(in, L"version_number");
        // Versions 0 to 2 pass this check; 0 is read in the same free form as 2.
        if (version > 2)
            throw ::Resource::Exception(file) << L"Wrong version detected. Expected: " << 2 << L", actual: " << version;
        if (version == 1)
            ReadCounted(in);
        else
            ReadFree(in);
    }

    void GroundFillTiles::AddRow(FillList& all, FillList& tiles, FillEntry entry)
    {
        // The copy for the tile list must come first, since the move below gives the entry away. A
        // room reaches only the full list.
        if (IsTile(entry.fileName))
            tiles.Add(entry);
        all.Add(std::move(entry));
    }

    // Finds or creates both lists of a name. For the default lists key is left empty and isEdge
    // false, which is how ReadFree tells them from lists it may erase. A name that occurs twice
    // gets the same lists again, so its rows add up. The returned pointers stay valid while other
    // names are added, because unordered_map does not move its elements.
    std::pair<FillList*, FillList*> GroundFillTiles::ListsFor(const std::wstring& name, std::uint32_t chirality, std::wstring& key, bool& isEdge)
    {
        isEdge = false;
        if (name == L"default")
            return {&defaultFillList, &defaultTileList};
        if (Utility::EndsWith(name, L".et"))
        {
            isEdge = true;
            EdgeTypeHandle edge = GetEdgeType(name);
            // The key is built before edge is moved away. Each mention of an edge type adds a
            // fillEdges pair, even a repeated one or one whose lists ReadFree later erases.
            key = EdgeKey(edge, chirality);
            fillEdges.emplace_back(std::move(edge), chirality);
            return {&edgeFillLists[key], &edgeTileLists[key]};
        }
        key = name;
        return {&groundFillLists[key], &groundTileLists[key]};
    }

    void GroundFillTiles::ReadCounted(TextReader& in)
    {
        const std::uint32_t lists = UnsignedOrThrow(in, L"num_weighted_lists");
        for (std::uint32_t i = 0; i < lists; ++i)
        {
            const std::wstring name = QuotedOrThrow(in, Label(L"ground_type", i));
            // Only edge type names are followed by a chirality; reading one after a ground type
            // would swallow the row count.
            const std::uint32_t chirality = Utility::EndsWith(name, L".et") ? UnsignedOrThrow(in, L"chirality") : 0;
            std::wstring key;
            bool isEdge = false;
            const auto [all, tiles] = ListsFor(name, chirality, key, isEdge);
            const std::uint32_t rows = UnsignedOrThrow(in, Label(L"num_tiles", i));
            for (std::uint32_t j = 0; j < rows; ++j)
            {
                FillEntry entry;
                entry.weight = static_cast<std::int32_t>(UnsignedOrThrow(in, Label(L"tile_weight", i, j)));
                entry.fileName = QuotedOrThrow(in, Label(L"tile_filename", i, j));
                entry.orientation = 8;
                AddRow(*all, *tiles, std::move(entry));
            }
        }
        // A default list made up of rooms alone fails here too, since the check is on the tile
        // list.
        if (defaultTileList.entries.empty())
            in.Fail(L"Did not load any default fill tiles!");
    }

    void GroundFillTiles::ReadFree(TextReader& in)
    {
        std::wistream& stream = in.stream;
        for (;;)
        {
            std::wstring name;
            if (!Utility::ReadQuotedString(stream, name))
                return;
            const std::uint32_t chirality = Utility::EndsWith(name, L".et") ? UnsignedOrThrow(in, L"chirality") : 0;
            std::wstring key;
            bool isEdge = false;
            const auto [all, tiles] = ListsFor(name, chirality, key, isEdge);

            stream >> std::ws;
            // A row starts with a bare weight and a list with a quoted name, so a quote here means
            // that the next list begins.
            while (!Traits::eq_int_type(stream.peek(), Traits::eof()) && stream.peek() != L'"')
            {
                FillEntry entry;
                entry.weight = static_cast<std::int32_t>(UnsignedOrThrow(in, L"weight"));
                entry.fileName = QuotedOrThrow(in, L"tile");
                entry.orientation = 8;
                // An orientation word counts only on the row's own line.
                for (auto c = stream.peek(); c != Traits::eof() && c > 0 && c <= 32 && c != L'\n' && c != L'\r'; c = stream.peek())
                    stream.get();
                // The loop above stops at a line break, which is not above 32. After 10 "a.tdt" 3
                // the word 3 is parsed as the orientation; with a line break after the name, a 5
                // on the next line remains the next row's weight and the orientation stays 8.
                const auto next = stream.peek();
                if (!Traits::eq_int_type(next, Traits::eof()) && next > 32 && stream.good())
                {
                    std::wstring word;
                    if (!(stream >> word))
                        in.Fail(L"Could not read o");
                    entry.orientation = static_cast<std::int32_t>(Utility::ParseOrientation(word));
                }
                AddRow(*all, *tiles, std::move(entry));
                stream >> std::ws;
            }

            // Empty lists are dropped so that lookups fall back to the default lists.
            if (key.empty() && !isEdge)
                continue;
            auto& fillMap = isEdge ? edgeFillLists : groundFillLists;
            auto& tileMap = isEdge ? edgeTileLists : groundTileLists;
            if (name != L"default")
            {
                // The maps are tested apart: a list of rooms alone keeps its full list but loses
                // its tile list. After an erase, all or tiles dangles and must not be used.
                if (fillMap[key].entries.empty())
                    fillMap.erase(key);
                if (tileMap[key].entries.empty())
                    tileMap.erase(key);
            }
            if (Traits::eq_int_type(stream.peek(), Traits::eof()))
                return;
        }
    }

    const FillEntry& GroundFillTiles::GetFirstTile(const GroundTypeHandle& groundType) const
    {
        // A null or unlisted ground type uses the default list. The full list is consulted, not
        // the tiles-only one, so a room in the first row throws below even when tiles follow it.
        const FillList* list = &defaultFillList;
        if (groundType)
        {
            const auto found = groundFillLists.find(groundType->name);
            if (found != groundFillLists.end())
                list = &found->second;
        }
        const FillEntry& first = list->First();
        if (first.fileName.empty())
            throw CriticalTerrainGenerationError() << L"No fill tiles found for " << DescribeGroundType(groundType);
        if (!IsTile(first.fileName))
            throw CriticalTerrainGenerationError() << L"First fill item for " << DescribeGroundType(groundType) << L" is not a tile";
        return first;
    }

    const FillEntry& GroundFillTiles::PickEdgeFill(const EdgeTypeHandle& edgeType, std::uint32_t chirality) const
    {
        // The result is a reference, so the empty entry must outlive the call.
        static const FillEntry empty{};
        if (!edgeType)
            return empty;
        const auto found = edgeFillLists.find(EdgeKey(edgeType, chirality));
        if (found == edgeFillLists.end())
            return empty;
        return found->second.PickRandom();
    }

    std::wstring GroundFillTiles::EdgeKey(const EdgeTypeHandle& edgeType, std::uint32_t chirality)
    {
        // ListsFor stores and PickEdgeFill looks up under this text, so both must build it here.
        // Chirality 1 and path x.et give 1_x.et, which keeps the sides of one edge type in
        // separate lists.
        return std::to_wstring(chirality) + L"_" + (edgeType ? edgeType->Path() : std::wstring(L"(none)"));
    }

    std::wstring GroundFillTiles::DescribeGroundType(const GroundTypeHandle& groundType)
    {
        return groundType ? L"ground type " + groundType->name : std::wstring(L"default ground type");
    }

    GroundFillTilesHandle GetGroundFillTiles(std::wstring_view path, ::Resource::Manager& manager)
    {
        return File::LoadOrReplacement<GroundFillTiles>(path, manager);
    }

    EdgeTypeCombiner::EdgeTypeCombiner(std::wstring path, ::Resource::Manager& owner) : Resource(std::move(path), owner)
    {
        const std::wstring& file = Path();
        File::InputFileStream stream(file, File::CurrentPack);
        if (!stream)
            throw ::Resource::Exception(file) << L"Could not find file \"" << file << L"\".";
        if (!Utility::ReadAndCompareToken(stream, L"version"))
            throw ::Resource::Exception(file) << L"Bad start of file";
        if (!Utility::ReadAndCompareToken(stream, L"1"))
            throw ::Resource::Exception(file) << L"Invalid version number";
        // Each record is three quoted names. Input that stops before a first name ends the table
        // normally; a record cut short after it throws.
        for (;;)
        {
            std::wstring first;
            if (!Utility::ReadQuotedString(stream, first))
                return;
            std::wstring second;
            if (!Utility::ReadQuotedString(stream, second))
                throw ::Resource::Exception(file) << L"Could not read second input filename in ECF";
            std::wstring output;
            if (!Utility::ReadQuotedString(stream, output))
                throw ::Resource::Exception(file) << L"Could not read output filename in ECF";
            // Both orders are stored, so Combine need not sort its arguments: after a, b, c both
            // (a, b) and (b, a) give c. A later record for the same pair replaces the earlier one.
            combinations[{first, second}] = output;
            combinations[{second, first}] = output;
        }
    }

    std::wstring EdgeTypeCombiner::Combine(const std::wstring& first, const std::wstring& second) const
    {
        const auto found = combinations.find({first, second});
        return found == combinations.end() ? std::wstring() : found->second;
    }

    EdgeTypeCombinerHandle GetEdgeTypeCombiner(std::wstring_view path, ::Resource::Manager& manager)
    {
        return File::LoadOrReplacement<EdgeTypeCombiner>(path, manager);
    }
}
