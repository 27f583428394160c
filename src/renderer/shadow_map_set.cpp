#include "renderer/shadow_map_set.h"

namespace Renderer
{
    using namespace Platform;

    ShadowMapSet::ShadowMapSet() = default;

    bool ShadowMapSet::BlursMaps() const { return m_settings && m_settings->shadowType == 2 && m_settings->blurShadows && blur.Ready(); }

    HResult ShadowMapSet::CreateTargets(GraphicsDevice& device)
    {
        if (!m_settings || m_settings->shadowType == 0)
            return kOk;
        const PixelFormat format = m_settings->shadowType == 2 ? PixelFormat::G32R32F : PixelFormat::R32F;
        for (int k = 0; k < kCount; ++k)
        {
            HResult result = device.CreateTexture(kSize, kSize, 1, kUsageRenderTarget, format, Pool::Default, m_textures[std::size_t(k)]);
            if (result < 0)
                return result;
            result = device.CreateDepthStencilSurface(kSize, kSize, PixelFormat::D24S8, 0, m_depth[std::size_t(k)]);
            if (result < 0)
                return result;
        }
        if (m_settings->shadowType == 2 && m_settings->blurShadows)
            return blur.Reset(std::int32_t(kSize), std::int32_t(kSize), device, PixelFormat::G32R32F);
        return kOk;
    }

    void ShadowMapSet::ReleaseTargets()
    {
        for (int k = 0; k < kCount; ++k)
        {
            m_textures[std::size_t(k)].reset();
            m_depth[std::size_t(k)].reset();
        }
        m_savedTarget.reset();
        m_savedDepth.reset();
        blur.Lost();
    }

    void ShadowMapSet::BeginMap(int index)
    {
        if (!m_device || index < 0 || index >= kCount || !m_textures[std::size_t(index)])
            return;
        GraphicsDevice& device = *m_device;
        if (!m_savedTarget)
        {
            device.GetRenderTarget(0, m_savedTarget);
            device.GetDepthStencilSurface(m_savedDepth);
        }
        else if (BlursMaps())
            blur.Blur(device, m_textures[std::size_t(m_current)]);
        device.SetRenderTarget(0, m_textures[std::size_t(index)]->GetSurfaceLevel(0));
        device.SetDepthStencilSurface(m_depth[std::size_t(index)]);
        device.SetRenderState(kRsSrgbWriteEnable, 0);
        device.Clear(kClearTarget | kClearZBuffer, 0, 1.0f, 0);
        m_current = index;
    }

    void ShadowMapSet::EndMaps()
    {
        if (!m_savedTarget || !m_device)
            return;
        if (BlursMaps())
            blur.Blur(*m_device, m_textures[std::size_t(m_current)]);
        m_device->SetRenderTarget(0, m_savedTarget);
        m_device->SetDepthStencilSurface(m_savedDepth);
        m_savedTarget.reset();
        m_savedDepth.reset();
    }
}
