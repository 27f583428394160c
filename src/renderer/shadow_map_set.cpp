/*
 * Renders the lights' shadow maps one after another and puts the caller's target back afterwards.
 * CreateTargets makes the textures and surfaces the settings ask for; a round of drawing is then
 * BeginMap for each map, closed by one EndMaps. The saved target doubles as the mark that a round
 * is open, and m_current names the map still waiting for its blur, since a map can be blurred only
 * once its drawing is over. ReleaseTargets drops everything, the state of an open round included.
 */
#include "renderer/shadow_map_set.h"

#include <cstring>

namespace Renderer
{
    using namespace Platform;

    ShadowMapSet::ShadowMapSet() = default;

    bool ShadowMapSet::BlursMaps() const { return m_settings && m_settings->shadowType == 2 && m_settings->blurShadows && blur.Ready(); }

    HResult ShadowMapSet::CreateTargets(GraphicsDevice& device)
    {
        // Moved before the early return, so a switch to no shadows counts as a change as well.
        ++m_generation;
        if (!m_settings || m_settings->shadowType == 0)
            return kOk;
        const PixelFormat format = m_settings->shadowType == 2 ? PixelFormat::G32R32F : PixelFormat::R32F;
        CreateOpenMap(device, format);
        for (int k = 0; k < kCount; ++k)
        {
            const std::size_t slot = std::size_t(k);
            HResult result = device.CreateTexture(kSize, kSize, 1, kUsageRenderTarget, format, Pool::Default, m_textures[slot]);
            if (result >= 0)
                result = device.CreateDepthStencilSurface(kSize, kSize, PixelFormat::D24S8, 0, m_depth[slot]);
            if (result >= 0)
                m_surfaces[slot] = m_textures[slot]->GetSurfaceLevel(0);
            if (result < 0)
            {
                // A map without its depth surface is no map.
                m_surfaces[slot].reset();
                m_textures[slot].reset();
                m_depth[slot].reset();
                return result;
            }
        }
        if (m_settings->shadowType == 2 && m_settings->blurShadows)
            return blur.Reset(std::int32_t(kSize), std::int32_t(kSize), device, PixelFormat::G32R32F);
        return kOk;
    }

    void ShadowMapSet::CreateOpenMap(GraphicsDevice& device, PixelFormat format)
    {
        // Depth 1 (and its square) is as far as a stored depth goes: every point lit by the light
        // passes the shadow test.
        m_open.reset();
        std::shared_ptr<Platform::Texture> open;
        LockedRect locked;
        if (device.CreateTexture(1, 1, 1, 0, format, Pool::Managed, open) < 0 || open->LockRect(0, locked, nullptr, 0) < 0)
            return;
        const float far[2] = {1.0f, 1.0f};
        // Copies 8 bytes for G32R32F, depth and its square, but 4 for R32F, whose texel has one
        // channel.
        std::memcpy(locked.bits, far, format == PixelFormat::G32R32F ? sizeof far : sizeof far[0]);
        if (open->UnlockRect(0) >= 0)
            m_open = std::move(open);
    }

    void ShadowMapSet::ReleaseTargets()
    {
        ++m_generation;
        for (int k = 0; k < kCount; ++k)
        {
            m_surfaces[std::size_t(k)].reset();
            m_textures[std::size_t(k)].reset();
            m_depth[std::size_t(k)].reset();
        }
        m_open.reset();
        m_savedTarget.reset();
        m_savedDepth.reset();
        blur.Lost();
    }

    bool ShadowMapSet::BeginMap(int index)
    {
        // Testing the texture covers the depth surface too: CreateTargets drops the texture when
        // its depth surface fails.
        if (!m_device || index < 0 || index >= kCount || !m_textures[std::size_t(index)])
            return false;
        GraphicsDevice& device = *m_device;
        // For BeginMap(0), BeginMap(2), EndMaps, the first call saves the target, the second blurs
        // map 0 and the last blurs map 2.
        if (!m_savedTarget)
        {
            device.GetRenderTarget(0, m_savedTarget);
            device.GetDepthStencilSurface(m_savedDepth);
        }
        else if (BlursMaps())
            blur.Blur(device, m_textures[std::size_t(m_current)]);
        device.SetRenderTarget(0, m_surfaces[std::size_t(index)]);
        device.SetDepthStencilSurface(m_depth[std::size_t(index)]);
        // The maps store depths, not colours; sRGB encoding on write would bend the values.
        device.SetRenderState(kRsSrgbWriteEnable, 0);
        device.Clear(kClearTarget | kClearZBuffer, 0, 1.0f, 0);
        m_current = index;
        return true;
    }

    void ShadowMapSet::EndMaps()
    {
        if (!m_savedTarget || !m_device)
            return;
        if (BlursMaps())
            blur.Blur(*m_device, m_textures[std::size_t(m_current)]);
        m_device->SetRenderTarget(0, m_savedTarget);
        m_device->SetDepthStencilSurface(m_savedDepth);
        // Letting go of the saved target closes the round: the next BeginMap saves afresh instead
        // of blurring an old map.
        m_savedTarget.reset();
        m_savedDepth.reset();
    }
}
