/*
 * Gives lights their shadow maps and runs post-processing around the main passes, and sets up,
 * resets and frees the device resources both need. In a frame, DrawShadowMaps collects the lights
 * into m_shadowLights and hands out maps, redrawing those whose fingerprint changed.
 * BeginSceneCapture then sets m_capturing, which tells DrawAfterMainPasses to end the capture and
 * compose the picture before it takes the maps back from the lights. The Apply functions rebuild
 * the same resources when settings change, tearing down before they load again.
 */
#include "renderer/lit_scene_frame.h"

#include "renderer/camera.h"
#include "renderer/d3d_error.h"
#include "renderer/draw_call.h"
#include "renderer/light_kinds.h"
#include "renderer/scene.h"
#include "renderer/standard_chains.h"
#include "utility/log.h"
#include "utility/string_conversion.h"

namespace Renderer
{
    using namespace Platform;

    void LitSceneFrame::Attach(RenderSystem& renderSystem)
    {
        SceneFrame::Attach(renderSystem);
        tileMapping.Generate();
    }

    HResult LitSceneFrame::CreateTileMappingTexture(GraphicsDevice& device)
    {
        tileMapping.SetDevice(&device);
        const HResult result = tileMapping.CreateTexture();
        // The binding is refreshed whatever the result was, and the result goes back to the
        // caller. Without a render system the texture is made but bound nowhere.
        if (m_renderSystem)
            m_renderSystem->TileMappingBinding().texture = tileMapping.GetTexture();
        return result;
    }

    HResult LitSceneFrame::SetUpShadowMaps(GraphicsDevice& device, const DisplaySettings& settings)
    {
        shadowMaps.SetDevice(&device, &settings);
        // The blur effect is needed only for shadow type 2 with blurring on; other settings
        // succeed with nothing loaded. The map targets are made separately, in ResetShadowMaps.
        if (settings.shadowType == 2 && settings.blurShadows)
            return shadowMaps.blur.Load(device);
        return kOk;
    }

    HResult LitSceneFrame::LoadPostProcessing(GraphicsDevice& device, const DisplaySettings& settings)
    {
        postProcessing.SetSettings(&settings);
        return settings.postProcessing ? postProcessing.LoadEffect(device) : kOk;
    }

    HResult LitSceneFrame::ResetShadowMaps(GraphicsDevice& device) { return shadowMaps.CreateTargets(device); }

    HResult LitSceneFrame::ResetPostProcessing(GraphicsDevice& device, const SurfaceDescription& backBuffer)
    {
        // Cleared so that a composite that still fails after the reset is logged once more.
        m_compositeFailureLogged = false;
        return postProcessing.OnDeviceReset(device, backBuffer);
    }

    void LitSceneFrame::PostProcessingLost() { postProcessing.OnDeviceLost(); }

    void LitSceneFrame::ShadowMapsLost() { shadowMaps.ReleaseTargets(); }

    void LitSceneFrame::ReleaseEffects()
    {
        postProcessing.ReleaseEffects();
        postProcessing.SetSettings(nullptr);
        shadowMaps.blur.Release();
        shadowMaps.SetDevice(nullptr, nullptr);
    }

    void LitSceneFrame::ReleaseTileMappingDevice()
    {
        tileMapping.SetDevice(nullptr);
        tileMapping.ReleaseTexture();
        // The binding holds its own reference to the texture, so it has to let go as well before
        // the texture can be freed.
        if (m_renderSystem)
            m_renderSystem->TileMappingBinding().texture.reset();
    }

    void LitSceneFrame::FitShadowProjection()
    {
        if (!m_renderSystem)
            return;
        Scene& scene = m_renderSystem->GetScene();
        // The cast gives null both for no light and for a light of another kind; the projection
        // then stays as it was, as it does without a camera view.
        auto* light = dynamic_cast<DirectionalLight*>(scene.GetDirectionalLight());
        CameraBase* camera = scene.GetCamera();
        if (light && camera && camera->DrawCallView())
            light->UpdateShadowProjection(camera->DrawCallView()->frustum);
    }

    void LitSceneFrame::AdvanceFade(float elapsed) { postProcessing.AdvanceFade(elapsed); }

    void LitSceneFrame::DrawShadowMaps(GraphicsDevice& device, const DisplaySettings& settings)
    {
        // A render system must be attached and its scene must have a camera, since both are
        // dereferenced directly from here on.
        Scene& scene = m_renderSystem->GetScene();
        scene.CollectShadowLights(m_shadowLights);
        m_mapsDrawn = 0;
        bool drawing = false;
        CameraBase& camera = *scene.GetCamera();
        const std::array<float, 3> eye{camera.position.value[0], camera.position.value[1], camera.position.value[2]};
        DrawCall& sentinel = SentinelDrawCall();
        for (const auto& [light, slot] : m_shadowLights)
        {
            // A light whose map is missing (targets made only in part, or a failed reset) draws
            // nothing, since its casters would land in another light's map, and reads the open
            // map: it lights without a shadow.
            if (slot < 0 || slot >= ShadowMapSet::kCount || !shadowMaps.Texture(slot))
            {
                light->shadowMap.texture = shadowMaps.OpenMap();
                continue;
            }
            // Bound for this light alone. Both ways out of the iteration below remove the two
            // bindings, so the next light can add its own.
            scene.AddBinding(98, light->matrices);
            scene.AddBinding(99, light->positionData);
            // Passes 0 to 2 cast shadows; they draw alike into the map, so one walk serves.
            std::size_t end = 0;
            if (light->shadowQueue)
            {
                // The pass sits above the low byte, so 0xFF there sorts after every key of the
                // pass. With pass 2 the search key is 0x2FF: entries up to it fall before end, and
                // one of pass 3, from 0x300, falls outside. Without a queue end stays 0.
                sentinel.SetSortKeyForSearch(std::uint16_t((kAlphaTestWithShadow << 8) | 0xFF));
                end = light->shadowQueue->UpperBound(sentinel);
            }
            // A map is kept when nothing it would be drawn from changed. The light and its
            // projection are compared first (a moving light is drawn without more ado); only when
            // those stayed are the casters walked: which they are, their transforms and buffers.
            KeptMap& kept = m_kept[std::size_t(slot)];
            std::uint64_t head = 0xCBF29CE484222325ull;
            RenderSystem::MixFingerprint(head, std::uint64_t(reinterpret_cast<std::uintptr_t>(light)));
            RenderSystem::MixFingerprint(head, shadowMaps.TargetsGeneration());
            // The type is shifted clear of the blur bit so the two cannot mix: type 2 gives 0x201
            // with blur and 0x200 without.
            RenderSystem::MixFingerprint(head, std::uint64_t(settings.shadowType) << 8 | (settings.blurShadows ? 1 : 0));
            RenderSystem::Fingerprint(light->matrices, head);
            RenderSystem::Fingerprint(light->positionData, head);
            std::uint64_t casters = 0xCBF29CE484222325ull;
            bool castersKnown = false;
            // When a light stops moving, its map is drawn once more before it can be kept. The
            // frame with the new head stores castersKnown as false; the next has the same head,
            // hashes the casters and draws; the one after finds both hashes equal and keeps the
            // map. A light without a queue counts as known, with the bare seed as its hash.
            if (head == kept.head)
                castersKnown = !light->shadowQueue || m_renderSystem->FingerprintShadowCasters(*light->shadowQueue, 0, end, casters);
            const bool keep = castersKnown && kept.castersKnown && kept.casters == casters;
            // BeginMap is called only for a map that must be redrawn. If it fails, the light gets
            // the open map and the kept record is not updated.
            if (!keep && !shadowMaps.BeginMap(slot))
            {
                scene.RemoveBinding(98, light->matrices);
                scene.RemoveBinding(99, light->positionData);
                light->shadowMap.texture = shadowMaps.OpenMap();
                continue;
            }
            if (!keep)
            {
                // The opaque states are set once, at the first map really drawn; a frame that
                // keeps all its maps sets none.
                if (!drawing)
                    ApplyBlendModeRenderStates(device, kOpaque);
                drawing = true;
                ++m_mapsDrawn;
                // A non-zero end also proves that shadowQueue is not null. With no casters the map
                // has still been begun, and its record is stored like the others.
                if (end != 0)
                    m_renderSystem->DrawShadowCasters(*light->shadowQueue, 0, end, eye);
                kept = {head, casters, castersKnown};
            }
            scene.RemoveBinding(98, light->matrices);
            scene.RemoveBinding(99, light->positionData);
            // Kept and redrawn maps are handed over alike, because DrawAfterMainPasses took the
            // texture away from the light last frame.
            light->shadowMap.texture = shadowMaps.Texture(slot);
            light->shadowMap.sampler.filter = settings.shadowType == 2 ? 2 : 1;
        }
        shadowMaps.EndMaps();
    }

    void LitSceneFrame::BeginSceneCapture(GraphicsDevice& device)
    {
        m_capturing = true;
        postProcessing.BeginSceneCapture(device);
    }

    void LitSceneFrame::DrawAfterMainPasses(GraphicsDevice& device, const DisplaySettings&, const RenderQueue& queue,
                                            std::size_t shimmerFirst, std::size_t shimmerEnd, const std::array<float, 3>& eye)
    {
        // Lowered at once, so a frame that never called BeginSceneCapture goes straight to the
        // shadow clean-up below.
        if (m_capturing)
        {
            m_capturing = false;
            postProcessing.EndSceneCapture(device);
            if (shimmerFirst != shimmerEnd)
            {
                // Shimmer is written without sRGB conversion, into a capture of its own that
                // starts only after the scene capture has ended. The default states are put back
                // before Compose draws.
                device.SetRenderState(kRsSrgbWriteEnable, 0);
                postProcessing.BeginShimmerCapture(device);
                ApplyBlendModeRenderStates(device, kShimmer);
                m_renderSystem->DrawQueueRange(queue, shimmerFirst, shimmerEnd, false, eye);
                ApplyBlendModeRenderStates(device, kDefaultStateSet);
                postProcessing.EndShimmerCapture(device);
            }
            const HResult composed = postProcessing.Compose(device);
            if (composed < 0)
                ShowSceneUncomposed(device, composed);
        }
        // No light may keep a map past the frame: its reference would hold the target alive when
        // ShadowMapsLost releases it. Emptying the list also drops the raw light pointers, so
        // ShadowLights is empty from here until the next DrawShadowMaps.
        for (const auto& [light, slot] : m_shadowLights)
            light->shadowMap.texture.reset();
        m_shadowLights.clear();
    }

    void LitSceneFrame::ShowSceneUncomposed(GraphicsDevice& device, HResult failure)
    {
        if (!m_compositeFailureLogged)
            LOG_WARN(L"Post-processing failed (" << Utility::ToWideStringReplacingInvalid(DescribeHResult(failure))
                                                 << L"); the scene is shown without it");
        m_compositeFailureLogged = true;
        // A multisampled frame was drawn into the target itself and is still there; otherwise the
        // target was never drawn into this frame and would stay black.
        if (postProcessing.Multisampled() || !postProcessing.SceneTexture())
            return;
        std::shared_ptr<Surface> target;
        // Null rectangles copy the whole captured surface over the whole target.
        if (device.GetRenderTarget(0, target) >= 0 && target)
            device.StretchRect(postProcessing.SceneTexture()->GetSurfaceLevel(0), nullptr, target, nullptr, TextureFilterType::None);
    }

    void LitSceneFrame::ApplyShadowSettings(int deviceState)
    {
        GraphicsDevice* device = m_renderSystem ? m_renderSystem->GetDevice() : nullptr;
        // Targets are released and made again only in device state 2, while the blur effect is
        // reloaded whenever there is a device. The new settings are handed over before
        // CreateTargets, so the targets are made under them.
        if (deviceState == 2)
            shadowMaps.ReleaseTargets();
        if (device)
        {
            shadowMaps.blur.Release();
            const DisplaySettings& settings = m_renderSystem->GetSettings();
            shadowMaps.SetDevice(device, &settings);
            if (settings.shadowType == 2 && settings.blurShadows)
                shadowMaps.blur.Load(*device);
        }
        if (deviceState == 2 && device)
            shadowMaps.CreateTargets(*device);
    }

    void LitSceneFrame::ApplyPostProcessingSetting(int deviceState)
    {
        GraphicsDevice* device = m_renderSystem ? m_renderSystem->GetDevice() : nullptr;
        // Textures go first, then the effect; the effect is loaded again under the new settings
        // before OnDeviceReset runs with the current back buffer's description.
        if (deviceState == 2)
            postProcessing.OnDeviceLost();
        m_compositeFailureLogged = false;
        if (device)
        {
            postProcessing.ReleaseEffects();
            const DisplaySettings& settings = m_renderSystem->GetSettings();
            postProcessing.SetSettings(&settings);
            if (settings.postProcessing)
                postProcessing.LoadEffect(*device);
        }
        if (deviceState == 2 && device)
            postProcessing.OnDeviceReset(*device, device->GetBackBufferDescription());
    }

    void LitSceneFrame::OnSceneEnvironmentChanged(const PostProcessingSettings& settings, const PostTransformSettings& transform)
    {
        postProcessing.ApplyEnvironment(settings, transform);
    }
}
