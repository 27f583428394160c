/*
 * Holds the instances of four data tables, and the rule that turns an item class number into one
 * of the effect pack columns of a visual effect row.
 */
#include "data/item_presentation_tables.h"

KESTRUNE_DATA_TABLE_INSTANCE(FlavourText)
KESTRUNE_DATA_TABLE_INSTANCE(ItemVisualEffect)
KESTRUNE_DATA_TABLE_INSTANCE(SoundEffects)
KESTRUNE_DATA_TABLE_INSTANCE(DropPool)

namespace Data
{
    // Several classes share a column, such as 13 and 33. A number without a case, negatives
    // included, gets DefaultEffect_.
    std::wstring_view ItemVisualEffect_Row::EffectPackForClass(int itemClass) const
    {
        switch (itemClass)
        {
        case 7: return ClawEffect_;
        case 8:
        case 9: return DaggerAndWandEffect_;
        case 10:
        case 11: return OneHandSwordEffect_;
        case 12: return OneHandAxeEffect_;
        case 13:
        case 33: return MaceAndSceptreEffect_;
        case 14:
        case 38: return BowAndUnarmedEffect_;
        case 15: return StaffEffect_;
        case 16: return TwoHandSwordEffect_;
        case 17: return TwoHandAxeEffect_;
        case 18: return TwoHandMaceEffect_;
        default: return DefaultEffect_;
        }
    }
}
