/*
 * Holds the table instance of the itemised visual effects.
 */
#include "data/itemised_visual_effect.h"

KESTRUNE_DATA_TABLE_INSTANCE(ItemisedVisualEffect)
