#include "data/skill_gem_tables.h"

KESTRUNE_DATA_TABLE_INSTANCE(SkillGems)
KESTRUNE_DATA_TABLE_INSTANCE(GemTags)
KESTRUNE_DATA_TABLE_INSTANCE(ItemExperiencePerLevel)
