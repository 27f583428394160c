#pragma once
// Tile object lists (.tmd): the objects a tile brings, each with its place inside the tile, its
// animated-object type and the game object type built for it.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tile_map/tile_data.h"

namespace Terrain
{
    // Reads the list at the path in the content pack. The directory prefix is put before object
    // names to find their .ao files; an object name that starts with the name prefix is also tried
    // without it. Throws Resource::Exception named by the path.
    TileObjectList ReadTileObjectList(const std::wstring& path, const std::wstring& directoryPrefix, const std::wstring& namePrefix);
    // The same over the file's bytes.
    TileObjectList ReadTileObjectList(std::span<const std::uint8_t> bytes, const std::wstring& path, const std::wstring& directoryPrefix,
                                      const std::wstring& namePrefix);

    // The game object type of an object of an old list, by words in its name (case-sensitive).
    std::wstring GetTileObjectTypePath(std::wstring_view objectName);
    // directory prefix + the name without the name prefix + ".ao", when the name has the prefix
    // and that file exists; else a null handle.
    Animation::AnimatedObjectTypeHandle FindPrefixedAnimatedObject(std::wstring_view objectName, std::wstring_view namePrefix,
                                                                   std::wstring_view directoryPrefix);
    // Up to three non-empty ';'-separated pieces, trimmed: animation metadata, skeleton, skinned mesh.
    std::array<std::wstring, 3> SplitMeshDescription(std::wstring_view mesh);

    // The list an area uses in place of a tile's own: dir/alttiles/<area>/<area>_<file> for the
    // path dir/file; empty when the path has no '/'.
    std::wstring GetAltTileObjectListPath(std::wstring_view path, std::wstring_view areaName);

    // Content names: the two transitions of one area whose old-list entries become a quest object.
    extern const std::array<std::wstring_view, 2> QuestTransitionObjectNames;
    extern const std::wstring_view QuestTransitionObjectTypePath;
}
