#pragma once
// Lets an area's decal grid take the decals that animated objects and their particles lay: the
// placement's atlas is the decal's type and its group's rectangle the decal's one frame.

#include "animation/client/decal_target.h"
#include "terrain/scene/decal_grid.h"

namespace Terrain
{
    class DecalGridTarget final : public Animation::DecalTarget
    {
    public:
        explicit DecalGridTarget(DecalGrid& grid) : m_grid(&grid) {}

        // A placement without an atlas or a group has nothing to draw and is dropped, as is one
        // whose centre lies outside the grid.
        void AddDecal(const Animation::DecalPlacement& decal) override;

    private:
        DecalGrid* m_grid;
    };
}
