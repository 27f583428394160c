/*
 * Reads a list of weighted tiles from a text file and indexes them, so that a caller holding a
 * tile key can find the tiles or tile sizes that fit it. Load parses the lines and passes each
 * named tile to AddTile, which turns its key once per allowed orientation and enters the result in
 * the tables. The Find methods build their lookup keys with the same Make functions, so a stored
 * and a sought key agree when their edge and ground types are the same objects. Load has to run
 * before a lookup can return anything.
 */
#include "terrain/generation/dungeon/tile_set.h"

#include <sstream>

#include "utility/geometry.h"
#include "utility/log.h"
#include "utility/stream_readers.h"
#include "utility/string_conversion.h"
#include "utility/text.h"
#include "file/file_exceptions.h"
#include "file/input_file_stream.h"
#include "file/pack_file.h"
#include "resource/exception.h"

namespace Terrain::Generation
{
    namespace
    {
        // The result depends on the order of the calls, so the same edge types on different sides
        // generally hash differently.
        std::size_t Mix(std::size_t seed, std::size_t value)
        {
            return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
        }
    }

    std::size_t TileSet::KeyHash::operator()(const EdgesKey& k) const
    {
        std::size_t h = 0;
        for (const EdgeType* e : k.edges)
            h = Mix(h, std::hash<const void*>()(e));
        return h;
    }

    std::size_t TileSet::KeyHash::operator()(const EdgesAndSizeKey& k) const
    {
        std::size_t h = (*this)(EdgesKey{k.edges});
        // The cast through 32 bits keeps a negative size from being sign-extended: -1 enters as
        // 4294967295.
        h = Mix(h, static_cast<std::size_t>(static_cast<std::uint32_t>(k.width)));
        return Mix(h, static_cast<std::size_t>(static_cast<std::uint32_t>(k.height)));
    }

    std::size_t TileSet::KeyHash::operator()(const WholeKey& k) const
    {
        // Covers the same fields that WholeKey compares. A field added to the key must also be
        // filled in MakeWholeKey, or tiles that differ only in it would share one list.
        std::size_t h = (*this)(EdgesAndSizeKey{k.edges, k.width, k.height});
        for (std::size_t i = 0; i < 4; ++i)
        {
            h = Mix(h, std::hash<const void*>()(k.grounds[i]));
            h = Mix(h, k.cornerBytes[i]);
            h = Mix(h, k.first[i]);
            h = Mix(h, k.second[i]);
        }
        return h;
    }

    TileSet::EdgesKey TileSet::MakeEdgesKey(const TileKey& key)
    {
        EdgesKey k;
        for (std::size_t i = 0; i < 4; ++i)
            k.edges[i] = key.edgeTypes[i].Get();
        return k;
    }

    TileSet::EdgesAndSizeKey TileSet::MakeEdgesAndSizeKey(const TileKey& key)
    {
        return {MakeEdgesKey(key).edges, key.width, key.height};
    }

    TileSet::WholeKey TileSet::MakeWholeKey(const TileKey& key)
    {
        WholeKey k;
        k.edges = MakeEdgesKey(key).edges;
        k.width = key.width;
        k.height = key.height;
        for (std::size_t i = 0; i < 4; ++i)
            k.grounds[i] = key.groundTypes[i].Get();
        k.cornerBytes = key.cornerBytes;
        k.first = key.firstEdgeOffsets;
        k.second = key.secondEdgeOffsets;
        return k;
    }

    void TileSet::Load(const std::wstring& path)
    {
        if (path == name)
            return;
        // Clearing destroys the lists and sets that earlier Find results point into, so no result
        // may be kept across the load of another file.
        tilesByEdgesAndSize.clear();
        sizesByTag.clear();
        sizesByTagAndEdges.clear();
        tilesByTagAndKey.clear();
        name = path;
        std::unique_ptr<File::InputFileStream> stream;
        try
        {
            stream = std::make_unique<File::InputFileStream>(path, File::CurrentPack);
        }
        catch (const File::FileNotFound& error)
        {
            LOG_CRIT(L"File not found: " << Utility::ToWideString(error.what()));
            throw;
        }
        for (std::wstring line; std::getline(*stream, line);)
        {
            // A line reads as weight, quoted path, orientation. In 5 "a\b" the quotes are at 2 and
            // 6, so the weight text is 5 and the path is the three characters from 3. Lines
            // without a quote, blank ones included, are skipped.
            const std::size_t first = line.find(L'"');
            if (first == std::wstring::npos)
                continue;
            const std::size_t last = line.rfind(L'"');
            const std::wstring weightText = Utility::TrimWhitespace(std::wstring_view(line).substr(0, first));
            // A weight that is no number gives weight 0: the tile is indexed but never drawn.
            std::uint32_t weight = 1;
            if (!weightText.empty())
            {
                std::wistringstream number(weightText);
                if (!Utility::ReadUnsigned(number, weight))
                    weight = 0;
            }
            std::wstring path;
            // 8 stands for every orientation. It stays in force when the closing quote is missing
            // and the path runs to the end of the line.
            std::int32_t orientation = 8;
            if (last == first)
                path = line.substr(first + 1);
            else
            {
                path = line.substr(first + 1, last - first - 1);
                orientation = static_cast<std::int32_t>(Utility::ParseOrientation(Utility::TrimWhitespace(std::wstring_view(line).substr(last + 1))));
            }
            // A tile that fails to load costs only its own line. AddTile fetches the tile data
            // before it touches a table, so such a failure leaves no partial entry.
            try
            {
                AddTile(path, static_cast<std::int32_t>(weight), orientation);
            }
            catch (const ::Resource::Exception& error)
            {
                LOG_CRIT(error.Message());
            }
            catch (const File::FileNotFound& error)
            {
                LOG_CRIT(Utility::ToWideString(error.what()));
            }
        }
    }

    void TileSet::AddTile(const std::wstring& path, std::int32_t weight, std::int32_t orientation)
    {
        const TileDataHandle tile = GetTileData(path);
        // Works on a copy, so the tile's own key keeps its grounds. Corners whose ground has flag
        // 4 are indexed without a ground, and a key passed to FindTiles must leave them empty too
        // in order to match.
        TileKey indexKey = tile->key;
        for (GroundTypeHandle& ground : indexKey.groundTypes)
            if (ground && ground->flags[4])
                ground.Release();
        const auto w = static_cast<std::uint32_t>(tile->width);
        const auto h = static_cast<std::uint32_t>(tile->height);
        allSizes.insert({w, h});
        allSizes.insert({h, w});
        for (std::int32_t r = 0; r < 8; ++r)
        {
            if (orientation != 8 && r != orientation)
                continue;
            const TileKey key(indexKey, r);
            // Odd orientations swap the sides: a 2 by 3 tile is entered as 3 by 2 for orientation
            // 1.
            const TileSize size = (r & 1) ? TileSize{h, w} : TileSize{w, h};
            sizesByTagAndEdges[tile->tag][MakeEdgesKey(key)].insert(size);
            sizesByTag[tile->tag].insert(size);
            // Orientations that give equal keys each add an entry to the same list. A tile of
            // weight 3 with four equal turned keys therefore counts 12 there.
            tilesByEdgesAndSize[MakeEdgesAndSizeKey(key)].Add({tile, r, weight});
            tilesByTagAndKey[tile->tag][MakeWholeKey(key)].Add({tile, r, weight});
        }
    }

    const WeightedList<TileChoice>* TileSet::FindTiles(std::wstring_view tag, const TileKey& key) const
    {
        const auto byTag = tilesByTagAndKey.find(tag);
        if (byTag == tilesByTagAndKey.end())
            return nullptr;
        const auto list = byTag->second.find(MakeWholeKey(key));
        // A list whose weights add up to 0 (every line weighted "0" or not a number, or a sum that
        // wraps to 0) would draw the empty entry, a null tile: it counts as no list, so the caller
        // takes its "nothing fits" path instead of stamping nothing.
        return list == byTag->second.end() || list->second.totalWeight == 0 ? nullptr : &list->second;
    }

    // Uses only the edge types of the key, so its size and grounds need not be set yet. Sizes are
    // recorded whatever the weight, so FindTiles may still return null for a size found here.
    const TileSizeSet& TileSet::FindSizes(std::wstring_view tag, const TileKey& key) const
    {
        // Static, so the returned reference stays valid when nothing matches.
        static const TileSizeSet empty;
        const auto byTag = sizesByTagAndEdges.find(tag);
        if (byTag == sizesByTagAndEdges.end())
            return empty;
        const auto sizes = byTag->second.find(MakeEdgesKey(key));
        return sizes == byTag->second.end() ? empty : sizes->second;
    }

    // Ignores tag, grounds and offsets, so one list can mix tiles of different tags.
    const WeightedList<TileChoice>* TileSet::FindTilesByEdgesAndSize(const TileKey& key) const
    {
        const auto list = tilesByEdgesAndSize.find(MakeEdgesAndSizeKey(key));
        return list == tilesByEdgesAndSize.end() ? nullptr : &list->second;
    }
}
