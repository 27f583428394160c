#pragma once
// Bone groups: named lists of points on an animated object that follow its animation (bones of its
// skeleton, or a point group of its fixed mesh), as the "bone_group" values of an object file give
// them; and the ribbon that a bone-group trail draws behind a group's points.

#include "animation/mesh/animated_skeleton.h"
#include "renderer/graphics_object.h"
#include "renderer/matrix_maths.h"
#include "renderer/mesh_draw_calls.h"
#include "renderer/mesh_section.h"
#include "renderer/texture_resource.h"

#include <memory>
#include <string>
#include <vector>

namespace Animation
{
    struct BoneGroup
    {
        std::string name;
        std::vector<int> bones;
        bool flag = false;
        // The bone names as listed, so that the indices can be found again in the skeleton the
        // object type ends with (a derived type may name another).
        std::vector<std::string> boneNames;
    };

    // Reads a value "name true|false bone bone ...". The bones are looked up in the skeleton; with
    // no skeleton (the object has a fixed mesh) the value must list none. Failures are
    // Resource::Exception named by the object file: "Couldn't read bone group", a bone name followed
    // by " does not exist", or a bone listed for a fixed mesh.
    BoneGroup ReadBoneGroup(const std::wstring& value, const AnimatedSkeleton* skeleton, const std::wstring& objectPath);
    // Finds the group's bones again in the skeleton: a name it lacks is left out of the group with a
    // warning naming the object file, so that no index past the skeleton is ever posed.
    void ResolveBoneGroup(BoneGroup& group, const AnimatedSkeleton& skeleton, const std::wstring& objectPath);
    // The "BoneGroups" section as written back: nothing without groups, and groups of an empty name
    // are left out.
    std::wstring WriteBoneGroups(const std::vector<BoneGroup>& groups, const AnimatedSkeleton* skeleton);
    // An object takes its groups from exactly one of a skeleton and a fixed mesh.
    void CheckBoneGroupSource(bool hasClientAnimationController, bool hasFixedMesh, const std::wstring& objectPath);

    // The model-space points of a skeleton group: the translation of each bone's current transform.
    // The second form refills the caller's vector, for per-frame use without allocating.
    std::vector<Renderer::Vector3> GroupPoints(const BoneGroup& group, const class SkeletonPose& pose);
    void GroupPoints(const BoneGroup& group, const class SkeletonPose& pose, std::vector<Renderer::Vector3>& points);

    // One vertex of a trail: position, place along the group (0 to 1), 0, and the scene time at
    // which its row was written.
    struct TrailVertex
    {
        float x, y, z;
        float along;
        float zero;
        float time;
    };
    static_assert(sizeof(TrailVertex) == 24);

    // The ribbon behind a group's points: a ring of rows, one started every 0.1 seconds, in a
    // default-pool index buffer and a dynamic vertex buffer, drawn oldest row first.
    class TrailRibbon
    {
    public:
        static constexpr float kRowSeconds = 0.1f;
        static constexpr std::uint32_t kColour = 0x80808080u;

        TrailRibbon();
        ~TrailRibbon();
        TrailRibbon(const TrailRibbon&) = delete;
        TrailRibbon& operator=(const TrailRibbon&) = delete;

        // Starts the ribbon over the world points at the scene time: R = lifetime x 10 + 4 rows,
        // rows 0 and 1 at the points, the draw call made with its bindings and enabled. A group of
        // fewer than 2 points makes no ribbon (false, nothing built). Buffer failures throw
        // std::runtime_error.
        bool Build(const std::vector<Renderer::Vector3>& worldPoints, float lifetime, double sceneTime, Platform::GraphicsDevice& device,
                   ::Resource::Handle<::Resource::TextureResource> texture);
        // While emitting: a new head row once 0.1 seconds have passed since the head started, the
        // points written into the head row, the buffers refreshed. Points of another count than the
        // ribbon was built with are ignored.
        void Emit(const std::vector<Renderer::Vector3>& worldPoints, double sceneTime);
        // Not emitting: releases the ribbon once its lifetime has passed since the head started.
        // True when it was released.
        bool Expire(double sceneTime);
        // The draw call, buffers and texture go.
        void Release();

        bool Built() const { return m_drawCall != nullptr; }
        std::uint32_t RowCount() const { return m_rows; }
        std::uint32_t HeadRow() const { return m_head; }
        bool Wrapped() const { return m_wrapped; }
        float Lifetime() const { return m_lifetime.value; }
        const std::vector<float>& Along() const { return m_along; }
        const Renderer::MeshSection& IndexRange() const { return m_indexRange; }
        const Renderer::StreamSourceObject& VertexStream() const { return m_vertexStream; }
        Renderer::DrawCalls::TrailDrawCall* DrawCall() const { return m_drawCall.get(); }

    private:
        void WriteRow(std::uint32_t row, const std::vector<Renderer::Vector3>& points, double time);
        void Upload();

        Renderer::FloatObject m_lifetime;
        Renderer::ColourObject m_colour{kColour};
        Renderer::TextureSamplerObject m_texture;
        Renderer::MeshSection m_indexRange;
        Renderer::StreamSourceObject m_vertexStream;
        std::vector<float> m_along;
        std::vector<TrailVertex> m_vertices;
        std::uint32_t m_rows = 0;
        std::uint32_t m_points = 0;
        std::uint32_t m_head = 0;
        bool m_wrapped = false;
        double m_headStart = 0.0;
        std::unique_ptr<Renderer::DrawCalls::TrailDrawCall> m_drawCall;
    };
}
