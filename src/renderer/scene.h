#pragma once
// The scene the renderer draws: its camera, lights and directional light, the area content that
// sizes its two grids (draw calls, and lights with cells of 250 units) and files its objects in
// them, the environment values every shader shares, and the scene-wide parameter bindings every
// draw sees beside its own. Content, camera and device may arrive in any order: the grids exist
// while content is set, the camera's views while a camera, content and a device exist.

#include "renderer/camera.h"
#include "renderer/draw_call_effect.h"
#include "renderer/fragment_chain.h"
#include "renderer/graphics_object.h"
#include "renderer/light.h"
#include "renderer/scene_grid.h"
#include "utility/event.h"

#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace Renderer
{
    class RenderSystem;
    class Scene;
    struct PostProcessingSettings;
    struct PostTransformSettings;

    // The area content (the terrain scene): what sizes the grids and files its objects in them.
    class SceneContent
    {
    public:
        virtual ~SceneContent() = default;
        // World size along x and y; world position of the low corner; the draw-call grid's cell.
        virtual std::pair<float, float> Extent() const = 0;
        virtual std::pair<float, float> Origin() const = 0;
        virtual float CellSize() const = 0;
        virtual void CreateDeviceResources(Platform::GraphicsDevice& device) = 0;
        virtual void ReleaseDeviceResources() = 0;
        virtual void Attach(SceneGrid& drawCallGrid, SceneGrid& lightGrid, Scene& scene) = 0;
        virtual void Detach(SceneGrid& drawCallGrid, SceneGrid& lightGrid, Scene& scene) = 0;
    };

    class Scene
    {
    public:
        // Binds, in this order: 107, 108, 91, 112, 115, 133, 134, 135, 136. renderSystem: whose
        // shader programs are rebuilt when every shader's content changes (none in tests that need
        // no programs).
        explicit Scene(RenderSystem* renderSystem = nullptr);
        ~Scene();
        Scene(const Scene&) = delete;
        Scene& operator=(const Scene&) = delete;

        // Lists accept duplicates; removal takes out the first pair equal in id and object.
        void AddBinding(std::int32_t parameterId, const GraphicsObject& object) { bindings.push_back({parameterId, &object}); }
        void RemoveBinding(std::int32_t parameterId, const GraphicsObject& object);

        void SetContent(SceneContent* content);
        SceneContent* GetContent() const { return m_content; }
        // The four steps of a camera change, and the whole change at once.
        void RemoveCameraBindings();
        void DestroyCameraViews();
        void CreateCameraViews();
        void AddCameraBindings();
        void SetCamera(CameraBase* camera);
        CameraBase* GetCamera() const { return m_camera; }

        void SetDirectionalLight(Light* light);
        Light* GetDirectionalLight() const { return m_directionalLight; }
        void AddLight(Light& light);
        void RemoveLight(Light& light);
        const std::set<Light*>& Lights() const { return m_lights; }

        // An effect every shader program includes (an area's global effects): its chain joins the
        // program set's conditional global chains and the values its descriptors name join the
        // scene's bindings; then every program is rebuilt (now, or at the next content attach).
        // Once per effect: adding one the scene holds, or removing one it does not, does nothing,
        // so that settings applied again leave no copy bound after they are removed.
        void AddGlobalEffect(DrawCallEffectList& effect);
        void RemoveGlobalEffect(DrawCallEffectList& effect);
        bool HasGlobalEffect(const DrawCallEffectList& effect) const;

        // Raised with the post-processing part of an area's environment when it is applied; the
        // render system hands it to post-processing.
        Utility::Event<const PostProcessingSettings&, const PostTransformSettings&> environmentChanged;
        // Raised by the content with a screen fade of that many seconds, in (the picture appears)
        // or out; the render system hands it to post-processing.
        Utility::Event<float, bool> fadeStarted;

        // The irradiance cubes (either may be empty). The programs sample only the cubes that are
        // set, so a change in which are set rebuilds them.
        void SetEnvironmentTextures(::Resource::Handle<::Resource::TextureResource> diffuse, ::Resource::Handle<::Resource::TextureResource> specular);
        void SetFog(float start, float end, float r, float g, float b);
        void ClearFog();

        void OnDeviceReset(Platform::GraphicsDevice& device);
        void OnDeviceLost();
        // At most four (light, slot) pairs: three local lights and slot 3 with a directional light.
        void CollectShadowLights(std::vector<std::pair<Light*, int>>& out) const;

        SceneGrid* DrawCallGrid() const { return m_drawCallGrid.get(); }
        SceneGrid* LightGrid() const { return m_lightGrid.get(); }
        bool ContentAttached() const { return m_contentAttached; }
        bool RebuildPending() const { return m_rebuildPending; }
        int RebuildCount() const { return m_rebuildCount; }
        Platform::GraphicsDevice* Device() const { return m_device; }

        std::vector<Binding> bindings;
        BoolObject diffuseCubeEnabled{false};
        TextureSamplerObject diffuseCube;
        BoolObject specularCubeEnabled{false};
        TextureSamplerObject specularCube;
        VectorObject cubeBrightness;
        FloatObject time{0.0f};
        BoolObject fogEnable{false};
        VectorObject fogValues;
        VectorObject fogColour;
        FloatObject groundScale{0.005f};
        VectorObject waterColour;
        VectorObject waterScale;
        VectorObject waterMovement;
        FloatObject waterSpec{0.3f};

    private:
        void AttachContent();
        void DetachContent();
        // Rebuilds every program now when the content is attached, else at the next attach.
        void ProgramsChanged();
        void RebuildPrograms();

        RenderSystem* m_renderSystem;
        CameraBase* m_camera = nullptr;
        SceneContent* m_content = nullptr;
        std::unique_ptr<SceneGrid> m_drawCallGrid;
        std::unique_ptr<SceneGrid> m_lightGrid;
        bool m_contentAttached = false;
        Platform::GraphicsDevice* m_device = nullptr;
        std::set<Light*> m_lights;
        std::vector<DrawCallEffectList*> m_globalEffects;
        Light* m_directionalLight = nullptr;
        bool m_fogBound = false;
        bool m_rebuildPending = false;
        int m_rebuildCount = 0;
    };
}
