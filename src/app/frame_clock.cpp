/*
 * Times frames and keeps a running sum over a ring of samples, so the mean needs no walk. Each
 * Tick records the sample, reports statistics when they are due, and then passes the time to
 * Update, which derived classes override.
 */
#include "app/frame_clock.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "utility/clock.h"
#include "app/testing_master.h"

namespace Client
{
    FrameClock::FrameClock() : m_ring(RingLength, 0.0)
    {
    }

    void FrameClock::Tick()
    {
        Tick(static_cast<std::uint64_t>(Utility::GetMilliseconds()));
    }

    void FrameClock::Tick(std::uint64_t now)
    {
        // The first tick has no predecessor and records 0, which counts as a sample. Later times
        // must not go backwards, or the unsigned difference wraps to a huge value.
        const std::uint64_t elapsed = m_started ? now - m_previous : 0;
        const double sample = static_cast<double>(elapsed);
        // Once the ring is full, the slot at m_position holds the oldest sample, which has to
        // leave the sum before it is overwritten.
        if (m_full)
            m_sum -= m_ring[static_cast<std::size_t>(m_position)];
        m_ring[static_cast<std::size_t>(m_position)] = sample;
        if (++m_position == RingLength)
        {
            m_position = 0;
            m_full = true;
        }
        m_sum += sample;

        // The first tick only sets the baseline. The comparison is strict: 1000 ms after the last
        // report nothing is sent, at 1001 ms it is.
        if (!m_started)
            m_lastReport = now;
        else if (now > m_lastReport + ReportInterval)
        {
            m_lastReport = now;
            ReportStatistics(now);
        }

        Update(now, static_cast<std::uint32_t>(elapsed));
        m_previous = now;
        m_started = true;
    }

    void FrameClock::Update(std::uint64_t, std::uint32_t)
    {
    }

    double FrameClock::GetMeanFrameTime() const
    {
        const int count = GetSampleCount();
        return count == 0 ? 0.0 : m_sum / count;
    }

    double FrameClock::GetFrameTimeDeviation() const
    {
        const int count = GetSampleCount();
        if (count < 2)
            return 0.0;
        const double mean = GetMeanFrameTime();
        double squares = 0.0;
        // Until the ring is full the samples fill slots 0 to count - 1, so this loop skips the
        // unused zeros. Samples 0 and 16 have mean 8 and squares 128, and dividing by count - 1
        // gives a deviation of about 11.3.
        for (int i = 0; i < count; ++i)
        {
            const double d = m_ring[static_cast<std::size_t>(i)] - mean;
            squares += d * d;
        }
        return std::sqrt(squares / (count - 1));
    }

    void FrameClock::ReportStatistics(std::uint64_t)
    {
        // Only a connected master gets the report; without one, building it would be wasted work
        // (and allocations) in the middle of a frame.
        TestingMasterConnection* master = g_testingMaster.get();
        if (master == nullptr || !master->IsConnected())
            return;
        std::wostringstream text;
        text << GetMeanFrameTime() << L' ' << GetFrameTimeDeviation() << L' ' << GetPrivateBytes();
        master->SendStatus(L"PerformanceStats", text.str());
    }

    std::uint64_t GetPrivateBytes()
    {
        // Anonymous resident memory plus what of it was swapped out: the memory that is the
        // process's own, as opposed to mapped files and shared libraries.
        std::ifstream status("/proc/self/status");
        std::string line;
        std::uint64_t kilobytes = 0;
        while (std::getline(status, line))
        {
            if (line.rfind("RssAnon:", 0) == 0 || line.rfind("VmSwap:", 0) == 0)
            {
                std::istringstream fields(line.substr(line.find(':') + 1));
                std::uint64_t value = 0;
                if (fields >> value)
                    kilobytes += value;
            }
        }
        // The kernel gives both fields in units of 1024 bytes. An unreadable file yields 0.
        return kilobytes * 1024;
    }
}
