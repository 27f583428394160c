/*
 * Holds the instance lines for the monster variety and world area tables.
 */
#include "data/monster_world_tables.h"

KESTRUNE_DATA_TABLE_INSTANCE(MonsterVarieties)
KESTRUNE_DATA_TABLE_INSTANCE(WorldAreas)
