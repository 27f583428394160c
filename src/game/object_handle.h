#pragma once
// A way to name a game object across frames without keeping a pointer to it.

#include <cstdint>

namespace Game
{
    // A slot of the object registry's handle table and the generation that slot had when the object
    // took it. The slot's generation moves on when its object leaves the registry, so the handle of
    // an ended object resolves to nothing, even after its slot (or its id) has been given again.
    // Resolving one is an index and a comparison, where an id costs a search of the registry's maps.
    struct ObjectHandle
    {
        std::uint32_t slot = 0;
        // 0 for no object: a slot's generation never is.
        std::uint32_t generation = 0;

        explicit operator bool() const { return generation != 0; }
        bool operator==(const ObjectHandle&) const = default;
    };
}
