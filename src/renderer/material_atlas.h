#pragma once
// Material atlases: named rectangles on one material, for drawing many small images (icons,
// decals) from one texture. Two text forms: the old one ("path" then name and four floats per
// entry) and version 2 ("version" 2 "path" width height, then name, x, y and size per entry).

#include "renderer/material.h"
#include "resource/handle.h"
#include "resource/resource.h"

#include <array>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <utility>

namespace Materials
{
    struct MaterialAtlasEntry
    {
        std::array<float, 4> rectangle{};  // left, top, right, bottom in texture coordinates
        std::wstring name;
        std::uint32_t cellSize = 0;        // 0 in the old form
    };

    struct MaterialAtlasData
    {
        std::map<std::wstring, MaterialAtlasEntry> entries;
        ::Resource::Handle<Material> material;
    };

    // Throws std::runtime_error "Couldn't read from MaterialAtlas", "Invalid version number
    // detected" or, for a version 2 size of 0, "Material atlas width and height must not be 0". An
    // entry whose numbers do not parse ends the reading; it is kept with 0 for what was not read.
    MaterialAtlasData ReadMaterialAtlas(const std::wstring& path);
    MaterialAtlasData ReadMaterialAtlas(std::wistream& stream, const std::wstring& path);

    class MaterialAtlas final : public ::Resource::Resource
    {
    public:
        MaterialAtlas(std::wstring path, ::Resource::Manager& owner);

        // A new handle to the atlas and the entry; both empty when the name is absent.
        static std::pair<::Resource::Handle<MaterialAtlas>, const MaterialAtlasEntry*> Find(const ::Resource::Handle<MaterialAtlas>& atlas,
                                                                                             const std::wstring& name);

        std::map<std::wstring, MaterialAtlasEntry> entries;
        ::Resource::Handle<Material> material;
    };
}
