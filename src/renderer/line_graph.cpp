/*
 * Draws a small line graph of a caller's sample array, with border, labels and optional markers.
 * Rescale derives the vertical range from the samples, and PlacePoints and Draw map values to
 * pixels with it, so Rescale has to run after the samples change and before drawing. The plot area
 * starts 35 pixels in and 15 down from the graph's corner, and both methods must keep the same
 * margins or the curve leaves its border.
 */
#include "renderer/line_graph.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Renderer
{
    using Platform::Point2;

    namespace
    {
        constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
        constexpr std::uint32_t kReference = 0xFF646464u;
        constexpr std::uint32_t kSquare = 0xFFFFFF00u;

        void DrawSquare(Platform::Line& line, float cx, float cy, std::uint32_t colour)
        {
            // Five points for four corners: the first is repeated to close the outline, 8 pixels
            // on a side.
            const Point2 square[5] = {{cx - 4, cy - 4}, {cx + 4, cy - 4}, {cx + 4, cy + 4}, {cx - 4, cy + 4}, {cx - 4, cy - 4}};
            line.Draw(square, 5, colour);
        }

        std::wstring OneDecimal(float value)
        {
            // Even the largest float needs only 39 digits before the point, so 64 characters are
            // enough.
            wchar_t text[64];
            std::swprintf(text, 64, L"%.1f", double(value));
            return text;
        }
    }

    // The samples are read through this pointer on every Rescale and Draw, so the array must
    // outlive the graph and hold at least sampleCount values.
    LineGraph::LineGraph(std::wstring title_, const float* samples_, float minRange_, float maxRange_, int sampleCount_)
        : title(std::move(title_)), sampleCount(sampleCount_), maxRange(maxRange_), minRange(minRange_), samples(samples_)
    {
    }

    void LineGraph::Rescale()
    {
        float largest = 0.0f;
        for (int i = 0; i < sampleCount; ++i)
            largest = std::max(largest, std::fabs(samples[i]));
        // minRange is the floor that keeps a quiet signal from being blown up; maxRange does not
        // cap the result. Samples 2 and -5 with minRange 1 give 5, so the range is -5 to 5 if
        // symmetric, else 0 to 5.
        rangeMax = std::max(minRange, largest);
        rangeMin = symmetric ? -rangeMax : 0.0f;
        halfRange = (rangeMax - rangeMin) * 0.5f;
    }

    std::vector<Point2> LineGraph::PlacePoints() const
    {
        std::vector<Point2> points;
        const float span = rangeMax - rangeMin;
        // Without a threshold bar the plot gains 10 pixels: a width of 200 gives 165, otherwise
        // 155.
        const float plotWidth = float(width + (threshold ? 0 : 10) - 45);
        for (int i = 0; i < sampleCount; ++i)
        {
            const float px = float(x + 35) + (sampleCount > 1 ? plotWidth * float(i) / float(sampleCount - 1) : 0.0f);
            // An empty range puts every sample on the bottom line rather than dividing by zero.
            const float fraction = span > 0.0f ? (samples[i] - rangeMin) / span : 0.0f;
            // Screen y grows downwards, so the fraction is flipped: 1 lands on the top edge, 0 on
            // the bottom one.
            points.push_back({px, float(y + 15) + (1.0f - fraction) * float(height - 15)});
        }
        return points;
    }

    void LineGraph::Draw(Platform::Line& line, Platform::TextFont& font) const
    {
        const float left = float(x + 35), top = float(y + 15);
        const float right = left + float(width - 45 + (threshold ? 0 : 10)), bottom = float(y + height);
        const float plotHeight = float(height - 15);
        const float span = rangeMax - rangeMin;
        const std::vector<Point2> points = PlacePoints();
        line.Begin();
        if (span > 0.0f)
        {
            // The strict test below leaves out a reference that would fall on the border or
            // outside the plot.
            const float reference = (referenceValue - rangeMin) / span;
            if (reference > 0.0f && reference < 1.0f)
            {
                const float ry = top + (1.0f - reference) * plotHeight;
                const Point2 across[2] = {{left, ry}, {right, ry}};
                line.Draw(across, 2, kReference);
            }
        }
        const Point2 border[5] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}, {left, top}};
        line.Draw(border, 5, kWhite);
        if (points.size() >= 2)
            line.Draw(points.data(), std::uint32_t(points.size()), kWhite);
        if (!compact)
            for (const Point2& p : points)
                DrawSquare(line, p.x, p.y, kSquare);
        if (threshold)
        {
            const Point2 bar[2] = {{right + 10, top}, {right + 10, bottom}};
            line.Draw(bar, 2, kWhite);
            // The marker's scale runs from 0 at the bottom to halfRange at the top: a threshold of
            // 2 with halfRange 5 sits 40 percent of the way up.
            if (!compact && halfRange > 0.0f)
                DrawSquare(line, right + 10, top + (1.0f - *threshold / halfRange) * plotHeight, kWhite);
        }
        // Equal limits would make the division below one by zero.
        if (!compact && maxRange != minRange)
        {
            const Point2 bar[2] = {{left - 10, top + 15}, {left - 10, bottom - 15}};
            line.Draw(bar, 2, kWhite);
            const float length = (bottom - 15) - (top + 15);
            // Shows where rangeMax lies between the limits: with limits 1 and 11, a rangeMax of 6
            // puts the square halfway.
            DrawSquare(line, left - 10, top + 15 + (1.0f - (rangeMax - minRange) / (maxRange - minRange)) * length, kWhite);
        }
        line.End();
        if (threshold && *threshold > 0.0f && span > 0.0f)
        {
            // The dashed band around the samples.
            line.SetPattern(0xAAAAAAAAu);
            line.SetWidth(5.0f);
            // Converts the threshold from sample units to pixels: 2 in a span of 10 over 100
            // pixels is 20. The clamp below keeps the shifted curves inside the border.
            const float shift = *threshold * plotHeight / span;
            for (const float direction : {-1.0f, 1.0f})
            {
                std::vector<Point2> band = points;
                for (Point2& p : band)
                    p.y = std::clamp(p.y + direction * shift, top, bottom);
                if (band.size() >= 2)
                    line.Draw(band.data(), std::uint32_t(band.size()), kWhite);
            }
            // Back to a solid pattern, so that later lines do not come out dashed.
            line.SetPattern(0xFFFFFFFFu);
        }
        using namespace Platform;
        font.DrawText(title, {std::int32_t(left), y, std::int32_t(right), std::int32_t(top)}, kTextCentre | kTextSingleLine, kWhite);
        font.DrawText(OneDecimal(rangeMax), {x, std::int32_t(top - 7), std::int32_t(left), std::int32_t(top + 7)}, kTextRight | kTextVCentre, kWhite);
        font.DrawText(OneDecimal(rangeMin), {x, std::int32_t(bottom - 7), std::int32_t(left), std::int32_t(bottom + 7)}, kTextRight | kTextVCentre,
                      kWhite);
        // The rectangle has no area and serves only as an anchor, so the text needs kTextNoClip to
        // show. The count check prevents reading index -1.
        if (compact && sampleCount > 0)
            font.DrawText(OneDecimal(samples[sampleCount - 1]),
                          {std::int32_t(right + 2), std::int32_t((bottom + top - 15) / 2), std::int32_t(right + 2), std::int32_t((bottom + top - 15) / 2)},
                          kTextNoClip, kWhite);
    }
}
