#pragma once
// Where an animated object's decals go: the area's decal grid, handed to the object with its
// scene. Only what laying one decal needs; the terrain scene implements it.

#include "renderer/material_atlas.h"
#include "resource/handle.h"

namespace Animation
{
    // One decal on the ground: the atlas and its group (the frames), the centre in world x and y,
    // half the side of its square, its turn in radians and the parameter its shader gets.
    struct DecalPlacement
    {
        ::Resource::Handle<Materials::MaterialAtlas> atlas;
        const Materials::MaterialAtlasEntry* group = nullptr;
        float x = 0.0f;
        float y = 0.0f;
        float size = 0.0f;
        float angle = 0.0f;
        float parameter = 0.0f;
        bool mirrored = false;
    };

    class DecalTarget
    {
    public:
        // A decal whose centre lies outside the target is dropped by it.
        virtual void AddDecal(const DecalPlacement& decal) = 0;

    protected:
        ~DecalTarget() = default;
    };
}
