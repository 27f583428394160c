/*
 * Resolves the plain effect type by its path on each call.
 */
#include "actions/skills/effect_object_type.h"

namespace Game
{
    GameObjectTypeHandle GetEffectObjectType()
    {
        return GetObjectType(L"Metadata/Effects/Effect");
    }
}
