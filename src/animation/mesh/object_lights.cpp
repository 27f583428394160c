/*
 * Keeps an object's scene lights in step with its world matrix. AddToScene makes one light per
 * mesh record or animated skeleton light and gives it to the scene, Update re-places those lights
 * by index, and RemoveFromScene takes them out and destroys them. Both walks must therefore go in
 * the same order. The scene is held by plain pointer and must outlive the lights' stay in it.
 */
#include "animation/mesh/object_lights.h"

namespace Animation
{
    Renderer::PlacedMeshLight PlaceSkeletonLight(const AnimatedLight& state, const Renderer::Matrix4& world)
    {
        Renderer::PlacedMeshLight placed;
        // Parameters 5, 0.4 and 0.8 give a spot range 5 and those two angles; a point light gets
        // range 5, zero angles and its direction untransformed.
        placed.spot = state.kind != 0;
        placed.position = Renderer::TransformCoord(state.position, world);
        placed.direction = placed.spot ? Renderer::TransformNormal(state.direction, world) : state.direction;
        placed.colour = state.colour;
        placed.range = state.parameters[0];
        placed.innerAngle = placed.spot ? state.parameters[1] : 0.0f;
        placed.outerAngle = placed.spot ? state.parameters[2] : 0.0f;
        placed.shadow = state.flag != 0;
        return placed;
    }

    std::unique_ptr<Renderer::Light> CreateSkeletonLight(const AnimatedLight& state, const Renderer::Matrix4& world)
    {
        Renderer::MeshLightMaker* maker = Renderer::GetMeshLightMaker();
        return maker ? maker->Create(PlaceSkeletonLight(state, world)) : nullptr;
    }

    void UpdateSkeletonLight(const AnimatedLight& state, const Renderer::Matrix4& world, Renderer::Light& light)
    {
        if (Renderer::MeshLightMaker* maker = Renderer::GetMeshLightMaker())
            maker->Update(light, PlaceSkeletonLight(state, world));
    }

    ObjectLights::~ObjectLights() { RemoveFromScene(); }

    void ObjectLights::Add(std::unique_ptr<Renderer::Light> light)
    {
        // Without a light maker nothing is made and the list stays empty.
        if (!light)
            return;
        // The scene gets a reference while m_lights owns the light; moving the pointer leaves the
        // light's address unchanged.
        m_scene->AddLight(*light);
        m_lights.push_back(std::move(light));
    }

    void ObjectLights::AddToScene(Renderer::Scene& scene, const std::vector<const Renderer::FixedMesh*>& meshes, const Renderer::Matrix4& world)
    {
        // Leaving first makes a repeated call start over instead of doubling the lights.
        RemoveFromScene();
        m_scene = &scene;
        for (const Renderer::FixedMesh* mesh : meshes)
            for (const Renderer::MeshLight& record : mesh->Lights())
                Add(Renderer::CreateMeshLight(record, world));
    }

    void ObjectLights::AddToScene(Renderer::Scene& scene, const SkeletonPose& pose, const Renderer::Matrix4& world)
    {
        RemoveFromScene();
        m_scene = &scene;
        for (const AnimatedLight& state : pose.Lights())
            Add(CreateSkeletonLight(state, world));
    }

    void ObjectLights::Update(const std::vector<const Renderer::FixedMesh*>& meshes, const Renderer::Matrix4& world)
    {
        std::size_t i = 0;
        for (const Renderer::FixedMesh* mesh : meshes)
            for (const Renderer::MeshLight& record : mesh->Lights())
            {
                // With fewer lights than records, as when no maker was installed, the walk ends
                // before the index passes the list.
                if (i == m_lights.size())
                    return;
                Renderer::UpdateMeshLight(record, *m_lights[i++], world);
            }
    }

    void ObjectLights::Update(const SkeletonPose& pose, const Renderer::Matrix4& world)
    {
        for (std::size_t i = 0; i < m_lights.size() && i < pose.Lights().size(); ++i)
            UpdateSkeletonLight(pose.Lights()[i], world, *m_lights[i]);
    }

    void ObjectLights::RemoveFromScene()
    {
        // The scene holds references, so lights leave it before clear destroys them. A second call
        // finds nothing to do.
        if (m_scene)
            for (const auto& light : m_lights)
                m_scene->RemoveLight(*light);
        m_lights.clear();
        m_scene = nullptr;
    }
}
