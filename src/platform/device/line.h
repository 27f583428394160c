#pragma once
// Screen-space lines drawn through the device as thin quads: a width, an on/off pattern of 32
// pixel steps, and Begin/End around a batch that set and restore the states lines need.

#include "platform/device/graphics_device.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace Platform
{
    struct Point2
    {
        float x = 0.0f;
        float y = 0.0f;
    };

    class Line
    {
    public:
        explicit Line(GraphicsDevice& device) : m_device(device) {}

        void SetWidth(float width) { m_width = width > 0.0f ? width : 1.0f; }
        float GetWidth() const { return m_width; }
        // Bit i of the pattern says whether step i (of 32, repeating) along the line is drawn.
        void SetPattern(std::uint32_t pattern) { m_pattern = pattern; }
        std::uint32_t GetPattern() const { return m_pattern; }
        // Pixels one pattern step covers.
        void SetPatternScale(float scale) { m_patternScale = scale > 0.0f && std::isfinite(scale) ? scale : 1.0f; }
        float GetPatternScale() const { return m_patternScale; }
        // A lost device ends an open batch (the device's states return to their defaults at the
        // reset); Begin and Draw are refused until the reset.
        HResult OnLostDevice();
        HResult OnResetDevice();
        HResult Begin();
        // A polyline through the points; colour is 0xAARRGGBB. Outside Begin/End it begins itself.
        HResult Draw(const Point2* points, std::uint32_t count, std::uint32_t colour);
        HResult End();

    private:
        // step is the pattern position (in pixels) where the segment starts; it moves past it.
        void AddSegment(Point2 a, Point2 b, std::uint32_t colour, double& step);
        void AddQuad(Point2 a, float ux, float uy, double from, double to, std::uint32_t colour);

        GraphicsDevice& m_device;
        float m_width = 1.0f;
        std::uint32_t m_pattern = 0xFFFFFFFFu;
        float m_patternScale = 1.0f;
        bool m_begun = false;
        bool m_lost = false;
        struct Saved
        {
            std::uint32_t state;
            std::uint32_t value;
        };
        std::vector<Saved> m_saved;
        std::vector<Saved> m_savedStages;
        std::uint32_t m_savedFvf = 0;
        std::shared_ptr<VertexDeclaration> m_savedDeclaration;
        std::shared_ptr<BaseTexture> m_savedTexture;
        std::shared_ptr<Shader> m_savedVertexShader;
        std::shared_ptr<Shader> m_savedPixelShader;
        struct Vertex
        {
            float x, y, z, rhw;
            std::uint32_t colour;
        };
        std::vector<Vertex> m_vertices;
    };
}
