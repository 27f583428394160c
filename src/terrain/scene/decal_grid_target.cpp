#include "terrain/scene/decal_grid_target.h"

namespace Terrain
{
    void DecalGridTarget::AddDecal(const Animation::DecalPlacement& placement)
    {
        if (!placement.atlas || !placement.group)
            return;
        Decal decal;
        decal.type = placement.atlas;
        // The group lives in the atlas, which the decal's type keeps.
        decal.frames = std::span<const std::array<float, 4>>(&placement.group->rectangle, 1);
        decal.x = placement.x;
        decal.y = placement.y;
        decal.size = placement.size;
        decal.angle = placement.angle;
        // The placement's parameter is its fade-in, which the decal shader takes.
        decal.parameter = placement.parameter;
        decal.mirrored = placement.mirrored;
        m_grid->AddDecal(decal);
    }
}
