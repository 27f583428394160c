#include "data/map_tables.h"

KESTRUNE_DATA_TABLE_INSTANCE(MapPins)
KESTRUNE_DATA_TABLE_INSTANCE(MapConnections)
