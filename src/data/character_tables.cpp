#include "data/character_tables.h"

KESTRUNE_DATA_TABLE_INSTANCE(Difficulties)
KESTRUNE_DATA_TABLE_INSTANCE(Characters)
KESTRUNE_DATA_TABLE_INSTANCE(PassiveSkills)
