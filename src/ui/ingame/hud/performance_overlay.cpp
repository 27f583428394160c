/*
 * Shifts new samples into fixed-length arrays and draws three of the four series as line graphs.
 * Each graph is given its array's address at construction, so samples move inside the arrays while
 * the arrays stay put. The line and font that the graphs draw with come and go with the graphics
 * device; samples are taken in either way.
 */
#include "ui/ingame/hud/performance_overlay.h"

#include <algorithm>
#include <cmath>

#include "renderer/call_wrappers.h"

namespace Client
{
    namespace
    {
        // Keeps a series in order from oldest to newest: the first value drops out, the rest move
        // down one place and the freed last place takes the new one.
        void Push(PerformanceOverlay::Series& series, float value)
        {
            std::shift_left(series.begin(), series.end(), 1);
            series.back() = value;
        }

        void Place(Renderer::LineGraph& graph, int x, int y)
        {
            graph.x = x;
            graph.y = y;
            graph.width = 250;
            graph.height = 150;
        }
    }

    PerformanceOverlay::PerformanceOverlay()
        : latencyGraph_(L"Latency (ms)", latency_.data(), 100.0f, 15000.0f, kSamples),
          frameTimeGraph_(L"Frame Time (ms)", frameTime_.data(), 0.0f, 10000.0f, kSamples),
          framesPerSecondGraph_(L"FPS", framesPerSecond_.data(), 0.0f, 10000.0f, kSamples)
    {
        Place(latencyGraph_, 730, 70);
        Place(frameTimeGraph_, 50, 70);
        Place(framesPerSecondGraph_, 390, 70);
    }

    void PerformanceOverlay::AddLatencySample(float milliseconds)
    {
        Push(latency_, milliseconds);
    }

    void PerformanceOverlay::AddFrameSample(float milliseconds)
    {
        Push(frameTime_, milliseconds);
        // Adding 0.5 before the truncation below rounds to the nearest whole rate: 16 ms gives
        // 62.5 + 0.5, kept as 63.
        const float rate = 1000.0f / milliseconds + 0.5f;
        // A zero or broken frame time would make an infinite rate and the graph's range with it.
        Push(framesPerSecond_, milliseconds > 0.0f && std::isfinite(rate) ? std::trunc(rate) : 0.0f);
    }

    void PerformanceOverlay::AddServerFrameTime(std::uint16_t milliseconds)
    {
        Push(serverFrameTime_, static_cast<float>(milliseconds));
    }

    void PerformanceOverlay::OnDeviceCreated(Platform::GraphicsDevice& device)
    {
        // Both are made as locals before either member changes, so a throw while making the font
        // leaves the old pair together.
        auto line = Renderer::CreateLine(device);
        auto font = Renderer::CreateFont(L"Tahoma", device);
        line_ = std::move(line);
        font_ = std::move(font);
    }

    void PerformanceOverlay::OnDeviceLost()
    {
        if (line_)
            line_->OnLostDevice();
        if (font_)
            font_->OnLostDevice();
    }

    void PerformanceOverlay::OnDeviceReset()
    {
        if (line_)
            line_->OnResetDevice();
        if (font_)
            font_->OnResetDevice();
    }

    void PerformanceOverlay::OnDeviceDestroyed()
    {
        line_.reset();
        font_.reset();
    }

    void PerformanceOverlay::Draw()
    {
        if (!line_ || !font_)
            return;
        // Rescaling waits until a draw, so adding a sample costs only the shift.
        for (Renderer::LineGraph* graph : {&latencyGraph_, &frameTimeGraph_, &framesPerSecondGraph_})
            graph->Rescale();
        for (const Renderer::LineGraph* graph : {&latencyGraph_, &frameTimeGraph_, &framesPerSecondGraph_})
            graph->Draw(*line_, *font_);
    }
}
