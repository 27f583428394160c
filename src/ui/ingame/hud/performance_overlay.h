#pragma once
// Three scrolling line graphs over the game view: network latency, frame time and frames per second
// of the last 80 frames. The in-game state feeds it every in-world frame, hands it the device on
// creation and draws it last while its performance display is on.

#include <array>
#include <cstdint>
#include <memory>

#include "platform/device/graphics_device.h"
#include "platform/device/line.h"
#include "platform/text/text_font.h"
#include "renderer/line_graph.h"

namespace Client
{
    class PerformanceOverlay
    {
    public:
        static constexpr int kSamples = 80;
        using Series = std::array<float, kSamples>;

        PerformanceOverlay();
        PerformanceOverlay(const PerformanceOverlay&) = delete;
        PerformanceOverlay& operator=(const PerformanceOverlay&) = delete;

        void AddLatencySample(float milliseconds);
        // The frames-per-second sample is 1000 / time + 0.5 truncated; a time of 0 or less (or not
        // a number) gives 0, which a graph can draw.
        void AddFrameSample(float milliseconds);
        // The server's own frame time (its performance figures), kept beside the graphs.
        void AddServerFrameTime(std::uint16_t milliseconds);
        // Makes the line and the "Tahoma" font, replacing any held ones; throws what the renderer's
        // creation functions throw, leaving the old objects in place.
        void OnDeviceCreated(Platform::GraphicsDevice& device);
        // The line and the font follow the device: lost and reset with it, released before it goes.
        void OnDeviceLost();
        void OnDeviceReset();
        void OnDeviceDestroyed();
        bool HasDeviceObjects() const { return line_ != nullptr && font_ != nullptr; }
        // Nothing until the device objects exist.
        void Draw();

        const Series& Latency() const { return latency_; }
        const Series& FrameTime() const { return frameTime_; }
        const Series& FramesPerSecond() const { return framesPerSecond_; }
        const Series& ServerFrameTime() const { return serverFrameTime_; }
        const Renderer::LineGraph& LatencyGraph() const { return latencyGraph_; }
        const Renderer::LineGraph& FrameTimeGraph() const { return frameTimeGraph_; }
        const Renderer::LineGraph& FramesPerSecondGraph() const { return framesPerSecondGraph_; }

    private:
        Series latency_{};
        Renderer::LineGraph latencyGraph_;
        Series frameTime_{};
        Renderer::LineGraph frameTimeGraph_;
        Series framesPerSecond_{};
        Renderer::LineGraph framesPerSecondGraph_;
        Series serverFrameTime_{};
        std::unique_ptr<Platform::Line> line_;
        std::unique_ptr<Platform::TextFont> font_;
    };
}
