#pragma once
// Points, sizes and rectangles of the UI: floats, passed by value. The empty rectangle is all zero.

namespace UI
{
    struct FloatPoint
    {
        float x = 0.0f;
        float y = 0.0f;
        friend bool operator==(const FloatPoint&, const FloatPoint&) = default;
    };

    struct FloatSize
    {
        float width = 0.0f;
        float height = 0.0f;
        friend bool operator==(const FloatSize&, const FloatSize&) = default;
    };

    struct FloatRect
    {
        float left = 0.0f;
        float top = 0.0f;
        float right = 0.0f;
        float bottom = 0.0f;
        float Width() const { return right - left; }
        float Height() const { return bottom - top; }
        bool Contains(FloatPoint p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
        friend bool operator==(const FloatRect&, const FloatRect&) = default;
    };
}
