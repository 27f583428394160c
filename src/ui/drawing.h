#pragma once
// The drawing primitives controls draw themselves with: shapes, lines, UI images whole, scaled, cut,
// tiled, rotated and stretched between points, eight-piece borders, textured discs and arcs, and
// the tint and saturation stacks. Coordinates are the control's local units; every vertex is
// snapped to a pixel centre. Nothing here reports an error: an empty image or colour draws nothing.

#include "ui/image_library.h"
#include "ui/sprite_batch.h"
#include "ui/ui_geometry.h"

#include <cstdint>
#include <memory>
#include <span>

namespace UI
{
    namespace Controls
    {
        struct BorderDefinition;
    }

    struct DrawContext
    {
        FloatPoint origin;                  // the control's screen position in its own units
        FloatPoint scale{1.0f, 1.0f};
        SpriteBatch* batch = nullptr;
    };

    // Texture pixels relative to the image region; all zero is the whole region.
    struct SourceRect
    {
        std::uint16_t left = 0, top = 0, right = 0, bottom = 0;
        bool IsWhole() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    };

    struct IntSize
    {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        friend bool operator==(const IntSize&, const IntSize&) = default;
    };

    // n - 0.5 with n = truncate(pixel + 0.5): the pixel centre of a local coordinate.
    float SnapX(float x, const DrawContext& context);
    float SnapY(float y, const DrawContext& context);

    void DrawFilledRectangle(std::uint32_t colour, const FloatRect& rect, const DrawContext& context);
    void DrawFilledPolygon(const FloatPoint* points, std::uint32_t count, std::uint32_t colour, const DrawContext& context);
    // Separate triangles of local points, each in its points' colours, drawn as DrawFilledPolygon
    // draws three points of a colour other than 0.
    void DrawFilledTriangles(std::span<const PolygonPoint> points, const DrawContext& context);
    void DrawLine(std::uint32_t colour, FloatPoint from, FloatPoint to, const DrawContext& context);

    void AddAxisAlignedQuad(const FloatRect& uv, const FloatRect& destination, const DrawContext& context, const Image& image);
    void AddQuad(const Image& image, FloatPoint p0, FloatPoint p1, FloatPoint p2, FloatPoint p3, const DrawContext& context, const FloatRect& uv);

    void DrawImage(const SourceRect& source, FloatPoint pivot, const DrawContext& context, const std::shared_ptr<Image>& image, FloatPoint position,
                   FloatPoint scale, float rotation, bool flipHorizontal, bool flipVertical);
    void DrawImageAt(const std::shared_ptr<Image>& image, const DrawContext& context, FloatPoint position);
    void DrawImageScaled(const std::shared_ptr<Image>& image, const DrawContext& context, FloatPoint position, FloatSize size);
    void DrawImageRegion(const SourceRect& source, const std::shared_ptr<Image>& image, FloatPoint pivot, const DrawContext& context,
                         FloatPoint position, FloatSize size, float rotation, bool flipHorizontal, bool flipVertical);
    void DrawTextureRect(const FloatRect& textureRect, const std::shared_ptr<Image>& image, FloatPoint position, const DrawContext& context);
    void DrawImageRepeated(const std::shared_ptr<Image>& image, const DrawContext& context, FloatPoint position, FloatSize size);
    void DrawImageTiled(const std::shared_ptr<Image>& image, const DrawContext& context, FloatPoint position, FloatSize size, bool flipHorizontal,
                        bool flipVertical, bool transposed);
    void DrawImageTiledRotated(const std::shared_ptr<Image>& image, const DrawContext& context, FloatPoint position, FloatSize size, float pivotY,
                               float rotation);
    // Mode 0 stretches one copy along the segment, mode 1 repeats it; others draw nothing.
    void DrawImageBetween(const std::shared_ptr<Image>& image, const DrawContext& context, FloatPoint from, FloatPoint to, int mode);
    void DrawBorder(const Controls::BorderDefinition& border, const FloatRect& rect, const DrawContext& context, bool outside);
    void DrawBorderInflated(const FloatRect& rect, const Controls::BorderDefinition& border, const DrawContext& context, float amount);
    void DrawTexturedDisc(FloatPoint centre, FloatPoint textureCentre, const DrawContext& context, const std::shared_ptr<Image>& image,
                          float textureRadius, float radius);
    void DrawTexturedArc(FloatPoint centre, FloatPoint textureCentre, const DrawContext& context, const std::shared_ptr<Image>& image,
                         float innerTextureRadius, float outerTextureRadius, float innerRadius, float outerRadius, float startAngle, float endAngle,
                         bool mirrorX, bool mirrorY);

    void PushTintColour(const DrawContext& context, std::uint32_t colour);
    void PopTintColour(const DrawContext& context);
    void PopSaturation(const DrawContext& context);

    std::uint32_t ScaleColour(std::uint32_t colour, float factor);
    IntSize GetZeroSize();
    IntSize ScaleSize(IntSize size, float factor);
}
