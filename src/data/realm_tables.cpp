#include "data/realm_tables.h"

KESTRUNE_DATA_TABLE_INSTANCE(Realms)
KESTRUNE_DATA_TABLE_INSTANCE(BackendErrors)
