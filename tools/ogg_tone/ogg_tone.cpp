// Writes a short Ogg Vorbis tone: a sine with a soft start and end, so that the sample content's
// sounds do not click.

#include "audio/ogg_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <string>

int main(int argc, char** argv)
{
    // The program name and five required arguments make six.
    if (argc < 6)
    {
        std::fprintf(stderr, "usage: %s <out.ogg> <channels> <rate> <seconds> <frequency> [amplitude]\n", argv[0]);
        return 2;
    }
    const int channels = std::atoi(argv[2]);
    const int rate = std::atoi(argv[3]);
    const double seconds = std::atof(argv[4]);
    const double frequency = std::atof(argv[5]);
    const double amplitude = argc > 6 ? std::atof(argv[6]) : 0.4;
    // The negated ranges also refuse NaN, for which every comparison is false. The frequency must
    // stay below half the rate.
    if (channels < 1 || channels > 8 || rate < 8000 || rate > 192000 || !(seconds >= 0 && seconds <= 600) ||
        !(frequency > 0 && frequency < rate / 2.0) || !(amplitude >= 0 && amplitude <= 1))
    {
        std::fprintf(stderr, "%s: a value is out of range\n", argv[0]);
        return 2;
    }
    const auto frames = static_cast<std::int64_t>(std::llround(seconds * rate));
    // 20 ms of frames, but at most half the tone: 960 at 48000 Hz, or 500 if the tone has just
    // 1000 frames.
    const double fade = std::min(0.02 * rate, frames / 2.0);
    try
    {
        const auto bytes = Fixtures::EncodeSamples(channels, rate, frames, [&](std::int64_t frame, int channel) {
            // Rises from 0 to 1 over the fade and falls again at the end; a tone of no frames has
            // a fade of 0, hence the tests before dividing.
            const double edge = std::min({1.0, fade > 0 ? double(frame) / fade : 1.0, fade > 0 ? double(frames - frame) / fade : 1.0});
            // Each channel is 1 % of the base frequency higher than the one before: 440, then
            // 444.4.
            const double pitch = frequency * (1.0 + 0.01 * channel);
            return float(amplitude * edge * std::sin(2.0 * std::numbers::pi * pitch * double(frame) / rate));
        });
        // Opened after encoding, so an encoder exception leaves an existing file as it was.
        std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // Closing flushes the buffer, so the test below also sees a late write error.
        out.close();
        if (!out)
        {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
            return 1;
        }
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}
