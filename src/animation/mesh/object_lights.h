#pragma once
// The scene lights an animated object carries while it is in a scene: one per light record of its
// fixed meshes (visible or not), or one per animated light of its skeleton, created when it enters
// the scene, re-placed every frame by its world matrix and removed when it leaves.

#include "animation/mesh/skeleton_pose.h"
#include "renderer/fixed_mesh.h"
#include "renderer/light.h"
#include "renderer/mesh_light.h"
#include "renderer/scene.h"

#include <memory>
#include <vector>

namespace Animation
{
    // Where a skeleton light shines under the world matrix: a spot light (kind not 0) with its
    // direction and three parameters as range and the two angles, else a point light with the
    // first parameter as radius.
    Renderer::PlacedMeshLight PlaceSkeletonLight(const AnimatedLight& state, const Renderer::Matrix4& world);
    // Scene lights through the installed light maker (null without one).
    std::unique_ptr<Renderer::Light> CreateSkeletonLight(const AnimatedLight& state, const Renderer::Matrix4& world);
    void UpdateSkeletonLight(const AnimatedLight& state, const Renderer::Matrix4& world, Renderer::Light& light);

    class ObjectLights
    {
    public:
        ObjectLights() = default;
        ObjectLights(const ObjectLights&) = delete;
        ObjectLights& operator=(const ObjectLights&) = delete;
        ~ObjectLights();

        // Enters the scene with the lights of the fixed meshes, in mesh then record order.
        void AddToScene(Renderer::Scene& scene, const std::vector<const Renderer::FixedMesh*>& meshes, const Renderer::Matrix4& world);
        // Enters the scene with the skeleton's animated lights.
        void AddToScene(Renderer::Scene& scene, const SkeletonPose& pose, const Renderer::Matrix4& world);
        // Re-places each light from the same records or states it was made from.
        void Update(const std::vector<const Renderer::FixedMesh*>& meshes, const Renderer::Matrix4& world);
        void Update(const SkeletonPose& pose, const Renderer::Matrix4& world);
        // Every light leaves the scene and is destroyed.
        void RemoveFromScene();

        Renderer::Scene* GetScene() const { return m_scene; }
        const std::vector<std::unique_ptr<Renderer::Light>>& Lights() const { return m_lights; }

    private:
        void Add(std::unique_ptr<Renderer::Light> light);

        Renderer::Scene* m_scene = nullptr;
        std::vector<std::unique_ptr<Renderer::Light>> m_lights;
    };
}
