#pragma once
// The four shadow-map render targets the lights render into (slots 0-2 local lights, slot 3 the
// directional light), each 1024 x 1024 with its own depth surface: R32F for basic shadows, G32R32F
// (depth and squared depth) for variance shadows, which are blurred with a 3-tap box filter when
// blurShadows is on. Beside them a 1 x 1 map at the farthest depth, for a light whose own map could
// not be made: what samples it is never in shadow.

#include "renderer/gaussian_blur.h"
#include "renderer/render_system.h"

#include <array>
#include <memory>

namespace Renderer
{
    class ShadowMapSet
    {
    public:
        static constexpr std::uint32_t kSize = 1024;
        static constexpr int kCount = 4;

        ShadowMapSet();
        void SetDevice(Platform::GraphicsDevice* device, const DisplaySettings* settings)
        {
            m_device = device;
            m_settings = settings;
        }
        Platform::GraphicsDevice* Device() const { return m_device; }

        // Only with a shadow type. A failure leaves the maps made before it and none after.
        Platform::HResult CreateTargets(Platform::GraphicsDevice& device);
        void ReleaseTargets();
        // Makes map k current (blurring the map drawn just before it first); clears it to 0 and depth 1.
        // False, with nothing changed, when map k does not exist: nothing may be drawn for it.
        bool BeginMap(int index);
        // Blurs the last map and puts back the target and depth surface saved at the first begin.
        void EndMaps();

        const std::shared_ptr<Platform::Texture>& Texture(int index) const { return m_textures[std::size_t(index)]; }
        // The map that casts no shadow; null without a shadow type or when even it could not be made.
        const std::shared_ptr<Platform::Texture>& OpenMap() const { return m_open; }
        const std::shared_ptr<Platform::Surface>& DepthSurface(int index) const { return m_depth[std::size_t(index)]; }
        bool Drawing() const { return m_savedTarget != nullptr; }
        int CurrentIndex() const { return m_current; }
        bool BlursMaps() const;
        // Moves whenever the maps are made or let go: a map kept from before holds nothing then.
        std::uint64_t TargetsGeneration() const { return m_generation; }

        GaussianBlur blur{0.4f, 0.0f, 0.8f, 3, true, false};

    private:
        void CreateOpenMap(Platform::GraphicsDevice& device, Platform::PixelFormat format);

        const DisplaySettings* m_settings = nullptr;
        Platform::GraphicsDevice* m_device = nullptr;
        std::shared_ptr<Platform::Surface> m_savedTarget;
        std::shared_ptr<Platform::Surface> m_savedDepth;
        int m_current = 0;
        std::array<std::shared_ptr<Platform::Texture>, kCount> m_textures;
        // The maps' surfaces, held while the maps live (a texture makes its surface object anew
        // whenever nothing holds it).
        std::array<std::shared_ptr<Platform::Surface>, kCount> m_surfaces;
        std::array<std::shared_ptr<Platform::Surface>, kCount> m_depth;
        std::shared_ptr<Platform::Texture> m_open;
        std::uint64_t m_generation = 0;
    };
}
