#pragma once
// The renderer's one global object: the device and its state, the display settings in force, the
// device capabilities, the shader library and program set, and the frame. The steps that belong
// to other parts (the scene and its draw context, post-processing, shadow maps, tile mapping) are
// called through RenderParts in the order they run. Its defaults do nothing; SceneFrame supplies
// the scene's, and LitSceneFrame adds shadow maps, tile mapping and post-processing. The
// shader steps of RenderParts run right after the render system's own shader work, so tests can
// see the order.

#include "platform/device/graphics_device.h"
#include "renderer/render_queue.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Renderer
{
    class ShaderLibrary;
    class ShaderProgramSet;
    class Scene;
    struct PostProcessingSettings;
    struct PostTransformSettings;

    // The display settings as the renderer reads them.
    struct DisplaySettings
    {
        std::int32_t adapter = 0;
        bool instancing = false;
        bool shaderModel3 = true;
        std::int32_t reflections = 1;
        std::int32_t shadowType = 2;
        bool blurShadows = true;
        bool postProcessing = true;
        std::int32_t width = 800;
        std::int32_t height = 600;
        std::int32_t borderless = 0;
        bool fullscreen = false;
        bool vsync = true;
        std::int32_t multisampleType = 0;
        std::int32_t multisampleQuality = 0;
        std::int32_t textureQuality = 0;
        std::int32_t maxAnisotropy = 4;
        friend bool operator==(const DisplaySettings&, const DisplaySettings&) = default;
    };

    // Change flags of ApplyDisplaySettings.
    enum SettingsChange : std::uint32_t
    {
        kChangeShaders = 0x02,
        kChangeTextureQuality = 0x04,
        kChangeInstancing = 0x10,
        kChangeShadows = 0x20,
        kChangePostProcessing = 0x40,
        kChangeDevice = 0x80,
    };
    std::uint32_t ChangeFlags(const DisplaySettings& before, const DisplaySettings& after);

    struct DeviceCapabilities
    {
        std::uint32_t maxAnisotropy = 1;
        std::uint32_t pixelShaderMajor = 0;
        // First (none, 0), then (nonmaskable, q) for each quality level.
        std::vector<std::pair<std::int32_t, std::int32_t>> multisamples;
        bool argbBackBuffer = false;
        // Ocean water displaces its vertices with a texture read in the vertex shader.
        bool oceanWater = false;
        bool Acceptable() const { return pixelShaderMajor >= 2; }
    };
    inline constexpr std::int32_t kMultisampleNonMaskable = 1;
    DeviceCapabilities BuildCapabilities(const Platform::DeviceCaps& caps, Platform::PixelFormat backBufferFormat);

    // What the device-selection callback may change before a device is made.
    struct DeviceSettings
    {
        std::int32_t adapter = 0;
        bool referenceDevice = false;
        Platform::PresentParameters present;
        bool autoDepthStencil = false;
        Platform::PixelFormat depthStencilFormat = Platform::PixelFormat::Unknown;
    };

    // Steps of later Parts, in the order the device life and the frame call them.
    class RenderParts
    {
    public:
        virtual ~RenderParts() = default;
        // Called once by the render system that owns the parts, after its members exist.
        virtual void Attach(RenderSystem&) {}
        // Device created (after the capabilities are known).
        virtual Platform::HResult CreateDrawContext(Platform::GraphicsDevice&) { return Platform::kOk; }
        virtual Platform::HResult BuildShaderPrograms(Platform::GraphicsDevice&) { return Platform::kOk; }
        virtual Platform::HResult CreateTileMappingTexture(Platform::GraphicsDevice&) { return Platform::kOk; }
        virtual Platform::HResult SetUpShadowMaps(Platform::GraphicsDevice&, const DisplaySettings&) { return Platform::kOk; }
        virtual Platform::HResult LoadPostProcessing(Platform::GraphicsDevice&, const DisplaySettings&) { return Platform::kOk; }
        // Device reset.
        virtual Platform::HResult CreateInstancingBuffers(Platform::GraphicsDevice&) { return Platform::kOk; }
        virtual Platform::HResult ResetScene(Platform::GraphicsDevice&, bool withInstancing) { (void)withInstancing; return Platform::kOk; }
        virtual Platform::HResult ResetShadowMaps(Platform::GraphicsDevice&) { return Platform::kOk; }
        virtual Platform::HResult ResetPostProcessing(Platform::GraphicsDevice&, const Platform::SurfaceDescription&) { return Platform::kOk; }
        // Device lost and destroyed.
        virtual void PostProcessingLost() {}
        virtual void ShadowMapsLost() {}
        virtual void SceneLost() {}
        virtual void DrawContextLost() {}
        virtual void CancelPendingCompiles() {}
        virtual void ReleaseEffects() {}
        virtual void ReleaseTileMappingDevice() {}
        virtual void ReleaseShaderPrograms() {}
        virtual void DeleteDrawContext() {}
        // Frame.
        virtual void FitShadowProjection() {}
        virtual void AdvanceFade(float) {}
        virtual void DeliverFinishedShaders() {}
        virtual bool HasCamera() const { return false; }
        // Whether the post-processing chain exists to capture the scene; until it does, the frame
        // clears the back buffer and draws into it whatever the setting says.
        virtual bool HasPostProcessing() const { return false; }
        // Shadow maps (step 5, only with a shadow type): drawn first, into their own targets, with
        // sRGB writes off.
        virtual void DrawShadowMaps(Platform::GraphicsDevice&, const DisplaySettings&) {}
        // The scene capture's start (step 6 with post-processing), in place of the back buffer's clear.
        virtual void BeginSceneCapture(Platform::GraphicsDevice&) {}
        // Main passes, post-processing and the restored defaults (steps 8 to 11).
        virtual void DrawCameraFrame(Platform::GraphicsDevice&, const DisplaySettings&) {}
        // Display-settings handlers.
        virtual void ApplyShadowSettings(int deviceState) { (void)deviceState; }
        virtual void RebuildShaderPrograms() {}
        virtual void ApplyInstancingSetting(int deviceState) { (void)deviceState; }
        virtual void ApplyPostProcessingSetting(int deviceState) { (void)deviceState; }
        // The post-processing part of an area's environment.
        virtual void OnSceneEnvironmentChanged(const PostProcessingSettings&, const PostTransformSettings&) {}
        // A screen fade the scene's content asked for.
        virtual void StartFade(float duration, bool fadeIn) { (void)duration, (void)fadeIn; }
        // Main's shutdown: the post transform's device resource is let go.
        virtual void ReleasePostProcessingResources() {}
    };

    class RenderSystem
    {
    public:
        // With the default shader library (fragment files from File::CurrentPack, its compile thread).
        explicit RenderSystem(std::unique_ptr<RenderParts> parts = std::make_unique<RenderParts>());
        // With a library of the caller's (tests: a fake compiler, another pack).
        RenderSystem(std::unique_ptr<RenderParts> parts, std::unique_ptr<ShaderLibrary> library);
        ~RenderSystem();
        RenderSystem(const RenderSystem&) = delete;
        RenderSystem& operator=(const RenderSystem&) = delete;

        Platform::HResult OnDeviceCreated(Platform::GraphicsDevice& device);
        Platform::HResult OnDeviceReset(Platform::GraphicsDevice& device);
        // The render system's own steps of a loss (the callback runs the listeners before them and
        // the device resources after).
        void OnDeviceLost();
        void OnDeviceDestroyed();
        void RenderFrame(float elapsed);
        void ApplyDisplaySettings(const DisplaySettings& settings);

        // Device selection.
        bool IsDeviceAcceptable(const Platform::DeviceCaps& caps, Platform::PixelFormat backBufferFormat) const;
        // adapters: the adapters' descriptions in order; canUseArgb: whether the adapter takes an
        // A8R8G8B8 back buffer.
        bool ModifyDeviceSettings(DeviceSettings& settings, const Platform::DeviceCaps& caps, bool canUseArgb,
                                  const std::vector<std::wstring>& adapters) const;

        // Hooks to the application: the testing master's status, the framework's device change (it
        // may destroy and recreate the device, calling back into this object), the resources that
        // depend on the texture quality.
        std::function<void(const std::wstring& name, const std::wstring& text)> sendStatus;
        std::function<void(const DisplaySettings&)> changeDevice;
        std::function<void()> reloadQualityDependentResources;

        int GetDeviceState() const { return m_deviceState; }
        Platform::GraphicsDevice* GetDevice() const { return m_device; }
        const DisplaySettings& GetSettings() const { return m_settings; }
        const DeviceCapabilities* GetCapabilities() const { return m_capabilities.get(); }
        std::uint64_t FrameDrawCount() const { return m_frameDrawCount; }
        // Seconds since the frame loop started, written by every frame move (the scene's "time"
        // binding reads it once the scene is built).
        void SetTime(float time);
        float GetTime() const { return m_time; }
        RenderParts& Parts() { return *m_parts; }
        ShaderLibrary& GetShaderLibrary() { return *m_shaderLibrary; }
        ShaderProgramSet& GetPrograms() { return *m_programs; }
        Scene& GetScene() { return *m_scene; }

        // Draws the records [first, end) of a queue with a fresh draw state (each run head selects its
        // program, each record sets the bindings it changes, then draws), then leaves the last
        // program; the draws it made count into the frame's.
        void DrawQueueRange(const RenderQueue& queue, std::size_t first, std::size_t end, bool shadowPass, const std::array<float, 3>& cameraPosition);
        // Draws the records [first, end) of a light's shadow queue depth only: records whose lit
        // programs differ (their lights, mostly) share one shadow-map program, which is selected
        // only where it changes, and each record sets only the bindings that program reads and
        // that differ from what is set. The draws it made count into the frame's.
        void DrawShadowCasters(const RenderQueue& queue, std::size_t first, std::size_t end, const std::array<float, 3>& cameraPosition);
        // Mixes into the hash everything DrawShadowCasters would set for the same records: their
        // shadow programs, the scene's bindings those read and the records' own. False when that
        // cannot be told (a program not ready, a binding that cannot fingerprint itself).
        bool FingerprintShadowCasters(const RenderQueue& queue, std::size_t first, std::size_t end, std::uint64_t& hash);
        // A running hash, word by word; a graphics object's value mixed into it (false for a kind
        // whose value it cannot see: what it sets may change unseen).
        static void MixFingerprint(std::uint64_t& hash, std::uint64_t word);
        static bool Fingerprint(const GraphicsObject& object, std::uint64_t& hash);
        void SetClearColour(std::uint32_t colour) { m_clearColour = colour; }
        // The scene's environment event: bloom, bright pass and post transform for the parts.
        void OnSceneEnvironmentChanged(const PostProcessingSettings& settings, const PostTransformSettings& transform)
        {
            m_parts->OnSceneEnvironmentChanged(settings, transform);
        }
        // The scene's fade event.
        void OnSceneFadeStarted(float duration, bool fadeIn) { m_parts->StartFade(duration, fadeIn); }
        // Bound as 90 "tile_texture_mapping_index"; the tile mapping gives it its texture.
        RawTextureObject& TileMappingBinding() { return m_tileMappingBinding; }

    private:
        void AdjustForCapabilities(DisplaySettings& settings) const;
        // The program entry of a record: its run's, looked up when the run is first drawn.
        ShaderProgramEntry& EntryOf(const std::vector<QueueItem>& items, std::size_t index);
        DrawState FreshDrawState(bool shadowPass, const std::array<float, 3>& cameraPosition);
        // Lists the bindings each record of [first, end) sets before its draw, in the order they
        // are set (m_setsEnd[k]: where the sets of record first + k end), fetching their objects.
        void GatherSets(const std::vector<QueueItem>& items, std::size_t first, std::size_t end);
        // The same for DrawShadowCasters: what each record may set, which the walk filters by what
        // its program reads and what is set.
        void GatherShadowSets(const std::vector<QueueItem>& items, std::size_t first, std::size_t end);

        std::unique_ptr<RenderParts> m_parts;
        // In construction order; destroyed in reverse.
        std::unique_ptr<ShaderLibrary> m_shaderLibrary;
        std::unique_ptr<Scene> m_scene;
        std::unique_ptr<ShaderProgramSet> m_programs;
        Platform::GraphicsDevice* m_device = nullptr;
        int m_deviceState = 0;
        DisplaySettings m_settings;
        std::unique_ptr<DeviceCapabilities> m_capabilities;
        std::uint64_t m_frameDrawCount = 0;
        float m_time = 0.0f;
        std::uint32_t m_clearColour = 0;
        bool m_deviceDestroyedFlag = false;
        // Bound as 90 "tile_texture_mapping_index"; the texture comes with the tile mapping.
        RawTextureObject m_tileMappingBinding;
        // What a batch of records sets, kept from batch to batch.
        struct GatheredSet
        {
            const GraphicsObject* object;
            std::uint32_t parameterId;
            bool light;
        };
        std::vector<GatheredSet> m_sets;
        std::vector<std::uint32_t> m_setsEnd;
    };
}
