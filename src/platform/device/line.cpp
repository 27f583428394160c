#include "platform/device/line.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace Platform
{
    namespace
    {
        // Every state a line's colour and coverage depend on: whatever the draws before a batch
        // left (a shader, a texture stage reading a texture, fog, a colour mask, the stencil) must
        // not show in the line.
        constexpr std::pair<std::uint32_t, std::uint32_t> kLineStates[] = {
            {kRsAlphaBlendEnable, 1},  {kRsSrcBlend, kBlendSrcAlpha}, {kRsDestBlend, kBlendInvSrcAlpha}, {kRsBlendOp, kBlendOpAdd},
            {kRsSeparateAlphaBlendEnable, 0}, {kRsAlphaTestEnable, 0}, {kRsZEnable, 0}, {kRsZWriteEnable, 0}, {kRsCullMode, kCullNone},
            {kRsLighting, 0},          {kRsFogEnable, 0},            {kRsStencilEnable, 0},               {kRsFillMode, 3},
            {kRsColorWriteEnable, 0xF}, {kRsScissorTestEnable, 0}};
        // Stage 0 passes the vertex colour through: no texture is bound while lines draw.
        constexpr std::pair<std::uint32_t, std::uint32_t> kLineStageStates[] = {{kTssColourOp, kTopSelectArg1}, {kTssColourArg1, kTaDiffuse},
                                                                                {kTssAlphaOp, kTopSelectArg1}, {kTssAlphaArg1, kTaDiffuse}};
    }

    HResult Line::OnLostDevice()
    {
        m_begun = false;
        m_saved.clear();
        m_savedStages.clear();
        m_savedDeclaration.reset();
        m_savedTexture.reset();
        m_savedVertexShader.reset();
        m_savedPixelShader.reset();
        m_lost = true;
        return kOk;
    }

    HResult Line::OnResetDevice()
    {
        m_lost = false;
        return kOk;
    }

    HResult Line::Begin()
    {
        if (m_begun || m_lost)
            return kInvalidCall;
        const DeviceState& state = m_device.State();
        m_saved.clear();
        for (const auto& [renderState, value] : kLineStates)
            m_saved.push_back({renderState, state.renderStates[renderState]});
        m_savedStages.clear();
        for (const auto& [stageState, value] : kLineStageStates)
            m_savedStages.push_back({stageState, state.stageStates[0][stageState]});
        m_savedFvf = state.fvf;
        m_savedDeclaration = state.declaration;
        m_savedTexture = state.textures[0];
        m_savedVertexShader = state.vertexShader;
        m_savedPixelShader = state.pixelShader;
        for (const auto& [renderState, value] : kLineStates)
            m_device.SetRenderState(renderState, value);
        for (const auto& [stageState, value] : kLineStageStates)
            m_device.SetTextureStageState(0, stageState, value);
        m_device.SetVertexShader(nullptr);
        m_device.SetPixelShader(nullptr);
        m_device.SetTexture(0, nullptr);
        m_begun = true;
        return kOk;
    }

    HResult Line::End()
    {
        if (!m_begun)
            return kInvalidCall;
        for (const Saved& saved : m_saved)
            m_device.SetRenderState(saved.state, saved.value);
        for (const Saved& saved : m_savedStages)
            m_device.SetTextureStageState(0, saved.state, saved.value);
        m_device.SetTexture(0, m_savedTexture);
        m_device.SetVertexShader(m_savedVertexShader);
        m_device.SetPixelShader(m_savedPixelShader);
        if (m_savedDeclaration)
            m_device.SetVertexDeclaration(m_savedDeclaration);
        else if (m_savedFvf != 0)
            m_device.SetFVF(m_savedFvf);
        m_savedDeclaration.reset();
        m_savedTexture.reset();
        m_savedVertexShader.reset();
        m_savedPixelShader.reset();
        m_begun = false;
        return kOk;
    }

    void Line::AddQuad(Point2 a, float ux, float uy, double from, double to, std::uint32_t colour)
    {
        const float nx = -uy * m_width * 0.5f, ny = ux * m_width * 0.5f;
        const Point2 p{a.x + ux * float(from), a.y + uy * float(from)}, q{a.x + ux * float(to), a.y + uy * float(to)};
        const Vertex v0{p.x + nx, p.y + ny, 0.0f, 1.0f, colour}, v1{q.x + nx, q.y + ny, 0.0f, 1.0f, colour};
        const Vertex v2{p.x - nx, p.y - ny, 0.0f, 1.0f, colour}, v3{q.x - nx, q.y - ny, 0.0f, 1.0f, colour};
        m_vertices.insert(m_vertices.end(), {v0, v1, v2, v2, v1, v3});
    }

    void Line::AddSegment(Point2 a, Point2 b, std::uint32_t colour, double& step)
    {
        // In double: a far point's coordinate would swallow the distance to a near one in float.
        const double dx = double(b.x) - double(a.x), dy = double(b.y) - double(a.y);
        const double length = std::sqrt(dx * dx + dy * dy);
        if (!(length > 0.0) || !std::isfinite(length))
            return;
        const double ux = dx / length, uy = dy / length;
        if (m_pattern == 0xFFFFFFFFu)
        {
            AddQuad(a, float(ux), float(uy), 0.0, length, colour);
            return;
        }
        // Only the part of the line near the viewport can show: walking the pattern further would
        // cost time for nothing (and never end on an absurdly long line).
        const Viewport& viewport = m_device.GetViewport();
        const double margin = double(m_width) + 1.0;
        double t0 = 0.0, t1 = length;
        const auto clip = [&](double direction, double origin, double low, double high) {
            if (direction == 0.0)
                return origin >= low && origin <= high;
            double enter = (low - origin) / direction, leave = (high - origin) / direction;
            if (enter > leave)
                std::swap(enter, leave);
            t0 = std::max(t0, enter);
            t1 = std::min(t1, leave);
            return t0 < t1;
        };
        const bool visible = clip(ux, a.x, double(viewport.x) - margin, double(viewport.x) + viewport.width + margin) &&
                             clip(uy, a.y, double(viewport.y) - margin, double(viewport.y) + viewport.height + margin);
        const double start = step;
        step += length;
        if (!visible || m_pattern == 0)
            return;
        // Distances count from where the visible part starts: far from the first point a distance
        // along the line has no precision left for one step, and a walk in those units would never
        // advance.
        const double span = t1 - t0;
        const Point2 origin{float(double(a.x) + ux * t0), float(double(a.y) + uy * t0)};
        if (span / m_patternScale > double(1u << 20))
        {
            // Steps far finer than a pixel: the pattern cannot be told from a solid line.
            AddQuad(origin, float(ux), float(uy), 0.0, span, colour);
            return;
        }
        // Walk the visible part in pattern steps, each drawn or skipped by its bit.
        const double period = 32.0 * double(m_patternScale);
        double phase = std::fmod(start + t0, period);
        if (!(phase >= 0.0))
            phase = 0.0;
        double at = 0.0;
        while (at < span)
        {
            const double position = phase + at;
            const double index = std::floor(position / m_patternScale);
            const bool on = (m_pattern >> std::uint32_t(std::fmod(index, 32.0))) & 1u;
            double run = std::min((index + 1.0) * m_patternScale - position, span - at);
            if (!(run > 0.0))
                run = std::min(double(m_patternScale), span - at);  // rounding put the position on the step's end
            if (on)
                AddQuad(origin, float(ux), float(uy), at, at + run, colour);
            at += run;
        }
    }

    HResult Line::Draw(const Point2* points, std::uint32_t count, std::uint32_t colour)
    {
        if (points == nullptr || count < 2 || m_lost)
            return kInvalidCall;
        const bool own = !m_begun;
        if (own)
            Begin();
        m_vertices.clear();
        double step = 0.0;
        for (std::uint32_t i = 0; i + 1 < count; ++i)
            AddSegment(points[i], points[i + 1], colour, step);
        HResult result = kOk;
        if (!m_vertices.empty())
        {
            m_device.SetFVF(kFvfXyzRhw | kFvfDiffuse);
            result = m_device.DrawPrimitiveUP(PrimitiveType::TriangleList, std::uint32_t(m_vertices.size() / 3), m_vertices.data(), sizeof(Vertex));
        }
        if (own)
            End();
        return result;
    }
}
