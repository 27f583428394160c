#pragma once
// The post-processing chain: the frame is captured into a texture, its bright parts extracted at a
// quarter of the size and blurred into bloom, and the final image composed into the back buffer
// from the scene, the bloom, the shimmer capture, an optional colour post transform (a volume
// texture lookup) and a fade. The effect "Shaders/PostProcessing.fx" writes its formulas beside
// its passes. Also the two environment blocks that tune it.

#include "platform/shader/effect.h"
#include "renderer/device_resource_manager.h"
#include "renderer/gaussian_blur.h"
#include "renderer/render_system.h"
#include "resource/handle.h"
#include "resource/resource.h"

#include <array>
#include <istream>
#include <memory>
#include <string>

namespace Renderer
{
    // A volume-texture colour lookup, read when the device creates it.
    class PostTransformTexture final : public ::Resource::Resource
    {
    public:
        PostTransformTexture(::Resource::DeviceResourceManager& manager, const std::wstring& path);
        const std::shared_ptr<Platform::VolumeTexture>& GetTexture() const { return m_texture; }
        static bool Handle(::Resource::DeviceEvent event, ::Resource::Resource& resource, Platform::GraphicsDevice* device);

    private:
        ::Resource::DeviceResourceManager* m_manager;
        std::shared_ptr<Platform::VolumeTexture> m_texture;
    };

    struct PostProcessingSettings
    {
        float bloomWeightScale = 0.5f;
        float bloomDeviation = 3.0f;
        float brightPassThreshold = 0.3f;
    };

    struct PostTransformSettings
    {
        bool enabled = false;
        ::Resource::Handle<PostTransformTexture> texture;
    };

    // "{" three numbers "}": Resource::Exception "Expected { to open PostProcessingSettings" or
    // "Failed to read PostProcessingSettings"; out is written only when the block reads.
    void ReadPostProcessingSettings(std::wistream& stream, PostProcessingSettings& out);
    // "{" bool "path" "}"; a first word other than "{" means no block (it is not given back).
    // Resource::Exception "Failed to read PostTransform settings" for a broken block.
    PostTransformSettings ReadPostTransformSettings(std::wistream& stream);
    // The resource of the path in the device-resource manager, made and added when new.
    ::Resource::Handle<PostTransformTexture> GetPostTransformTexture(const std::wstring& path);

    class PostProcessing
    {
    public:
        PostProcessing();
        ~PostProcessing();

        void SetSettings(const DisplaySettings* settings) { m_settings = settings; }
        // Shows "Failed to load Shaders/PostProcessing.fx" on failure; kFail for a missing handle.
        Platform::HResult LoadEffect(Platform::GraphicsDevice& device);
        // The chain and the bloom blur's effects go.
        void ReleaseEffects();
        Platform::HResult OnDeviceReset(Platform::GraphicsDevice& device, const Platform::SurfaceDescription& backBuffer);
        void OnDeviceLost();
        // Whether the frame may capture and compose: an effect with its textures.
        bool Ready() const { return m_effect && m_sceneTexture && m_bloomTexture && m_shimmerTexture && bloomBlur.Ready(); }
        bool Multisampled() const { return m_settings && m_settings->multisampleType != 0; }

        // The frame's capture steps.
        void BeginSceneCapture(Platform::GraphicsDevice& device);
        void EndSceneCapture(Platform::GraphicsDevice& device);
        void BeginShimmerCapture(Platform::GraphicsDevice& device);
        void EndShimmerCapture(Platform::GraphicsDevice& device);
        Platform::HResult Compose(Platform::GraphicsDevice& device);

        // A fade of the given seconds, in (picture appears) or out.
        void StartFade(float duration, bool fadeIn);
        void AdvanceFade(float elapsed);
        // The composite's technique and, with a fade, its amount.
        bool UsesFadeTechnique() const { return !(fadeIn && fadeDuration == 0.0f); }
        float FadeAmount() const;

        // The environment's two blocks.
        void ApplyEnvironment(const PostProcessingSettings& settings, const PostTransformSettings& transform);

        // The 8 vectors of the 16 downsample offsets for a quarter size of w x h.
        static std::array<std::array<float, 4>, 8> DownsampleOffsets(std::int32_t w, std::int32_t h);

        std::int32_t Width() const { return m_width; }
        std::int32_t Height() const { return m_height; }
        std::int32_t BloomWidth() const { return m_bloomWidth; }
        std::int32_t BloomHeight() const { return m_bloomHeight; }
        const std::shared_ptr<Platform::Texture>& SceneTexture() const { return m_sceneTexture; }
        const std::shared_ptr<Platform::Texture>& BloomTexture() const { return m_bloomTexture; }
        const std::shared_ptr<Platform::Texture>& ShimmerTexture() const { return m_shimmerTexture; }
        Platform::Effect* GetEffect() const { return m_effect.get(); }
        bool ShimmerCaptured() const { return m_shimmerCaptured; }

        ::Resource::Handle<PostTransformTexture> postTransform;
        float fadeDuration = 0.0f;
        float fadeElapsed = 0.0f;
        bool fadeIn = true;
        float brightPassThreshold = 0.3f;
        std::uint32_t sceneClearColour = 0;
        GaussianBlur bloomBlur{0.5f, 0.0f, 3.0f, 9, false, true};

    private:
        enum Handles
        {
            kSourceTexture,
            kBloomTexture,
            kShimmerTexture,
            kShimmerEnable,
            kDownsampleOffsets,
            kBrightPassThreshold,
            kFadeAmount,
            kPostTransformEnable,
            kPostTransformTexture,
            kBrightPassTechnique,
            kPostProcessTechnique,
            kPostProcessWithFade,
            kHandleCount,
        };

        std::shared_ptr<Platform::Surface> m_savedTarget;
        std::shared_ptr<Platform::Texture> m_sceneTexture;
        std::int32_t m_bloomWidth = 0, m_bloomHeight = 0;
        std::int32_t m_height = 0, m_width = 0;
        std::unique_ptr<Platform::Effect> m_effect;
        std::array<Platform::EffectHandle, kHandleCount> m_handles{};
        std::shared_ptr<Platform::Texture> m_bloomTexture;
        std::shared_ptr<Platform::Texture> m_shimmerTexture;
        // The three targets' surfaces, held while their textures live: a texture makes its surface
        // object anew whenever nothing holds it, which would be every frame.
        std::shared_ptr<Platform::Surface> m_sceneSurface, m_bloomSurface, m_shimmerSurface;
        bool m_shimmerCaptured = false;
        const DisplaySettings* m_settings = nullptr;
    };
}
