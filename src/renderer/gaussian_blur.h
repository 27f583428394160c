#pragma once
// A separable two-pass blur of a texture in place: horizontally into a temporary target of the same
// size, then vertically back. "Shaders/GaussianBlur.fx" is loaded with NUM_SAMPLES set to the sample
// count; weights follow a Gaussian of the given mean and deviation over the taps, or 1/n each with
// the box filter.

#include "platform/shader/effect.h"

#include <memory>
#include <vector>

namespace Renderer
{
    class GaussianBlur
    {
    public:
        GaussianBlur(float weightScale, float mean, float deviation, std::int32_t sampleCount, bool boxFilter, bool srgb);
        ~GaussianBlur();

        // Failures show "Failed to load Shaders/GaussianBlur.fx" (after the loader's own message);
        // a missing parameter or technique is kFail.
        Platform::HResult Load(Platform::GraphicsDevice& device);
        Platform::HResult Reset(std::int32_t width, std::int32_t height, Platform::GraphicsDevice& device, Platform::PixelFormat format);
        // The effect drops its device objects and the temporary texture goes.
        void Lost();
        // Lost, and the effect released.
        void Release();
        Platform::HResult Blur(Platform::GraphicsDevice& device, const std::shared_ptr<Platform::Texture>& texture);

        bool Loaded() const { return m_effect != nullptr; }
        bool Ready() const { return m_effect && m_temporary; }
        // Tap i (c = i - n / 2): weight and offsets c / width and c / height.
        std::vector<float> Weights() const;
        std::vector<float> HorizontalOffsets() const;
        std::vector<float> VerticalOffsets() const;
        // The same into the caller's vectors, which keep their storage from frame to frame.
        void WriteWeights(std::vector<float>& weights) const;
        void WriteOffsets(std::vector<float>& offsets, std::int32_t extent) const;
        const std::shared_ptr<Platform::Texture>& Temporary() const { return m_temporary; }
        Platform::Effect* GetEffect() const { return m_effect.get(); }

        float weightScale;
        float mean;
        float deviation;
        std::int32_t sampleCount;
        bool boxFilter;
        bool srgb;

    private:
        Platform::PixelFormat m_format = Platform::PixelFormat::A8R8G8B8;
        std::int32_t m_width = 0;
        std::int32_t m_height = 0;
        std::shared_ptr<Platform::Texture> m_temporary;
        std::unique_ptr<Platform::Effect> m_effect;
        std::vector<float> m_tapWeights, m_tapHorizontal, m_tapVertical;
        // The level surfaces drawn into, kept while their textures are: a texture makes a new
        // surface object whenever nobody holds the last one.
        std::shared_ptr<Platform::Surface> m_temporarySurface;
        std::shared_ptr<Platform::Texture> m_sourceTexture;
        std::shared_ptr<Platform::Surface> m_sourceSurface;
        Platform::EffectHandle m_weights = 0, m_offsets = 0, m_source = 0, m_horizontal = 0, m_vertical = 0;
    };
}
