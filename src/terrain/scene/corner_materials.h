#pragma once
// The first decoration stage of a generated area: every tile corner draws its ground material and
// doodad layer from the materials list of the terrain set that owns it, one-cell tiles crossed by
// an edge with a ground of its own (streams) get that ground as their override material, and
// every cell's tile instance then chooses its ground blend.

#include "terrain/scene/client_area.h"
#include "terrain/scene/materials_list.h"

#include <string>
#include <vector>

namespace Terrain::Generation
{
    class Generator;

    // A terrain-set region of the generated map: its tile rectangle and the settings' files.
    struct DecorationRegion
    {
        std::int32_t x = 0, y = 0;
        std::int32_t width = 0, height = 0;
        std::wstring materialsList;
        std::wstring decals;
        std::wstring critters;
    };

    // The generator's regions in order; region 0 covers the whole map.
    std::vector<DecorationRegion> GetDecorationRegions(const Generator& generator);

    // The whole stage over the regions, then the ground materials of every tile instance.
    void AssignCornerMaterials(ClientArea& area, const std::vector<DecorationRegion>& regions);
    void AssignCornerMaterials(const Generator& generator, ClientArea& area);

    void AssignCornerMaterial(std::int32_t x, std::int32_t y, ClientArea& area, const GroundTypeMaterials& record);
    // The mix entry a corner draws, its weights raised by the increment for each neighbour that
    // holds the entry's material.
    std::size_t ChooseMixMaterial(const GroundTypeMaterials& record, const Materials::Material* left, const Materials::Material* upper);
    bool IsSprinkleAllowed(const std::vector<MaterialHandle>& sprinkles, std::int32_t x, std::int32_t y, const ClientArea& area);
    void ApplyStreamEdge(const std::vector<DecorationRegion>& regions, std::size_t region, std::int32_t x, std::int32_t y, ClientArea& area,
                         const MaterialsList& list, const GroundTypeMaterials& streamEdge);
    // The first side edge type of the tile's key that lays a ground type of its own.
    GroundTypeHandle GetTileEdgeGroundType(const TileData& tile);
    bool IsCornerOwnedByRegion(const std::vector<DecorationRegion>& regions, std::size_t region, std::int32_t x, std::int32_t y);
    // What a cell hands its tile instance: the four corner materials (top-left, top-right,
    // bottom-right, bottom-left), its override, and its corner bytes and first edge offsets seen
    // through its orientation (0s and 3s for an empty cell).
    GroundCellInputs GroundInputsOf(const ClientArea& area, std::int32_t x, std::int32_t y);
    // Each cell's inputs to its instance, row by row.
    void ApplyGroundMaterials(ClientArea& area);
}
