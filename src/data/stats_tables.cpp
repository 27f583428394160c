/*
 * Compiles the stats and buff definition tables with their getters.
 */
#include "data/stats_tables.h"

KESTRUNE_DATA_TABLE_INSTANCE(Stats)
KESTRUNE_DATA_TABLE_INSTANCE(BuffDefinitions)
