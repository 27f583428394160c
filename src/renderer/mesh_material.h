#pragma once
// The material of a mesh section, as meshes need it: a counted device resource found by path,
// compared by identity. Whoever provides materials installs the loader at start-up; until then
// (and for an empty path) a section has no material.

#include "resource/handle.h"
#include "resource/resource.h"

#include <functional>
#include <string>

namespace Renderer
{
    using MeshMaterial = ::Resource::Handle<::Resource::Resource>;
    using MeshMaterialLoader = std::function<MeshMaterial(const std::wstring& path)>;

    // An empty loader removes the installed one.
    void SetMeshMaterialLoader(MeshMaterialLoader loader);
    // Null for an empty path or while no loader is installed; the loader's failures pass on.
    MeshMaterial GetMeshMaterial(const std::wstring& path);
}
