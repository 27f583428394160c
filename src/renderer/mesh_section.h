#pragma once
// A mesh section: one range of a mesh's index buffer (buffer, index count, primitive count, start
// index, primitive type), ordered by buffer, then index count, then start index. Skinned meshes,
// fixed meshes, trails and tile meshes draw through it.

#include "renderer/graphics_object.h"

namespace Renderer
{
    using MeshSection = IndexBufferObject;
}
