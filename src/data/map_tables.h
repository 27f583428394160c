/*
 * Describes map pins and the links between them as field lists, where an entry gives a kind, a
 * name and a byte offset in the stored row. The row macro takes such a list with the row's byte
 * size, and the members follow from the entry names: WaypointArea1 is read as WaypointArea1_ by
 * the pin's own methods. A connection refers to two rows of the pin table, and a pin refers to
 * world areas by table id.
 */
#pragma once
// World map pins and the connections between them.

#include "data/table.h"

namespace Data
{
// Strings and 32-bit numbers take 4 bytes, references and lists 8, so PopupImage at 84 ends the
// row at 88. Areas3 lies before Areas2: keep each name with its offset, or difficulties 2 and 3
// swap their lists.
#define KESTRUNE_DATA_MAP_PINS_FIELDS(X)                                     \
    X(Kind::String, Id, 0)                                                   \
    X(Kind::Int32, PositionX, 4)                                             \
    X(Kind::Int32, PositionY, 8)                                             \
    X(Kind::Reference<TableId::WorldAreas>, WaypointArea1, 12)               \
    X(Kind::List<Kind::Reference<TableId::WorldAreas>>, Areas1, 20)          \
    X(Kind::String, Name, 28)                                                \
    X(Kind::String, Description, 32)                                         \
    X(Kind::List<Kind::UInt32>, RevealFlags, 36)                             \
    X(Kind::UInt32, VisitedFlag, 44)                                         \
    X(Kind::Int32, Act, 48)                                                  \
    X(Kind::List<Kind::Reference<TableId::WorldAreas>>, Areas3, 52)          \
    X(Kind::List<Kind::Reference<TableId::WorldAreas>>, Areas2, 60)          \
    X(Kind::Reference<TableId::WorldAreas>, WaypointArea2, 68)               \
    X(Kind::Reference<TableId::WorldAreas>, WaypointArea3, 76)               \
    X(Kind::String, PopupImage, 84)

    struct MapPins_Row
    {
        KESTRUNE_DATA_ROW(MapPins, 88, KESTRUNE_DATA_MAP_PINS_FIELDS)

        // The pin's waypoint area and area list in difficulty 1, 2 or 3 (the fields are not stored
        // in difficulty order); an empty list and a null area for any other difficulty.
        const RowReference& AreaIn(int difficulty) const;
        // The span owns nothing, so it must not outlive the list it views.
        std::span<const RowReference> AreasIn(int difficulty) const;
    };

// The two references fill bytes 0 to 15 and five 4-byte fields the rest: 16 + 20 = 36.
#define KESTRUNE_DATA_MAP_CONNECTIONS_FIELDS(X)          \
    X(Kind::Reference<TableId::MapPins>, Pin1, 0)        \
    X(Kind::Reference<TableId::MapPins>, Pin2, 8)        \
    X(Kind::UInt32, ClearingFlag, 16)                    \
    X(Kind::String, BlockageText, 20)                    \
    X(Kind::UInt32, BlockingFlag, 24)                    \
    X(Kind::UInt32, RouteClearingFlag, 28)               \
    X(Kind::UInt32, RouteBlockingFlag, 32)

    struct MapConnections_Row
    {
        KESTRUNE_DATA_ROW(MapConnections, 36, KESTRUNE_DATA_MAP_CONNECTIONS_FIELDS)
    };

    // The key is the pair of pins, with Pin1 first. This specialization must be seen before any
    // use that would instantiate IndexesOf for the row, so it stands ahead of the accessor lines.
    template <>
    struct IndexesOf<MapConnections_Row>
    {
        using Type = std::tuple<CompositeIndex<MapConnections_Row, &MapConnections_Row::Pin1, &MapConnections_Row::Pin2>>;
    };
}

KESTRUNE_DATA_TABLE_ACCESSORS(MapPins)
KESTRUNE_DATA_TABLE_ACCESSORS(MapConnections)
