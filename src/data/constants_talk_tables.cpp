#include "data/constants_talk_tables.h"

KESTRUNE_DATA_TABLE_INSTANCE(GameConstants)
KESTRUNE_DATA_TABLE_INSTANCE(NPCTalk)
