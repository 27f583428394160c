#include "data/granted_effect_tables.h"

KESTRUNE_DATA_TABLE_INSTANCE(GrantedEffectsPerLevel)
KESTRUNE_DATA_TABLE_INSTANCE(ActiveSkills)
