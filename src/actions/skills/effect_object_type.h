#pragma once
// Stand-in for the skills' getter of the plain effect object type ("Metadata/Effects/Effect"), the
// carrier of an animated effect that plays apart from the object that made it. The skill effects
// work replaces it with the getter that keeps the type loaded.

#include "game/object_type.h"

namespace Game
{
    GameObjectTypeHandle GetEffectObjectType();
}
