#pragma once
// Environment settings: one file per area (Metadata/EnvironmentSettings/<name>.env) setting the look
// of its world: the sun or moon, the light that follows the player, post-processing values,
// irradiance cube maps, water, fog, the ground texture scale, a weather particle effect, global
// draw-call effects, a lightning flag, camera values, the post transform and effect spawners.

#include "renderer/draw_call_effect.h"
#include "renderer/post_processing.h"
#include "renderer/texture_resource.h"
#include "resource/handle.h"
#include "resource/resource.h"

#include <array>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace Renderer
{
    struct DirectionalLightSettings
    {
        bool flag = false;
        float polarAngle = 2.3561945f;  // radians
        float azimuth = 5.4977875f;     // radians
        float red = 1.0f, green = 1.0f, blue = 1.0f;
        float intensity = 1.0f;
        std::array<float, 3> further = {1.0f, 0.0f, 1000.0f};
    };

    struct PlayerLightSettings
    {
        bool flag = true;
        float a = 1.0f;
        float b = 0.6283185f;
        float c = 1.0f, d = 1.0f, e = 0.7f;
    };

    struct IrradianceSettings
    {
        ::Resource::Handle<::Resource::TextureResource> diffuseCube;
        float diffuseBrightness = 1.0f;
        ::Resource::Handle<::Resource::TextureResource> specularCube;
        float specularBrightness = 1.0f;
    };

    struct WaterSettings
    {
        float red = 0.0f, green = 0.0f, blue = 0.0f, alpha = 0.3f;
        float specular = 0.3f;
        float scale1 = 0.007f, scale2 = 0.009f;
        float angle1 = 0.5f, angle2 = 1.0f;
        float speed1 = 0.44f, speed2 = 0.36f;
    };

    struct FogSettings
    {
        float start = 0.0f, end = 200.0f;
        float red = 0.0f, green = 0.0f, blue = 0.0f;
    };

    struct CameraSettings
    {
        float first = 75.0f;  // never above 200
        float second = 3000.0f;
    };

    struct EffectSpawnerSettings
    {
        float value = 1.0f;
        std::vector<std::wstring> typePaths;
        std::vector<::Resource::Handle<::Resource::Resource>> types;
    };

    // The particle effects and animated-object types an environment names belong to the animation
    // layer, which sits above the renderer: it registers the loaders. Without them the paths are
    // kept and no handle is made.
    struct EnvironmentResourceLoaders
    {
        std::function<::Resource::Handle<::Resource::Resource>(const std::wstring& path)> particleEffect;
        std::function<::Resource::Handle<::Resource::Resource>(const std::wstring& path)> animatedObjectType;
    };
    void SetEnvironmentResourceLoaders(EnvironmentResourceLoaders loaders);

    // The cube-texture counterpart of the texture load: cached under the path in the manager.
    ::Resource::Handle<::Resource::TextureResource> LoadCubeTexture(const std::wstring& path, ::Resource::Manager& manager);

    class EnvironmentSettings final : public ::Resource::Resource
    {
    public:
        // Defaults, then the file. A missing file is logged and leaves the defaults; any other
        // failure throws Resource::Exception named for the path, its message ending with
        // "\nWhile reading environment settings file".
        EnvironmentSettings(std::wstring path, ::Resource::Manager& owner);
        // Defaults only.
        EnvironmentSettings();
        ~EnvironmentSettings() override;

        // Reads the sections in order; stops quietly where a file may end. Throws
        // Resource::Exception (unnamed) with the section's message.
        void Read(std::wistream& stream);

        bool directionalLightPresent = false;
        DirectionalLightSettings directionalLight;
        bool lightning = false;
        bool playerLightPresent = false;
        PlayerLightSettings playerLight;
        PostProcessingSettings postProcessing;
        IrradianceSettings irradiance;
        WaterSettings water;
        bool fogEnabled = false;
        FogSettings fog;
        float groundScale = 0.005f;
        std::wstring particleEffectPath;
        ::Resource::Handle<::Resource::Resource> particleEffect;
        std::vector<std::unique_ptr<DrawCallEffectList>> globalEffects;
        CameraSettings camera;
        PostTransformSettings postTransform;
        EffectSpawnerSettings effectSpawners;
    };

    class Scene;
    // How an area's settings reach the scene when its world applies them: the post-processing part
    // through the scene's environment event first, then the cube maps with their brightness, the
    // fog (or none), the ground and water values every shader shares, and the global effects.
    // Camera values, effect spawners and the lightning's light belong to the world itself.
    void ApplyEnvironmentSettings(const EnvironmentSettings& settings, Scene& scene);
    // The settings' global effects leave the scene again (before the settings go).
    void RemoveEnvironmentSettings(const EnvironmentSettings& settings, Scene& scene);

    // The settings file at the path through the device-resource manager: the one already loaded, or
    // loaded and registered now. A resource of another type under the path is an error.
    Resource::Handle<EnvironmentSettings> LoadEnvironmentSettings(const std::wstring& path);

    class DirectionalLight;
    // Keeps the scene's directional light as the settings (none: no light) ask: made, changed in
    // place, or removed, also when its shadow flag changes, which a made light cannot take.
    void ApplyDirectionalLight(const EnvironmentSettings* settings, Scene& scene, std::unique_ptr<DirectionalLight>& light);

    struct DirectionalLightState
    {
        std::array<float, 3> direction;
        std::array<float, 3> colour;
    };
    // The directional light of a lightning storm at a running time in seconds: the configured light
    // until a flash, then a bright white light from a direction that jumps with each flash.
    DirectionalLightState ComputeDirectionalLight(const DirectionalLightSettings& settings, double time);
}
