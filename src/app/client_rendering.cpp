/*
 * Connects animated objects to the renderer by handing each side the pieces it calls back into.
 * InstallClientRendering is the single entry: it registers a device listener and sets the
 * component installer, the mesh material loader and the mesh light maker. A light placed on a mesh
 * passes through Describe into a light description, from which a light is created or an existing
 * one updated. Device events reach the draw calls and trails through static calls that address all
 * of them at once.
 */
#include "app/client_rendering.h"

#include "animation/animated_object_register.h"
#include "animation/client/animated_render.h"
#include "animation/client/bone_group_trail.h"
#include "app/device_listener.h"
#include "animation/client/mesh_components.h"
#include "animation/effects/client_components.h"
#include "renderer/device_resource_manager.h"
#include "renderer/light_kinds.h"
#include "renderer/material.h"
#include "renderer/mesh_light.h"
#include "renderer/mesh_material.h"

namespace Client
{
    namespace
    {
        // Create and Update both convert through this function, so a light reads its placement the
        // same way when made and when moved. The placement's inner angle becomes angleA and its
        // outer angle becomes halfAngle.
        Renderer::LightDescription Describe(const Renderer::PlacedMeshLight& placed)
        {
            Renderer::LightDescription d;
            d.spot = placed.spot;
            d.colour = {placed.colour[0], placed.colour[1], placed.colour[2]};
            d.position = placed.position;
            d.direction = placed.direction;
            d.range = placed.range;
            d.angleA = placed.innerAngle;
            d.halfAngle = placed.outerAngle;
            d.castsShadows = placed.shadow;
            return d;
        }

        // The placement is already in world space: the lights are made under the identity.
        class DescriptionLightMaker final : public Renderer::MeshLightMaker
        {
        public:
            std::unique_ptr<Renderer::Light> Create(const Renderer::PlacedMeshLight& placed) override
            {
                return Renderer::CreateLightFromDescription(Describe(placed), Renderer::Identity());
            }
            // Rewrites the light it is given, so whoever holds that light keeps the same object.
            void Update(Renderer::Light& light, const Renderer::PlacedMeshLight& placed) override
            {
                Renderer::UpdateLightFromDescription(Describe(placed), Renderer::Identity(), light);
            }
        };

        // Trails keep their buffers in the default pool: they go with a lost device and come back
        // after the reset. Mesh draw calls point into the meshes' sections, which a destroyed
        // device takes (listeners hear of the destruction before the resources, and of the
        // creation after them).
        class DrawingDeviceListener final : public DeviceListener
        {
        public:
            void FrameMove(std::uint64_t, std::uint32_t) override {}
            void FrameRender(Platform::GraphicsDevice&, double, double) override {}
            Platform::HResult OnDeviceCreated(Platform::GraphicsDevice&, const Platform::SurfaceDescription&) override
            {
                Animation::Components::AnimatedRender::DeviceCreatedForAll();
                return 0;
            }
            Platform::HResult OnDeviceReset(Platform::GraphicsDevice& device, const Platform::SurfaceDescription&) override
            {
                Animation::Components::BoneGroupTrail::DeviceResetForAll(device);
                return 0;
            }
            void OnDeviceLost() override { Animation::Components::BoneGroupTrail::DeviceLostForAll(); }
            void OnDeviceDestroyed() override { Animation::Components::AnimatedRender::DeviceDestroyedForAll(); }
            bool HandleWindowMessage(Platform::WindowHandle, std::uint32_t, Platform::WParam, Platform::LParam) override { return false; }
        };
    }

    void InstallClientRendering()
    {
        static DescriptionLightMaker lightMaker;
        static DrawingDeviceListener drawingListener;
        // A function-local static is initialised once, so the comma expression adds the listener
        // on the first call and a repeated call adds no second one. The setters below do run
        // again, with the same values.
        static const bool listening = (AddDeviceListener(&drawingListener), true);
        (void)listening;
        Animation::SetClientComponentInstaller(&Animation::Components::InstallClientComponents);
        Renderer::SetMeshMaterialLoader([](const std::wstring& path) -> Renderer::MeshMaterial {
            // The resource manager is looked up at each load, not when the loader is installed.
            return Materials::GetMaterial(path, ::Resource::GetDeviceResourceManager());
        });
        Renderer::SetMeshLightMaker(&lightMaker);
    }
}
