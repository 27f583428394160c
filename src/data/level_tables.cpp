#include "data/level_tables.h"

KESTRUNE_DATA_TABLE_INSTANCE(ExperienceLevels)
KESTRUNE_DATA_TABLE_INSTANCE(DefaultMonsterStats)
