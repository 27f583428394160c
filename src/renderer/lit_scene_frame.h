#pragma once
// The scene frame with its lights' shadow maps and the post-processing chain: the render system's
// parts for the device's life (tile mapping, shadow-map targets, post-processing effect and
// textures) and for the frame (directional shadow fit, fade clock, shadow maps, scene and shimmer
// captures, composition, shadow textures taken back from the lights).

#include "renderer/post_processing.h"
#include "renderer/scene_frame.h"
#include "renderer/shadow_map_set.h"
#include "renderer/tile_mapping_texture.h"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace Renderer
{
    class Light;

    class LitSceneFrame : public SceneFrame
    {
    public:
        void Attach(RenderSystem& renderSystem) override;
        // Device created.
        Platform::HResult CreateTileMappingTexture(Platform::GraphicsDevice& device) override;
        Platform::HResult SetUpShadowMaps(Platform::GraphicsDevice& device, const DisplaySettings& settings) override;
        Platform::HResult LoadPostProcessing(Platform::GraphicsDevice& device, const DisplaySettings& settings) override;
        // Device reset, lost and destroyed.
        Platform::HResult ResetShadowMaps(Platform::GraphicsDevice& device) override;
        Platform::HResult ResetPostProcessing(Platform::GraphicsDevice& device, const Platform::SurfaceDescription& backBuffer) override;
        void PostProcessingLost() override;
        void ShadowMapsLost() override;
        void ReleaseEffects() override;
        void ReleaseTileMappingDevice() override;
        // Frame.
        void FitShadowProjection() override;
        void AdvanceFade(float elapsed) override;
        bool HasPostProcessing() const override { return postProcessing.Ready(); }
        void DrawShadowMaps(Platform::GraphicsDevice& device, const DisplaySettings& settings) override;
        void BeginSceneCapture(Platform::GraphicsDevice& device) override;
        // Settings and environment.
        void ApplyShadowSettings(int deviceState) override;
        void ApplyPostProcessingSetting(int deviceState) override;
        void OnSceneEnvironmentChanged(const PostProcessingSettings& settings, const PostTransformSettings& transform) override;
        void StartFade(float duration, bool fadeIn) override { postProcessing.StartFade(duration, fadeIn); }
        void ReleasePostProcessingResources() override { postProcessing.postTransform.Reset(); }

        PostProcessing postProcessing;
        ShadowMapSet shadowMaps;
        TileMappingTexture tileMapping;
        // The lights given a shadow map this frame.
        const std::vector<std::pair<Light*, int>>& ShadowLights() const { return m_shadowLights; }
        // The maps drawn anew in the last frame (the others were kept as they were).
        int MapsDrawn() const { return m_mapsDrawn; }

    protected:
        void DrawAfterMainPasses(Platform::GraphicsDevice& device, const DisplaySettings& settings, const RenderQueue& queue,
                                 std::size_t shimmerFirst, std::size_t shimmerEnd, const std::array<float, 3>& eye) override;

    private:
        // A failed composite: logged once (until post-processing is set up again), and the captured
        // scene is copied to the frame's target as it is rather than leaving it black.
        void ShowSceneUncomposed(Platform::GraphicsDevice& device, Platform::HResult failure);

        // What each map was last drawn from: a map whose light, targets and casters hash the same
        // again (nothing in it moved) is kept rather than cleared, drawn and blurred anew.
        struct KeptMap
        {
            // Checked first, without walking the casters: the light, the targets' generation, the
            // settings and the light's projection.
            std::uint64_t head = 0;
            // What the casters set, when known.
            std::uint64_t casters = 0;
            bool castersKnown = false;
        };
        std::array<KeptMap, ShadowMapSet::kCount> m_kept;
        std::vector<std::pair<Light*, int>> m_shadowLights;
        int m_mapsDrawn = 0;
        bool m_capturing = false;
        bool m_compositeFailureLogged = false;
    };
}
