/*
 * Keeps the grids, the camera's views and the shared binding list in step while content, camera,
 * lights and device come and go. SetContent and OnDeviceReset both end in AttachContent, which
 * waits until content and device are both present; DetachContent undoes it on a content change or
 * a device loss. Changes that affect every shader program first update the program set, then go
 * through ProgramsChanged, which rebuilds at once or defers. Camera, content and lights are
 * borrowed pointers that the destructor still calls into, so each must be taken out of the scene
 * first or outlive it.
 */
#include "renderer/scene.h"

#include "renderer/render_system.h"
#include "renderer/shader_library.h"
#include "renderer/shader_program.h"

#include <algorithm>
#include <cmath>

namespace Renderer
{
    namespace
    {
        constexpr float kLightCellSize = 250.0f;
    }

    Scene::Scene(RenderSystem* renderSystem) : m_renderSystem(renderSystem)
    {
        // Bindings store the addresses of these members, so a later change of a value is seen
        // without binding it again. The cubes, their brightness and the fog values are left out
        // here and bound when they are first set.
        diffuseCube.sampler = {1, 2, 1, 1};
        specularCube.sampler = {1, 2, 1, 1};
        waterColour.value = {0.0f, 0.0f, 0.0f, 0.3f};
        waterScale.value = {0.007f, 0.007f, 0.009f, 0.009f};
        // Two directions, at 0.5 and 1 radian, scaled by 0.44 and 0.36: about (0.211, 0.386) in
        // the first pair and (0.303, 0.195) in the second.
        waterMovement.value = {std::sin(0.5f) * 0.44f, std::cos(0.5f) * 0.44f, std::sin(1.0f) * 0.36f, std::cos(1.0f) * 0.36f};
        AddBinding(107, diffuseCubeEnabled);
        AddBinding(108, specularCubeEnabled);
        AddBinding(91, time);
        AddBinding(112, fogEnable);
        AddBinding(115, groundScale);
        AddBinding(133, waterColour);
        AddBinding(134, waterSpec);
        AddBinding(135, waterScale);
        AddBinding(136, waterMovement);
    }

    Scene::~Scene()
    {
        // The camera's views are built on the grids, so they go before SetContent(nullptr)
        // destroys those.
        RemoveCameraBindings();
        DestroyCameraViews();
        m_camera = nullptr;
        SetContent(nullptr);
        if (m_directionalLight)
        {
            m_directionalLight->DetachView();
            m_directionalLight = nullptr;
        }
    }

    void Scene::RemoveBinding(std::int32_t parameterId, const GraphicsObject& object)
    {
        // A pair that is not bound is ignored. When the same pair was added twice, one copy stays
        // bound, and the order of the others is kept.
        const auto found = std::find(bindings.begin(), bindings.end(), Binding{parameterId, &object});
        if (found != bindings.end())
            bindings.erase(found);
    }

    void Scene::SetContent(SceneContent* content)
    {
        // Must run while the old grids still exist, because the old content's Detach is given
        // references to them.
        DetachContent();
        // Lights filed in the old grid leave it with it.
        for (Light* light : m_lights)
            light->gridEntry.Remove();
        // The directional light's view was attached to the draw-call grid, so it is detached
        // before that grid is destroyed.
        if (m_directionalLight)
            m_directionalLight->DetachView();
        m_drawCallGrid.reset();
        m_lightGrid.reset();
        m_content = content;
        if (!m_content)
            return;
        // Both grids cover the same area and differ only in cell size: the content chooses the
        // draw-call cell, the light cell is fixed.
        const auto [extentX, extentY] = m_content->Extent();
        const auto [originX, originY] = m_content->Origin();
        m_drawCallGrid = std::make_unique<SceneGrid>(m_content->CellSize(), originX, originY, extentX, extentY);
        m_lightGrid = std::make_unique<SceneGrid>(kLightCellSize, originX, originY, extentX, extentY);
        for (Light* light : m_lights)
            light->gridEntry.Insert(*m_lightGrid);
        if (m_directionalLight)
            m_directionalLight->AttachToGrid(*m_drawCallGrid);
        // Without a device this does nothing, and the content is attached by the next
        // OnDeviceReset.
        AttachContent();
    }

    void Scene::AttachContent()
    {
        if (!m_content || !m_device || m_contentAttached)
            return;
        CreateCameraViews();
        // Device resources are made before the content files its objects; DetachContent goes the
        // opposite way.
        m_content->CreateDeviceResources(*m_device);
        m_content->Attach(*m_drawCallGrid, *m_lightGrid, *this);
        // Set only after Attach returns, so program changes the content makes while attaching are
        // deferred to the check below.
        m_contentAttached = true;
        // The views were made before the content filed its objects: empty cells were hidden.
        if (m_camera)
            m_camera->RefreshViews();
        // However many changes were deferred, they cost one rebuild: a directional light and two
        // global effects added before the attach make three requests and one pass here.
        if (m_rebuildPending)
        {
            RebuildPrograms();
            m_rebuildPending = false;
        }
    }

    void Scene::DetachContent()
    {
        if (m_contentAttached)
        {
            // Cleared before Detach, so that changes the content makes while leaving, such as
            // removing its global effects, wait for the next attach instead of each rebuilding
            // every program.
            m_contentAttached = false;
            m_content->Detach(*m_drawCallGrid, *m_lightGrid, *this);
            m_content->ReleaseDeviceResources();
        }
        DestroyCameraViews();
    }

    void Scene::RemoveCameraBindings()
    {
        if (!m_camera)
            return;
        RemoveBinding(83, m_camera->viewProjection);
        RemoveBinding(95, m_camera->position);
        RemoveBinding(103, m_camera->upVector);
    }

    void Scene::AddCameraBindings()
    {
        if (!m_camera)
            return;
        AddBinding(83, m_camera->viewProjection);
        AddBinding(95, m_camera->position);
        AddBinding(103, m_camera->upVector);
    }

    void Scene::CreateCameraViews()
    {
        // A call that comes too early does nothing, and one that finds views already there leaves
        // them alone, so both SetCamera and AttachContent can call this.
        if (!m_camera || !m_content || !m_device || !m_drawCallGrid || m_camera->HasViews())
            return;
        m_camera->SetViews(std::make_unique<FrustumView>(*m_drawCallGrid, nullptr), std::make_unique<FrustumView>(*m_lightGrid, nullptr));
    }

    void Scene::DestroyCameraViews()
    {
        if (m_camera)
            m_camera->TakeViews();
    }

    void Scene::SetCamera(CameraBase* camera)
    {
        // The old camera's bindings are found by the addresses of its members, so they must be
        // removed before m_camera changes. The new camera is bound at once, even if its views have
        // to wait for content or a device.
        RemoveCameraBindings();
        DestroyCameraViews();
        m_camera = camera;
        CreateCameraViews();
        AddCameraBindings();
    }

    void Scene::RebuildPrograms()
    {
        // Counted before the early return, so RebuildCount() also rises in a scene without a
        // render system or device.
        ++m_rebuildCount;
        if (!m_renderSystem || !m_renderSystem->GetDevice())
            return;
        // Pending callbacks are cancelled before the programs are released, so that none arrives
        // for a program already gone.
        m_renderSystem->GetShaderLibrary().CancelPendingCallbacks();
        m_renderSystem->GetPrograms().ReleaseAll();
        m_renderSystem->GetPrograms().BuildAll(*m_renderSystem->GetDevice(), m_renderSystem->GetCapabilities());
    }

    void Scene::ProgramsChanged()
    {
        if (m_contentAttached)
            RebuildPrograms();
        else
            m_rebuildPending = true;
    }

    void Scene::SetDirectionalLight(Light* light)
    {
        // The limit changes only between having a directional light and having none. That also
        // changes the chain compared below from or to null, so the programs are always rebuilt
        // with it.
        MaxLightsPerDrawCall = light ? 3 : 4;
        Light* old = m_directionalLight;
        if (old)
        {
            old->DetachView();
            RemoveBinding(73, *old);
        }
        m_directionalLight = light;
        if (light)
        {
            if (m_drawCallGrid)
                light->AttachToGrid(*m_drawCallGrid);
            AddBinding(73, *light);
        }
        // Chains are compared by address: swapping one light for another that shares its chain
        // moves the view and binding 73 but rebuilds nothing.
        const FragmentChain* oldChain = old ? &old->Chain() : nullptr;
        const FragmentChain* newChain = light ? &light->Chain() : nullptr;
        if (oldChain == newChain)
            return;
        if (m_renderSystem)
        {
            if (oldChain)
                m_renderSystem->GetPrograms().RemoveGlobalChain(oldChain);
            if (newChain)
                m_renderSystem->GetPrograms().AddGlobalChain(*newChain, false);
        }
        ProgramsChanged();
    }

    namespace
    {
        // The (id, object) pairs of an effect's descriptors.
        std::vector<Binding> DescribedBindings(DrawCallEffectList& effect)
        {
            std::vector<Binding> out;
            // The null test covers an effect whose parameter range begins with a null pointer.
            // Objects in the result may be null, and callers skip those.
            for (const EffectParameter* const* p = effect.ParametersBegin(); p && p != effect.ParametersEnd(); ++p)
            {
                const GraphicsObjectProvider& record = (*p)->GetBinding(effect);
                out.push_back({record.parameterId, record.Object()});
            }
            return out;
        }
    }

    bool Scene::HasGlobalEffect(const DrawCallEffectList& effect) const
    {
        return std::find(m_globalEffects.begin(), m_globalEffects.end(), &effect) != m_globalEffects.end();
    }

    void Scene::AddGlobalEffect(DrawCallEffectList& effect)
    {
        if (HasGlobalEffect(effect))
            return;
        // Only the address is kept, so the effect must stay alive while it is held. Its chain must
        // not be null, since it is dereferenced below.
        m_globalEffects.push_back(&effect);
        if (m_renderSystem)
            m_renderSystem->GetPrograms().AddGlobalChain(*effect.chain, true);
        for (const Binding& b : DescribedBindings(effect))
            if (b.object)
                AddBinding(b.parameterId, *b.object);
        ProgramsChanged();
    }

    void Scene::RemoveGlobalEffect(DrawCallEffectList& effect)
    {
        if (!HasGlobalEffect(effect))
            return;
        std::erase(m_globalEffects, &effect);
        if (m_renderSystem)
            m_renderSystem->GetPrograms().RemoveGlobalChain(effect.chain);
        // The descriptors are read again here, so they must still name the same objects as when
        // the effect was added; otherwise the old bindings would not be found.
        for (const Binding& b : DescribedBindings(effect))
            if (b.object)
                RemoveBinding(b.parameterId, *b.object);
        ProgramsChanged();
    }

    void Scene::AddLight(Light& light)
    {
        // A light already in the set is not filed in the grid a second time. With no grid yet,
        // SetContent files it later.
        if (!m_lights.insert(&light).second)
            return;
        if (m_lightGrid)
            light.gridEntry.Insert(*m_lightGrid);
    }

    void Scene::RemoveLight(Light& light)
    {
        if (m_lights.erase(&light) == 0)
            return;
        light.gridEntry.Remove();
    }

    void Scene::SetEnvironmentTextures(::Resource::Handle<::Resource::TextureResource> diffuse, ::Resource::Handle<::Resource::TextureResource> specular)
    {
        // The enabled flags still hold the previous state here, and every comparison below relies
        // on that until each flag is updated. Going from only a diffuse cube to only a specular
        // one keeps 109 bound, removes 105, adds 106 and changes the programs; replacing one
        // diffuse texture with another changes no binding.
        const bool anyBefore = diffuseCubeEnabled.value || specularCubeEnabled.value;
        diffuseCube.texture = std::move(diffuse);
        specularCube.texture = std::move(specular);
        const bool diffuseSet = bool(diffuseCube.texture), specularSet = bool(specularCube.texture);
        const bool cubesChanged = diffuseSet != diffuseCubeEnabled.value || specularSet != specularCubeEnabled.value;
        if (!anyBefore && (diffuseSet || specularSet))
            AddBinding(109, cubeBrightness);
        else if (anyBefore && !diffuseSet && !specularSet)
            RemoveBinding(109, cubeBrightness);
        if (diffuseSet != diffuseCubeEnabled.value)
        {
            diffuseCubeEnabled.value = diffuseSet;
            if (diffuseSet)
                AddBinding(105, diffuseCube);
            else
                RemoveBinding(105, diffuseCube);
        }
        if (specularSet != specularCubeEnabled.value)
        {
            specularCubeEnabled.value = specularSet;
            if (specularSet)
                AddBinding(106, specularCube);
            else
                RemoveBinding(106, specularCube);
        }
        // The lit programs sample only the cubes the environment has: another set of cubes needs
        // other programs.
        if (cubesChanged && m_renderSystem)
        {
            // The program set must know the new cubes first, because ProgramsChanged may rebuild
            // immediately.
            m_renderSystem->GetPrograms().SetEnvironmentCubes(diffuseSet, specularSet);
            ProgramsChanged();
        }
    }

    void Scene::SetFog(float start, float end, float r, float g, float b)
    {
        fogValues.value = {start, end, 0.0f, 0.0f};
        fogColour.value = {r, g, b, 0.0f};
        // Fog already bound takes the new values through the same objects; binding again would
        // leave duplicates that ClearFog removes only once.
        if (m_fogBound)
            return;
        AddBinding(113, fogValues);
        AddBinding(114, fogColour);
        m_fogBound = true;
    }

    void Scene::ClearFog()
    {
        if (!m_fogBound)
            return;
        RemoveBinding(113, fogValues);
        RemoveBinding(114, fogColour);
        m_fogBound = false;
    }

    void Scene::OnDeviceReset(Platform::GraphicsDevice& device)
    {
        m_device = &device;
        AttachContent();
        // No instancing context: the queues keep what they hold.
    }

    void Scene::OnDeviceLost()
    {
        if (m_camera)
            m_camera->queue.Clear();
        if (m_directionalLight && m_directionalLight->shadowQueue)
            m_directionalLight->shadowQueue->Clear();
        for (Light* light : m_lights)
            if (light->shadowQueue)
                light->shadowQueue->Clear();
        // The content pointer and the grids survive the loss, so OnDeviceReset can attach the same
        // content again.
        DetachContent();
        m_device = nullptr;
    }

    void Scene::CollectShadowLights(std::vector<std::pair<Light*, int>>& out) const
    {
        out.clear();
        // Slot 3 stays reserved even when the directional light casts no shadows. With one local
        // light and a casting directional light the slots are 0 and 3, so a slot is not always the
        // pair's index.
        const std::size_t limit = m_directionalLight ? 3 : 4;
        if (m_camera)
            for (Light* light : m_camera->shadowLights)
            {
                if (out.size() >= limit)
                    break;
                out.emplace_back(light, int(out.size()));
            }
        if (m_directionalLight && m_directionalLight->CastsShadows())
            out.emplace_back(m_directionalLight, 3);
    }
}
