#include "platform/device/line.h"

#include <cmath>

namespace Platform
{
    namespace
    {
        constexpr std::uint32_t kLineStates[] = {kRsAlphaBlendEnable, kRsSrcBlend, kRsDestBlend, kRsZEnable, kRsCullMode, kRsAlphaTestEnable};
    }

    HResult Line::Begin()
    {
        if (m_begun)
            return kInvalidCall;
        m_saved.clear();
        for (std::uint32_t state : kLineStates)
        {
            std::uint32_t value = 0;
            m_device.GetRenderState(state, value);
            m_saved.push_back({state, value});
        }
        m_savedFvf = m_device.State().fvf;
        m_device.SetRenderState(kRsAlphaBlendEnable, 1);
        m_device.SetRenderState(kRsSrcBlend, kBlendSrcAlpha);
        m_device.SetRenderState(kRsDestBlend, kBlendInvSrcAlpha);
        m_device.SetRenderState(kRsZEnable, 0);
        m_device.SetRenderState(kRsCullMode, kCullNone);
        m_device.SetRenderState(kRsAlphaTestEnable, 0);
        m_begun = true;
        return kOk;
    }

    HResult Line::End()
    {
        if (!m_begun)
            return kInvalidCall;
        for (const Saved& saved : m_saved)
            m_device.SetRenderState(saved.state, saved.value);
        if (m_savedFvf != 0)
            m_device.SetFVF(m_savedFvf);
        m_begun = false;
        return kOk;
    }

    void Line::AddSegment(Point2 a, Point2 b, std::uint32_t colour, float& step)
    {
        const float dx = b.x - a.x, dy = b.y - a.y;
        const float length = std::sqrt(dx * dx + dy * dy);
        if (!(length > 0.0f) || !std::isfinite(length))
            return;
        const float ux = dx / length, uy = dy / length;
        const float nx = -uy * m_width * 0.5f, ny = ux * m_width * 0.5f;
        // Walk the line in runs of equal pattern bits.
        float at = 0.0f;
        while (at < length)
        {
            const std::uint32_t bit = std::uint32_t(std::floor(step)) % 32;
            const bool on = (m_pattern >> bit) & 1u;
            const float toNext = std::floor(step) + 1.0f - step;
            const float run = std::min(toNext, length - at);
            if (on)
            {
                const Point2 p{a.x + ux * at, a.y + uy * at}, q{a.x + ux * (at + run), a.y + uy * (at + run)};
                const Vertex v0{p.x + nx, p.y + ny, 0.0f, 1.0f, colour}, v1{q.x + nx, q.y + ny, 0.0f, 1.0f, colour};
                const Vertex v2{p.x - nx, p.y - ny, 0.0f, 1.0f, colour}, v3{q.x - nx, q.y - ny, 0.0f, 1.0f, colour};
                m_vertices.insert(m_vertices.end(), {v0, v1, v2, v2, v1, v3});
            }
            at += run;
            step += run;
        }
    }

    HResult Line::Draw(const Point2* points, std::uint32_t count, std::uint32_t colour)
    {
        if (points == nullptr || count < 2)
            return kInvalidCall;
        const bool own = !m_begun;
        if (own)
            Begin();
        m_vertices.clear();
        float step = 0.0f;
        for (std::uint32_t i = 0; i + 1 < count; ++i)
        {
            if (m_pattern == 0xFFFFFFFFu)
                step = 0.0f;  // a solid line needs no walk
            AddSegment(points[i], points[i + 1], colour, step);
        }
        HResult result = kOk;
        if (!m_vertices.empty())
        {
            m_device.SetFVF(kFvfXyzRhw | kFvfDiffuse);
            m_device.SetTexture(0, nullptr);
            result = m_device.DrawPrimitiveUP(PrimitiveType::TriangleList, std::uint32_t(m_vertices.size() / 3), m_vertices.data(), sizeof(Vertex));
        }
        if (own)
            End();
        return result;
    }
}
