/*
 * Blurs a texture in place with two full-screen passes through an effect. Load supplies the effect
 * and its handles, Reset the temporary target and the size; Blur returns kInvalidCall until both
 * have succeeded. Lost drops the textures but keeps the effect for the next Reset, while Release
 * drops both. Weights and offsets are worked out again in each Blur, so changed filter fields show
 * at once, except that sampleCount is also compiled into the effect and needs a new Load.
 */
#include "renderer/gaussian_blur.h"

#include "platform/window/window.h"
#include "renderer/effect_file.h"

#include <cmath>
#include <numbers>
#include <string>

namespace Renderer
{
    using namespace Platform;

    GaussianBlur::GaussianBlur(float scale, float m, float d, std::int32_t samples, bool box, bool s)
        : weightScale(scale), mean(m), deviation(d), sampleCount(samples), boxFilter(box), srgb(s)
    {
    }

    GaussianBlur::~GaussianBlur() = default;

    HResult GaussianBlur::Load(GraphicsDevice& device)
    {
        // Dropped first, so a failed load leaves Loaded() false rather than an effect built for an
        // earlier sample count.
        m_effect.reset();
        const std::vector<EffectMacro> macros{{"NUM_SAMPLES", std::to_string(sampleCount)}};
        std::unique_ptr<Effect> effect;
        const HResult result = LoadEffectFile(L"Shaders/GaussianBlur.fx", device, &macros, effect);
        if (result < 0)
        {
            ShowMessageBox("", "Failed to load Shaders/GaussianBlur.fx");
            return result;
        }
        m_weights = effect->GetParameterByName("bloom_weights");
        m_offsets = effect->GetParameterByName("bloom_offsets");
        m_source = effect->GetParameterByName("source_texture");
        m_horizontal = effect->GetTechniqueByName("HorizontalBlurTechnique");
        m_vertical = effect->GetTechniqueByName("VerticalBlurTechnique");
        // The effect becomes a member only once every handle is found. Handles stored before a
        // failure are never used, because Ready() needs the effect.
        if (!m_weights || !m_offsets || !m_source || !m_horizontal || !m_vertical)
            return kFail;
        m_effect = std::move(effect);
        return kOk;
    }

    HResult GaussianBlur::Reset(std::int32_t width, std::int32_t height, GraphicsDevice& device, PixelFormat format)
    {
        m_format = format;
        m_width = width;
        m_height = height;
        // Pairs with OnLostDevice in Lost.
        if (m_effect)
            m_effect->OnResetDevice();
        // The old target goes before the new one is made, so the two never take up memory
        // together. If creation fails, m_temporary stays null and Ready() is false.
        m_temporary.reset();
        m_temporarySurface.reset();
        std::shared_ptr<Texture> temporary;
        const HResult result = device.CreateTexture(std::uint32_t(width), std::uint32_t(height), 1, kUsageRenderTarget, format, Pool::Default, temporary);
        if (result < 0)
            return result;
        m_temporary = std::move(temporary);
        m_temporarySurface = m_temporary->GetSurfaceLevel(0);
        return kOk;
    }

    void GaussianBlur::Lost()
    {
        if (m_effect)
            m_effect->OnLostDevice();
        // Direct3D 9 cannot reset a device while default-pool resources are held, so the temporary
        // target goes. The cached source goes too, since this reference alone could keep the
        // caller's texture alive.
        m_temporarySurface.reset();
        m_temporary.reset();
        m_sourceSurface.reset();
        m_sourceTexture.reset();
    }

    void GaussianBlur::Release()
    {
        Lost();
        m_effect.reset();
    }

    void GaussianBlur::WriteWeights(std::vector<float>& weights) const
    {
        // m is the index of the centre tap: 5 samples give m = 2 and x = -1, -0.5, 0, 0.5, 1.
        const std::int32_t n = sampleCount, m = n / 2;
        weights.clear();
        for (std::int32_t i = 0; i < n; ++i)
        {
            if (boxFilter)
            {
                // The box weights add up to 1; weightScale plays no part in them.
                weights.push_back(1.0f / float(n));
                continue;
            }
            // x runs from -1 to 1 over the taps (0 for a single tap).
            const float x = m == 0 ? 0.0f : float(i - m) / float(m);
            // The normal density at x, so deviation must not be 0. The weights are not normalised:
            // 5 taps with mean 0, deviation 1 and scale 1 give about 0.242, 0.352, 0.399, 0.352,
            // 0.242, a sum near 1.59, which weightScale can balance.
            const float g = std::exp(-(x - mean) * (x - mean) / (2.0f * deviation * deviation)) / (deviation * std::sqrt(2.0f * std::numbers::pi_v<float>));
            weights.push_back(weightScale * g);
        }
    }

    void GaussianBlur::WriteOffsets(std::vector<float>& offsets, std::int32_t extent) const
    {
        offsets.clear();
        // Offsets are in texture coordinates, one texel per tap: 5 samples over an extent of 100
        // run from -0.02 to 0.02. The extent must not be 0.
        for (std::int32_t i = 0; i < sampleCount; ++i)
            offsets.push_back(float(i - sampleCount / 2) / float(extent));
    }

    std::vector<float> GaussianBlur::Weights() const
    {
        std::vector<float> weights;
        WriteWeights(weights);
        return weights;
    }

    std::vector<float> GaussianBlur::HorizontalOffsets() const
    {
        std::vector<float> offsets;
        WriteOffsets(offsets, m_width);
        return offsets;
    }

    std::vector<float> GaussianBlur::VerticalOffsets() const
    {
        std::vector<float> offsets;
        WriteOffsets(offsets, m_height);
        return offsets;
    }

    HResult GaussianBlur::Blur(GraphicsDevice& device, const std::shared_ptr<Texture>& texture)
    {
        if (!Ready() || !texture)
            return kInvalidCall;
        WriteWeights(m_tapWeights);
        WriteOffsets(m_tapHorizontal, m_width);
        WriteOffsets(m_tapVertical, m_height);
        const std::vector<float>& weights = m_tapWeights;
        const std::vector<float>& horizontal = m_tapHorizontal;
        const std::vector<float>& vertical = m_tapVertical;
        HResult result = m_effect->SetFloatArray(m_weights, weights.data(), std::uint32_t(weights.size()));
        if (result < 0)
            return result;
        device.SetFVF(kScreenQuadFvf);
        // The target, depth surface and both z states are saved here and put back at the end.
        // Blending, the sRGB states and the FVF keep the values set below, so later drawing has to
        // set its own.
        std::shared_ptr<Surface> target, depth;
        device.GetRenderTarget(0, target);
        device.GetDepthStencilSurface(depth);
        device.SetDepthStencilSurface(nullptr);
        std::uint32_t zEnable = 0, zWrite = 0;
        device.GetRenderState(kRsZEnable, zEnable);
        device.GetRenderState(kRsZWriteEnable, zWrite);
        device.SetRenderState(kRsZEnable, 0);
        device.SetRenderState(kRsZWriteEnable, 0);
        device.SetRenderState(kRsAlphaBlendEnable, 0);
        // Decoding on read and encoding on write go together, so that with srgb on the taps are
        // averaged in linear space.
        device.SetSamplerState(0, kSampSrgbTexture, srgb ? 1 : 0);
        device.SetRenderState(kRsSrgbWriteEnable, srgb ? 1 : 0);

        // Holding the texture as well as its surface means its address cannot be reused by another
        // texture, so the pointer comparison is reliable.
        if (texture != m_sourceTexture)
        {
            m_sourceTexture = texture;
            m_sourceSurface = texture->GetSurfaceLevel(0);
        }
        // Each step runs only if the one before succeeded, and the first failure is returned. The
        // quad has the size given to Reset, so the source should have that size too.
        const auto pass = [&](const std::shared_ptr<Texture>& from, const std::shared_ptr<Surface>& to, EffectHandle technique,
                              const std::vector<float>& offsets) -> HResult {
            HResult r = device.SetRenderTarget(0, to);
            if (r >= 0)
                r = m_effect->SetTexture(m_source, from);
            if (r >= 0)
                r = m_effect->SetTechnique(technique);
            if (r >= 0)
                r = m_effect->SetFloatArray(m_offsets, offsets.data(), std::uint32_t(offsets.size()));
            if (r >= 0)
                r = DrawScreenQuad(device, *m_effect, std::uint32_t(m_width), std::uint32_t(m_height));
            return r;
        };
        result = pass(texture, m_temporarySurface, m_horizontal, horizontal);
        // The second pass writes into level 0 of the source, which must therefore be a render
        // target. After a failure it is skipped, but the clean-up below still runs.
        if (result >= 0)
            result = pass(m_temporary, m_sourceSurface, m_vertical, vertical);
        // The source is no longer read: a render target must not stay bound as a texture.
        m_effect->SetTexture(m_source, nullptr);
        device.SetTexture(0, nullptr);
        device.SetDepthStencilSurface(depth);
        device.SetRenderTarget(0, target);
        device.SetRenderState(kRsZEnable, zEnable);
        device.SetRenderState(kRsZWriteEnable, zWrite);
        return result;
    }
}
