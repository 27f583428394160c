/*
 * Fills the area's corner grid with ground materials and doodad layers, region by region, then
 * hands the finished corners to the cells' tile instances. Regions may overlap and the later one
 * wins: a corner or cell inside a later rectangle is left for that region's turn. Within a region
 * the corners are drawn first, row by row, because a draw looks at the left and upper neighbours;
 * stream edges then paint over some of them. The blends are chosen last, when no region can change
 * a shared corner any more.
 */
#include "terrain/scene/corner_materials.h"

#include "resource/exception.h"
#include "terrain/generation/generator.h"
#include "terrain/generation/terrain_settings.h"
#include "tile_map/tile_key.h"
#include "utility/log.h"
#include "utility/random.h"

#include <algorithm>

namespace Terrain::Generation
{
    namespace
    {
        // Corners outnumber cells by one in both directions, so a row is width + 1 long. With a
        // width of 10, corner (2, 3) has index 2 + 3 x 11 = 35, while the cell (2, 3) has index
        // 32.
        std::size_t CornerIndex(const ClientArea& area, std::int32_t x, std::int32_t y) { return std::size_t(x + y * std::int32_t(area.GetWidth() + 1)); }

        // Null outside the grid, so callers may ask for x - 1 or y - 1 on the first column or row.
        // The far limits are inclusive because x = width is still a corner.
        const Materials::Material* CornerMaterialAt(const ClientArea& area, std::int32_t x, std::int32_t y)
        {
            if (x < 0 || y < 0 || x > std::int32_t(area.GetWidth()) || y > std::int32_t(area.GetHeight()))
                return nullptr;
            return area.cornerMaterials[CornerIndex(area, x, y)].Get();
        }

        // The cell rectangle is half open, without the extra corner column and row of
        // IsCornerOwnedByRegion: a region at x 4 of width 3 claims cells 4 to 6.
        bool InLaterCellRectangle(const std::vector<DecorationRegion>& regions, std::size_t region, std::int32_t x, std::int32_t y)
        {
            for (std::size_t s = region + 1; s < regions.size(); ++s)
            {
                const DecorationRegion& r = regions[s];
                if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height)
                    return true;
            }
            return false;
        }
    }

    std::vector<DecorationRegion> GetDecorationRegions(const Generator& generator)
    {
        std::vector<DecorationRegion> regions;
        const auto& graphs = generator.GetGraphs();
        const auto& placements = generator.GetData().placements;
        for (std::size_t r = 0; r < graphs.size(); ++r)
        {
            DecorationRegion region;
            region.width = graphs[r].width, region.height = graphs[r].height;
            // Region 0 spans the map for the corners; its placement still places its decal spots.
            if (r < placements.size())
                region.x = placements[r].x, region.y = placements[r].y;
            // A graph without settings keeps empty file names, and AssignCornerMaterials throws
            // when it reaches such a region.
            if (graphs[r].settings)
            {
                region.materialsList = graphs[r].settings->MaterialsList;
                region.decals = graphs[r].settings->Decals;
                region.critters = graphs[r].settings->Critters;
            }
            regions.push_back(std::move(region));
        }
        return regions;
    }

    // The later of two touching regions takes the corners they share. A region at x 4 of width 3
    // claims corners 4 to 7, one more than its cells, so an earlier region that ends at x 4 loses
    // its last corner column along the common rows.
    bool IsCornerOwnedByRegion(const std::vector<DecorationRegion>& regions, std::size_t region, std::int32_t x, std::int32_t y)
    {
        for (std::size_t s = region + 1; s < regions.size(); ++s)
        {
            const DecorationRegion& r = regions[s];
            if (x >= r.x && x < r.x + r.width + 1 && y >= r.y && y < r.y + r.height + 1)
                return false;
        }
        return true;
    }

    // Looks only left and up, at the corners the row by row pass has already filled. A sprinkle to
    // the right or below is prevented when that corner's own turn comes and it finds this one.
    // Diagonal neighbours are not tested.
    bool IsSprinkleAllowed(const std::vector<MaterialHandle>& sprinkles, std::int32_t x, std::int32_t y, const ClientArea& area)
    {
        const auto holdsSprinkle = [&](const Materials::Material* material) {
            return material && std::any_of(sprinkles.begin(), sprinkles.end(), [&](const MaterialHandle& s) { return s.Get() == material; });
        };
        if (x > 0 && holdsSprinkle(CornerMaterialAt(area, x - 1, y)))
            return false;
        if (y > 0 && holdsSprinkle(CornerMaterialAt(area, x, y - 1)))
            return false;
        return true;
    }

    // With weights 3 and 1, an increment of 2 and both neighbours holding the second material, the
    // weights become 3 and 5. A draw of 4 out of 8 is not below 3, leaves 1 after the subtraction,
    // and falls in the second entry. The increment thus makes equal materials gather in patches.
    std::size_t ChooseMixMaterial(const GroundTypeMaterials& record, const Materials::Material* left, const Materials::Material* upper)
    {
        std::vector<std::uint32_t> weights;
        std::uint32_t total = 0;
        for (std::size_t i = 0; i < record.mixMaterials.size(); ++i)
        {
            const Materials::Material* material = record.mixMaterials[i].Get();
            const std::uint32_t matches = std::uint32_t(material == left) + std::uint32_t(material == upper);
            const std::uint32_t weight = (i < record.mixWeights.size() ? record.mixWeights[i] : 0u) + record.weightIncrement * matches;
            weights.push_back(weight);
            total += weight;
        }
        // Weights summing to 0 leave nothing to draw: the first entry, without a draw.
        if (total == 0)
            return 0;
        std::uint32_t d = Utility::RandomBelow(total);
        for (std::size_t i = 0; i < weights.size(); ++i)
        {
            if (weights[i] > d)
                return i;
            d -= weights[i];
        }
        // A draw below the total ends inside the loop; this only gives the function a valid index
        // on the remaining path.
        return weights.size() - 1;
    }

    // Tries a sprinkle first and falls back to the mix. Materials and doodad layers are parallel
    // lists, so the same index must be used for both.
    void AssignCornerMaterial(std::int32_t x, std::int32_t y, ClientArea& area, const GroundTypeMaterials& record)
    {
        const std::size_t index = CornerIndex(area, x, y);
        if (!record.sprinkleMaterials.empty() && (record.sprinkleAdjacency || IsSprinkleAllowed(record.sprinkleMaterials, x, y, area)))
        {
            // The density is a percentage: 25 accepts the draws 0 to 24. The draw is made even for
            // a density of 0.
            if (Utility::RandomBelow(100) < record.sprinkleDensity)
            {
                const std::uint32_t k = Utility::RandomBelow(std::uint32_t(record.sprinkleMaterials.size()));
                area.cornerMaterials[index] = record.sprinkleMaterials[k];
                area.cornerDoodadLayers[index] = record.sprinkleDoodadLayers[k];
                return;
            }
        }
        // A record without mix materials leaves the corner as it is.
        if (record.mixMaterials.empty())
            return;
        std::size_t chosen = 0;
        // A single entry is taken without a draw. Otherwise the left and upper corners weigh in,
        // whichever region filled them.
        if (record.mixMaterials.size() > 1)
            chosen = ChooseMixMaterial(record, CornerMaterialAt(area, x - 1, y), CornerMaterialAt(area, x, y - 1));
        area.cornerMaterials[index] = record.mixMaterials[chosen];
        area.cornerDoodadLayers[index] = record.mixDoodadLayers[chosen];
    }

    GroundTypeHandle GetTileEdgeGroundType(const TileData& tile)
    {
        for (const EdgeTypeHandle& edge : tile.key.edgeTypes)
            if (edge && edge->extraGroundType)
                return edge->extraGroundType;
        return {};
    }

    // Acts only on a one-cell tile at its own origin that no later region covers. The ground of
    // the tile's edge gives the cell its override material, and the StreamEdge material, when the
    // list has exactly one, replaces the corners whose piece byte is not 1. The doodad layers of
    // those corners stay as drawn.
    void ApplyStreamEdge(const std::vector<DecorationRegion>& regions, std::size_t region, std::int32_t x, std::int32_t y, ClientArea& area,
                         const MaterialsList& list, const GroundTypeMaterials& streamEdge)
    {
        if (InLaterCellRectangle(regions, region, x, y))
            return;
        const TileMap::Cell& cell = area.GetCell(x, y);
        if (!cell.piece || cell.originX != x || cell.originY != y || cell.GetTileSize() != Utility::Point{1, 1})
            return;
        const GroundTypeHandle edgeGround = GetTileEdgeGroundType(*cell.tile);
        if (!edgeGround)
            return;
        const GroundTypeMaterials& record = list.Get(edgeGround);
        // An edge ground without a mix material leaves the cell without an override.
        if (!record.mixMaterials.empty())
            area.cellOverrideMaterials[std::size_t(x + y * std::int32_t(area.GetWidth()))] = record.mixMaterials[0];
        if (streamEdge.mixMaterials.size() != 1)
            return;
        const Utility::Point corners[4] = {{x, y}, {x + 1, y}, {x + 1, y + 1}, {x, y + 1}};
        for (std::size_t j = 0; j < 4; ++j)
        {
            // Corner j is counted clockwise on the map from the top left; CornerTable turns it
            // into the piece's own corner for this orientation.
            const std::uint8_t byte = cell.piece->cornerBytes[std::size_t(CornerTable[std::size_t(cell.rotation & 7)][j])];
            if (byte != 1)
                area.cornerMaterials[CornerIndex(area, corners[j].x, corners[j].y)] = streamEdge.mixMaterials[0];
        }
    }

    GroundCellInputs GroundInputsOf(const ClientArea& area, std::int32_t x, std::int32_t y)
    {
        GroundCellInputs inputs;
        const auto corner = [&](std::int32_t cx, std::int32_t cy) { return area.cornerMaterials[CornerIndex(area, cx, cy)]; };
        inputs.corners = {corner(x, y), corner(x + 1, y), corner(x + 1, y + 1), corner(x, y + 1)};
        inputs.override = area.cellOverrideMaterials[std::size_t(x + y * std::int32_t(area.GetWidth()))];
        inputs.column = x, inputs.row = y;
        inputs.columnF = float(x), inputs.rowF = float(y);
        const TileMap::Cell& cell = area.GetCell(x, y);
        if (!cell.piece)
        {
            inputs.edgeOffsets = {3, 3, 3, 3};
            inputs.cornerBytes = {0, 0, 0, 0};
            return inputs;
        }
        const std::int32_t o = cell.rotation & 7;
        // The offsets are turned by building a rotated key and the corner bytes by CornerTable, so
        // that both come out in the same map order as the corner materials.
        const TileKey rotated(cell.tile->key, o);
        for (std::size_t j = 0; j < 4; ++j)
        {
            // Capped before narrowing, as 300 would otherwise wrap to 44 in a byte.
            inputs.edgeOffsets[j] = std::uint8_t(std::min<std::uint32_t>(rotated.firstEdgeOffsets[j], 255));
            inputs.cornerBytes[j] = cell.piece->cornerBytes[std::size_t(CornerTable[std::size_t(o)][j])];
        }
        return inputs;
    }

    void ApplyGroundMaterials(ClientArea& area)
    {
        const std::int32_t width = std::int32_t(area.GetWidth()), height = std::int32_t(area.GetHeight());
        for (std::int32_t y = 0; y < height; ++y)
            for (std::int32_t x = 0; x < width; ++x)
            {
            {
                // A corner pattern the renderer cannot blend leaves that cell without ground
                // rather than the whole area undrawn.
                try
                {
                    area.Instance(x, y).SetGroundMaterials(GroundInputsOf(area, x, y));
                }
                catch (const Renderer::DrawCalls::Terrain::MaterialLayoutUnsupported& error)
                {
                    LOG_WARN(error.what());
                }
            }
            }
    }

    void AssignCornerMaterials(ClientArea& area, const std::vector<DecorationRegion>& regions)
    {
        const std::int32_t width = std::int32_t(area.GetWidth()), height = std::int32_t(area.GetHeight());
        for (std::size_t r = 0; r < regions.size(); ++r)
        {
            const DecorationRegion& region = regions[r];
            // Without the key the load would fail for a file of no name, which says nothing.
            if (region.materialsList.empty())
                throw Resource::Exception(L"MaterialsList") << L"Region " << std::to_wstring(r) << L" of the area names no materials list";
            const auto list = GetMaterialsList(region.materialsList);
            const std::int32_t x0 = r == 0 ? 0 : region.x, y0 = r == 0 ? 0 : region.y;
            // These ends are exclusive for corners. A region at x 10 of width 5 gives x1 = 16, so
            // corners 10 to 15 are visited here and, with x1 - 1 below, cells 10 to 14. The loops
            // clip whatever reaches past the map.
            const std::int32_t x1 = r == 0 ? width + 1 : region.x + region.width + 1, y1 = r == 0 ? height + 1 : region.y + region.height + 1;
            for (std::int32_t y = std::max(0, y0); y < std::min(y1, height + 1); ++y)
                for (std::int32_t x = std::max(0, x0); x < std::min(x1, width + 1); ++x)
                    if (IsCornerOwnedByRegion(regions, r, x, y))
                        AssignCornerMaterial(x, y, area, list->Get(area.GetCornerGroundType(x, y)));
            // Stream edges wait for the region's corners, whose draws would otherwise overwrite
            // them. A later region's corner pass can still replace the ones on a shared border.
            const GroundTypeMaterials& streamEdge = list->Find(L"StreamEdge");
            for (std::int32_t y = std::max(0, y0); y < std::min(y1 - 1, height); ++y)
                for (std::int32_t x = std::max(0, x0); x < std::min(x1 - 1, width); ++x)
                    ApplyStreamEdge(regions, r, x, y, area, *list, streamEdge);
        }
        ApplyGroundMaterials(area);
    }

    // Checks the names first, so that a missing one throws before any corner changes. Graphs
    // without settings pass here and are reported by region number in the other overload.
    void AssignCornerMaterials(const Generator& generator, ClientArea& area)
    {
        // A terrain set without the key is named by its settings file.
        for (const auto& graph : generator.GetGraphs())
            if (graph.settings && graph.settings->MaterialsList.empty())
                throw Resource::Exception(graph.settings->Path()) << L"The terrain settings name no MaterialsList";
        AssignCornerMaterials(area, GetDecorationRegions(generator));
    }
}
