#pragma once
// A titled line graph over a fixed window of float samples, drawn with a line and a font object:
// the performance overlay keeps four of them.

#include "platform/device/line.h"
#include "platform/text/text_font.h"

#include <string>
#include <vector>

namespace Renderer
{
    class LineGraph
    {
    public:
        // samples stays owned by the caller and holds sampleCount floats.
        LineGraph(std::wstring title, const float* samples, float minRange, float maxRange, int sampleCount = 80);

        // rangeMax = max(minRange, largest absolute sample); rangeMin = -rangeMax when symmetric, else 0.
        void Rescale();
        std::vector<Platform::Point2> PlacePoints() const;
        void Draw(Platform::Line& line, Platform::TextFont& font) const;

        std::wstring title;
        int sampleCount;
        float maxRange;
        float minRange;
        bool symmetric = false;
        bool compact = true;
        float referenceValue = 0.0f;
        float rangeMin = 0.0f;
        float rangeMax = 0.0f;
        float halfRange = 0.0f;
        const float* samples;
        int x = 0;
        int y = 0;
        int width = 100;
        int height = 100;
        const float* threshold = nullptr;
    };
}
