#pragma once
// Materials lists: for each ground type of a terrain set, the mix of materials its corners draw
// from by weight, the sprinkles scattered among them, and the doodad layer each material brings.
// Also the get-or-load operations through which the drawn terrain acquires its resources.

#include "renderer/material.h"
#include "renderer/material_atlas.h"
#include "resource/handle.h"
#include "resource/resource.h"
#include "tile_map/ground_type.h"
#include "terrain/scene/doodad_layer.h"
#include "terrain/scene/tile_mesh.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <unordered_map>
#include <vector>

namespace Terrain::Generation
{
    using MaterialHandle = ::Resource::Handle<Materials::Material>;
    using DoodadLayerHandle = ::Resource::Handle<DoodadLayerProperties>;

    struct GroundTypeMaterials
    {
        std::vector<MaterialHandle> mixMaterials;
        // One per mix material; empty where the file names none.
        std::vector<DoodadLayerHandle> mixDoodadLayers;
        // One per mix material; empty with fewer than two.
        std::vector<std::uint32_t> mixWeights;
        std::uint32_t weightIncrement = 0;
        std::vector<MaterialHandle> sprinkleMaterials;
        std::vector<DoodadLayerHandle> sprinkleDoodadLayers;
        bool sprinkleAdjacency = false;
        // Percent; 0 without sprinkles.
        std::uint32_t sprinkleDensity = 0;
    };

    // One block; b numbers it in messages. Throws Resource::Exception named by the path.
    GroundTypeMaterials ReadGroundTypeMaterials(std::wistream& stream, const std::wstring& path, std::uint32_t b);

    class MaterialsList final : public ::Resource::Resource
    {
    public:
        // Reads the file from the content pack (or disk).
        MaterialsList(std::wstring path, ::Resource::Manager& owner);
        // Reads an open stream; the path names the list in messages.
        MaterialsList(std::wstring path, ::Resource::Manager& owner, std::wistream& stream);

        // The record of the ground type's name, else the default one.
        const GroundTypeMaterials& Get(const GroundTypeHandle& groundType) const;
        // The record listed under the name, else a shared empty one.
        const GroundTypeMaterials& Find(const std::wstring& name) const;

        std::unordered_map<std::wstring, GroundTypeMaterials> groundTypes;
        GroundTypeMaterials defaultMaterials;

    private:
        void Read(std::wistream& stream);
    };

    // Get-or-load through the given manager; a missing file is tried once more under its
    // replacement name.
    ::Resource::Handle<MaterialsList> GetMaterialsList(const std::wstring& path, ::Resource::Manager& manager = ::Resource::Manager::GetGlobal());
}

namespace Terrain
{
    // Get-or-load of a material atlas; retry: whether a missing file is tried under its
    // replacement name (decal sets do, room decals do not).
    ::Resource::Handle<Materials::MaterialAtlas> GetMaterialAtlas(const std::wstring& path, bool retry,
                                                                  ::Resource::Manager& manager = ::Resource::Manager::GetGlobal());
    // A tile mesh named by an alternative list: a missing file is tried under its replacement name
    // (GetTileMesh does not).
    ::Resource::Handle<TileMesh> GetAlternativeTileMesh(const std::wstring& path,
                                                        ::Resource::DeviceResourceManager& manager = ::Resource::GetDeviceResourceManager());
}
