/*
 * Picks a map pin's waypoint area or area list by difficulty number, so callers need not know
 * which field belongs to which difficulty.
 */
#include "data/map_tables.h"

KESTRUNE_DATA_TABLE_INSTANCE(MapPins)
KESTRUNE_DATA_TABLE_INSTANCE(MapConnections)

namespace Data
{
    const RowReference& MapPins_Row::AreaIn(int difficulty) const
    {
        // The method returns a reference, so the null value needs static storage to outlive the
        // call.
        static const RowReference none;
        switch (difficulty)
        {
        case 1: return WaypointArea1_;
        case 2: return WaypointArea2_;
        case 3: return WaypointArea3_;
        default: return none;
        }
    }

    std::span<const RowReference> MapPins_Row::AreasIn(int difficulty) const
    {
        switch (difficulty)
        {
        case 1: return Areas1_;
        case 2: return Areas2_;
        case 3: return Areas3_;
        default: return {};
        }
    }
}
