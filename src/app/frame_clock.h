#pragma once
// Measures the time between frames, keeps frame-time statistics over the last 100 frames for the
// testing master, and hands each frame's time to Update.

#include <cstdint>
#include <vector>

namespace Client
{
    class FrameClock
    {
    public:
        static constexpr int RingLength = 100;
        // Least time between two statistics reports to the testing master.
        static constexpr std::uint64_t ReportInterval = 1000;

        FrameClock();
        virtual ~FrameClock() = default;

        // One step per frame, on the monotonic millisecond clock.
        void Tick();
        // The same with the time given (milliseconds; only differences matter).
        void Tick(std::uint64_t now);

        virtual void Update(std::uint64_t frameTime, std::uint32_t elapsed);

        // Over the samples held: their mean (0 when none) and standard deviation (0 below two).
        double GetMeanFrameTime() const;
        double GetFrameTimeDeviation() const;
        int GetSampleCount() const { return m_full ? RingLength : m_position; }

    private:
        void ReportStatistics(std::uint64_t now);

        std::vector<double> m_ring;
        int m_position = 0;
        bool m_full = false;
        double m_sum = 0.0;
        std::uint64_t m_previous = 0;
        bool m_started = false;
        std::uint64_t m_lastReport = 0;
    };

    // The process's private memory in bytes, as the statistics report it.
    std::uint64_t GetPrivateBytes();
}
