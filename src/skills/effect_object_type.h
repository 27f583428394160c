#pragma once
// The object type of every client-only effect object the skills place in the world: an object whose
// Animated component shows one row of Data/MiscAnimated.dat and that ends itself when its animated
// object is done.

#include "object_model/object_type.h"
#include "resource/manager.h"

namespace Game
{
    inline constexpr const wchar_t* kEffectObjectTypePath = L"Metadata/Effects/Effect";

    // A counted handle to "Metadata/Effects/Effect" in the manager: found, or loaded and registered
    // (a missing file is reported and served from its replacement name when there is one, else
    // File::FileNotFound passes on).
    GameObjectTypeHandle GetEffectObjectType(::Resource::Manager& manager = ::Resource::Manager::GetGlobal());
}
