#pragma once
// The segments of a skinned mesh as object scripts show and hide them. The SkinMesh component type
// and component implement these; scripts find them through the component named "SkinMesh".

#include <cstddef>
#include <string>
#include <vector>

namespace Animation
{
    class MeshSegmentNames
    {
    public:
        virtual ~MeshSegmentNames() = default;
        virtual std::size_t GetMeshCount() const = 0;
        // In segment order.
        virtual const std::vector<std::wstring>& GetSegmentNames(std::size_t mesh) const = 0;
    };

    class MeshSegmentVisibility
    {
    public:
        virtual ~MeshSegmentVisibility() = default;
        // One flag per segment; set = shown.
        virtual const std::vector<bool>& GetVisibleSegments(std::size_t mesh) const = 0;
        virtual void SetVisibleSegments(std::size_t mesh, const std::vector<bool>& visible) = 0;
    };
}
