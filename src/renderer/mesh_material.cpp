/*
 * Keeps a single process-wide loader in a function-local static, so it exists on first use
 * whatever the order of static initialisation.
 */
#include "renderer/mesh_material.h"

namespace Renderer
{
    namespace
    {
        MeshMaterialLoader& Loader()
        {
            static MeshMaterialLoader loader;
            return loader;
        }
    }

    void SetMeshMaterialLoader(MeshMaterialLoader loader) { Loader() = std::move(loader); }

    MeshMaterial GetMeshMaterial(const std::wstring& path)
    {
        if (path.empty() || !Loader())
            return {};
        return Loader()(path);
    }
}
