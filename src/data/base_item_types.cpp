/*
 * Instantiates the data table whose row layout the header declares.
 */
#include "data/base_item_types.h"

KESTRUNE_DATA_TABLE_INSTANCE(BaseItemTypes)
