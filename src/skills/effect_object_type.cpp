/*
 * Fetches the effect objects' common type by its fixed path.
 */
#include "skills/effect_object_type.h"

namespace Game
{
    GameObjectTypeHandle GetEffectObjectType(::Resource::Manager& manager) { return GetObjectType(kEffectObjectTypePath, manager); }
}
