#pragma once
// The save, set and restore of the tile map's strict corner check around a generation stage.

#include "tile_map/tile_map.h"

namespace Terrain::Generation
{
    // Runs the stage with the strict flag set to `strict`, then puts back the value it had. A stage
    // that throws leaves the flag as it set it, not restored: the server's generation does the
    // same, and a dungeon attempt never sets the flag itself, so the next attempt of the area runs
    // with whatever the failed one left.
    template <typename Stage>
    void WithStrictFlag(TileMap& map, bool strict, Stage&& stage)
    {
        const bool saved = map.IsStrict();
        map.SetStrict(strict);
        stage();
        map.SetStrict(saved);
    }
}
