/*
 * Turns rectangles, polygons, lines, images, borders, discs and arcs in interface units into
 * vertices and hands them to the SpriteBatch in the DrawContext. Points pass through SnapX and
 * SnapY, which apply the context's origin and scale, though discs and arcs snap just their centre.
 * The image functions narrow down to AddQuad or AddAxisAlignedQuad, and the repeating ones first
 * go through ForEachTile, which cuts an area into tiles. The lasting state is in the batch: its
 * current texture must be set before the triangles that use it, and pushed tints hold until
 * popped. With no batch in the context nothing is drawn.
 */
#include "ui/drawing.h"

#include "ui/colour.h"
#include "ui/controls/border_definition.h"
#include "ui/float_to_int.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace UI
{
    namespace
    {
        // A full turn in radians, used to wrap angles and to divide circles into steps.
        constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

        // truncate toward zero, held to a range no screen reaches so that no conversion overflows.
        float Truncate(float value) { return float(TruncatePixel(value)); }

        // The gate for image drawing. The tests run left to right, so each pointer is checked
        // before it is followed, and the texture sizes must be non-zero because callers divide by
        // them to get texture coordinates.
        bool Drawable(const std::shared_ptr<Image>& image)
        {
            return image && image->texture && image->texture->GetTexture() && image->textureWidth != 0 && image->textureHeight != 0;
        }

        // Only place and texture coordinates vary between vertices; depth, colour and the last
        // value are the same for every textured vertex made here.
        SpriteVertex Vertex(float x, float y, float u, float v) { return {x, y, 0.0f, u, v, 0xFFFFFFFFu, 1.0f}; }

        FloatSize RegionSize(const std::shared_ptr<Image>& image) { return GetTextureSize(image); }

        // The tiles of an area: the region at its own size from the position, cut at the right and
        // bottom edges with the texture coordinates cut to match. Calls emit(uv, destination).
        template <typename Emit>
        void ForEachTile(const Image& image, FloatPoint position, FloatSize size, Emit&& emit)
        {
            // Tiles advance by the image's own size, while the coordinates of cut tiles are
            // divided by the size of the whole texture, which may be larger than the image's
            // region in it.
            const float tileW = float(image.width), tileH = float(image.height);
            // Written as "not greater than zero" so that NaN is turned away along with zero and
            // negative sizes. A zero tile size would otherwise never advance the loops.
            if (!(size.height > 0.0f) || !(size.width > 0.0f) || !(tileW > 0.0f) || !(tileH > 0.0f))
                return;
            const float right = position.x + size.width, bottom = position.y + size.height;
            // More tiles than any screen has pixels would only burn time: stop at a million.
            int budget = 1000000;
            // The budget is shared by all rows and spent by the inner loop, one per tile. Once it
            // runs out there, this test ends the outer loop too.
            for (float top = position.y; top < bottom && budget > 0; top += tileH)
            {
                // A whole tile's bottom is the same sum that becomes the next row's top, so
                // neighbouring tiles snap to the same pixel and leave no gap. The columns work the
                // same way.
                const float rowBottom = std::min(top + tileH, bottom);
                const float vmax = top + tileH > bottom ? image.vmin + (bottom - top) / float(image.textureHeight) : image.vmax;
                for (float left = position.x; left < right && budget-- > 0; left += tileW)
                {
                    const float columnRight = std::min(left + tileW, right);
                    // An image 64 wide in a texture 256 wide with umin 0.25, over an area from 0
                    // to 100: the first tile covers 0 to 64 and keeps umax, the second covers 64
                    // to 100 and ends at 0.25 + 36 / 256 = 0.390625. A tile that fits exactly
                    // keeps umax untouched.
                    const float umax = left + tileW > right ? image.umin + (right - left) / float(image.textureWidth) : image.umax;
                    emit(FloatRect{image.umin, image.vmin, umax, vmax}, FloatRect{left, top, columnRight, rowBottom});
                }
            }
        }
    }

    // Applies origin, then scale, then rounds to a whole pixel and steps back half a pixel. With
    // origin 0 and scale 1, 10.2 becomes 10.7, then 10, then 9.5, while 10.6 ends at 10.5. Shapes
    // that share an edge get the same result for it, so they meet exactly.
    float SnapX(float x, const DrawContext& context) { return Truncate((x + context.origin.x) * context.scale.x + 0.5f) - 0.5f; }
    float SnapY(float y, const DrawContext& context) { return Truncate((y + context.origin.y) * context.scale.y + 0.5f) - 0.5f; }

    void DrawFilledRectangle(std::uint32_t colour, const FloatRect& rect, const DrawContext& context)
    {
        // Just the value 0 is skipped. A colour whose top byte is zero but whose other bits are
        // not still reaches the batch.
        if (colour == 0 || context.batch == nullptr)
            return;
        const float l = SnapX(rect.left, context), t = SnapY(rect.top, context), r = SnapX(rect.right, context), b = SnapY(rect.bottom, context);
        // The corners go left pair, then right pair, bottom before top in each, rather than round
        // the outline.
        const PolygonPoint points[4] = {{l, b, colour}, {l, t, colour}, {r, b, colour}, {r, t, colour}};
        context.batch->DrawPolygon(points, 4, colour);
    }

    namespace
    {
        // Room for N points, cleared as it is made: a fill of three points (a fan's triangle)
        // takes small room rather than clearing room for the most a polygon may have.
        template <std::uint32_t N>
        void DrawSnappedPolygon(const FloatPoint* points, std::uint32_t count, std::uint32_t colour, const DrawContext& context)
        {
            // The caller must keep count at or below N and have checked the batch; neither is
            // tested here.
            PolygonPoint snapped[N];
            for (std::uint32_t i = 0; i < count; ++i)
                snapped[i] = {SnapX(points[i].x, context), SnapY(points[i].y, context), colour};
            context.batch->DrawPolygon(snapped, count, colour);
        }
    }

    void DrawFilledPolygon(const FloatPoint* points, std::uint32_t count, std::uint32_t colour, const DrawContext& context)
    {
        if (colour == 0 || context.batch == nullptr || points == nullptr)
            return;
        // Points past the batch's limit are dropped, which also keeps the snapped array from
        // overrunning.
        count = std::min(count, SpriteBatch::kMaxPolygonPoints);
        if (count <= 8)
            DrawSnappedPolygon<8>(points, count, colour, context);
        else
            DrawSnappedPolygon<SpriteBatch::kMaxPolygonPoints>(points, count, colour, context);
    }

    void DrawFilledTriangles(std::span<const PolygonPoint> points, const DrawContext& context)
    {
        if (context.batch == nullptr)
            return;
        // A fan's few triangles; more are drawn in parts of this size.
        constexpr std::size_t kPart = 48;
        // 48 is a multiple of three, so a full part never splits a triangle: 150 points go out as
        // 48, 48, 48 and 6. Unlike the polygon fill, each point keeps its own colour.
        PolygonPoint snapped[kPart];
        while (!points.empty())
        {
            const std::size_t count = std::min(points.size(), kPart);
            for (std::size_t i = 0; i < count; ++i)
                snapped[i] = {SnapX(points[i].x, context), SnapY(points[i].y, context), points[i].colour};
            context.batch->DrawFilledTriangles(snapped, std::uint32_t(count));
            points = points.subspan(count);
        }
    }

    // Both ends are snapped like the corners of a rectangle, so a line lands on the same pixels as
    // an edge at the same coordinates. Colour 0 is not filtered out here.
    void DrawLine(std::uint32_t colour, FloatPoint from, FloatPoint to, const DrawContext& context)
    {
        if (context.batch != nullptr)
            context.batch->DrawLine(SnapX(from.x, context), SnapY(from.y, context), SnapX(to.x, context), SnapY(to.y, context), colour);
    }

    // Expects uv already divided by the texture size. It tests the batch and the image's texture
    // holder, but not the texture sizes, which callers check through Drawable.
    void AddAxisAlignedQuad(const FloatRect& uv, const FloatRect& d, const DrawContext& context, const Image& image)
    {
        if (context.batch == nullptr || !image.texture)
            return;
        // Each edge is snapped once and shared by its two corners, so the quad stays a true
        // rectangle.
        const float l = SnapX(d.left, context), t = SnapY(d.top, context), r = SnapX(d.right, context), b = SnapY(d.bottom, context);
        const SpriteVertex topLeft = Vertex(l, t, uv.left, uv.top), topRight = Vertex(r, t, uv.right, uv.top);
        const SpriteVertex bottomLeft = Vertex(l, b, uv.left, uv.bottom), bottomRight = Vertex(r, b, uv.right, uv.bottom);
        context.batch->SetTexture(image.texture->GetTexture());
        // The two triangles share the diagonal from bottom left to top right and wind the same
        // way.
        context.batch->AddTriangle(topLeft, bottomLeft, topRight);
        context.batch->AddTriangle(bottomLeft, bottomRight, topRight);
    }

    // The order of the points fixes how the texture lies: p0 takes its top left, p1 bottom left,
    // p2 top right and p3 bottom right. Callers mirror, rotate or transpose by choosing which
    // screen points they pass. Each corner is snapped by itself, so a rotated quad may shift
    // slightly in shape.
    void AddQuad(const Image& image, FloatPoint p0, FloatPoint p1, FloatPoint p2, FloatPoint p3, const DrawContext& context, const FloatRect& uv)
    {
        if (context.batch == nullptr || !image.texture)
            return;
        auto at = [&](FloatPoint p, float u, float v) { return Vertex(SnapX(p.x, context), SnapY(p.y, context), u, v); };
        const SpriteVertex v0 = at(p0, uv.left, uv.top), v1 = at(p1, uv.left, uv.bottom), v2 = at(p2, uv.right, uv.top), v3 = at(p3, uv.right, uv.bottom);
        context.batch->SetTexture(image.texture->GetTexture());
        context.batch->AddTriangle(v0, v1, v2);
        context.batch->AddTriangle(v1, v3, v2);
    }

    void DrawImage(const SourceRect& source, FloatPoint pivot, const DrawContext& context, const std::shared_ptr<Image>& image, FloatPoint position,
                   FloatPoint scale, float rotation, bool flipHorizontal, bool flipVertical)
    {
        if (!Drawable(image))
            return;
        // The pivot is in destination units and is not scaled: pivot 10 with a width of 40 and
        // scale 2 spans -10 to 70. The pivot ends up at position and is the centre of rotation.
        float left = -pivot.x, top = -pivot.y, right, bottom;
        if (source.IsWhole())
        {
            right = left + float(image->width) * scale.x;
            bottom = top + float(image->height) * scale.y;
        }
        else
        {
            // The extent is kept to 16 bits, so the source's right must not lie before its left,
            // nor its bottom before its top.
            right = left + float(std::uint16_t(source.right - source.left)) * scale.x;
            bottom = top + float(std::uint16_t(source.bottom - source.top)) * scale.y;
        }
        // Flipping swaps the edges' positions and leaves the texture coordinates alone. The image
        // is mirrored inside the same area, before any rotation.
        if (flipHorizontal)
            std::swap(left, right);
        if (flipVertical)
            std::swap(top, bottom);
        FloatPoint corners[4] = {{left, top}, {left, bottom}, {right, top}, {right, bottom}};
        // Negative angles also take this unrotated path, so a caller wanting a turn the other way
        // must add a full turn first, as DrawImageBetween does.
        if (rotation < 0.001f)
        {
            for (FloatPoint& p : corners)
                p = {p.x + position.x, p.y + position.y};
        }
        else
        {
            const float c = std::cos(rotation), s = std::sin(rotation);
            for (FloatPoint& p : corners)
                p = {c * p.x - s * p.y + position.x, s * p.x + c * p.y + position.y};
        }
        FloatRect uv{image->umin, image->vmin, image->umax, image->vmax};
        if (!source.IsWhole())
        {
            const float tw = float(image->textureWidth), th = float(image->textureHeight);
            // Source pixels count from the image's region and are clamped to it, so nothing next
            // to it in the texture shows. With umin 0.25, umax 0.5 and a texture 256 wide, a
            // source from 16 to 80 gives 0.3125 to 0.5 rather than 0.5625. The quad itself is not
            // shortened, so the remaining part is stretched over it.
            uv = {std::max(image->umin, image->umin + float(source.left) / tw), std::max(image->vmin, image->vmin + float(source.top) / th),
                  std::min(image->umax, image->umin + float(source.right) / tw), std::min(image->vmax, image->vmin + float(source.bottom) / th)};
        }
        AddQuad(*image, corners[0], corners[1], corners[2], corners[3], context, uv);
    }

    void DrawImageAt(const std::shared_ptr<Image>& image, const DrawContext& context, FloatPoint position)
    {
        DrawImage({}, {}, context, image, position, {1.0f, 1.0f}, 0.0f, false, false);
    }

    void DrawImageScaled(const std::shared_ptr<Image>& image, const DrawContext& context, FloatPoint position, FloatSize size)
    {
        if (!image)
            return;
        // A zero image size is replaced by 1 to avoid dividing by zero. Otherwise an image 32 wide
        // drawn at width 80 gets scale 2.5.
        const float w = image->width == 0 ? 1.0f : float(image->width), h = image->height == 0 ? 1.0f : float(image->height);
        DrawImage({}, {}, context, image, position, {size.width / w, size.height / h}, 0.0f, false, false);
    }

    void DrawImageRegion(const SourceRect& source, const std::shared_ptr<Image>& image, FloatPoint pivot, const DrawContext& context,
                         FloatPoint position, FloatSize size, float rotation, bool flipHorizontal, bool flipVertical)
    {
        if (!image)
            return;
        FloatPoint scale;
        // Divides by the same extent that DrawImage multiplies by, so the result covers size
        // whichever source is used. The pivot passes through unchanged and is therefore measured
        // within size, not in image pixels.
        if (source.IsWhole())
            scale = {size.width / float(image->width), size.height / float(image->height)};
        else
            scale = {size.width / float(std::uint16_t(source.right - source.left)), size.height / float(std::uint16_t(source.bottom - source.top))};
        DrawImage(source, pivot, context, image, position, scale, rotation, flipHorizontal, flipVertical);
    }

    // The rectangle is in pixels of the whole texture, not of the image's region, and is drawn at
    // one unit per pixel. With a texture 256 wide, 64 to 128 becomes coordinates 0.25 to 0.5 over
    // 64 units.
    void DrawTextureRect(const FloatRect& textureRect, const std::shared_ptr<Image>& image, FloatPoint position, const DrawContext& context)
    {
        if (!Drawable(image))
            return;
        const FloatRect destination{position.x, position.y, position.x + textureRect.Width(), position.y + textureRect.Height()};
        const float tw = float(image->textureWidth), th = float(image->textureHeight);
        AddAxisAlignedQuad({textureRect.left / tw, textureRect.top / th, textureRect.right / tw, textureRect.bottom / th}, destination, context, *image);
    }

    void DrawImageRepeated(const std::shared_ptr<Image>& image, const DrawContext& context, FloatPoint position, FloatSize size)
    {
        if (!Drawable(image))
            return;
        ForEachTile(*image, position, size, [&](const FloatRect& uv, const FloatRect& d) { AddAxisAlignedQuad(uv, d, context, *image); });
    }

    void DrawImageTiled(const std::shared_ptr<Image>& image, const DrawContext& context, FloatPoint position, FloatSize size, bool flipHorizontal,
                        bool flipVertical, bool transposed)
    {
        if (!Drawable(image))
            return;
        // The rectangles are taken by value because they are edited per tile. Flips therefore
        // mirror each tile in its own place and do not reverse the order of tiles across the area.
        ForEachTile(*image, position, size, [&](FloatRect uv, FloatRect d) {
            if (transposed)
            {
                // Image rows along the screen's columns; a tile cut at the right edge cuts the
                // texture's vertical axis instead (its horizontal one was cut by the width above).
                const bool cutRight = uv.right != image->umax;
                // An exact comparison is enough, since an uncut tile carries image.umax itself.
                if (cutRight)
                {
                    // Turns the cut width back into pixels and then into a vertical coordinate. A
                    // tile cut to 16 pixels in a 256 by 128 texture has uv.right at umin + 0.0625,
                    // so uv.bottom becomes vmin + 16 / 128 = vmin + 0.125.
                    uv.bottom = image->vmin + (uv.right - image->umin) * float(image->textureWidth) / float(image->textureHeight);
                    uv.right = image->umax;
                }
                if (flipHorizontal)
                    std::swap(d.left, d.right);
                if (flipVertical)
                    std::swap(d.top, d.bottom);
                // The second and third points are exchanged compared with the plain case below, so
                // the texture's vertical axis runs across the screen and its horizontal one runs
                // down.
                AddQuad(*image, {d.left, d.top}, {d.right, d.top}, {d.left, d.bottom}, {d.right, d.bottom}, context, uv);
                return;
            }
            if (flipHorizontal)
                std::swap(d.left, d.right);
            if (flipVertical)
                std::swap(d.top, d.bottom);
            AddQuad(*image, {d.left, d.top}, {d.left, d.bottom}, {d.right, d.top}, {d.right, d.bottom}, context, uv);
        });
    }

    void DrawImageTiledRotated(const std::shared_ptr<Image>& image, const DrawContext& context, FloatPoint position, FloatSize size, float pivotY,
                               float rotation)
    {
        if (!Drawable(image))
            return;
        const float c = std::cos(rotation), s = std::sin(rotation);
        auto turn = [&](float x, float y) { return FloatPoint{c * x - s * y + position.x, s * x + c * y + position.y}; };
        // Tiles are laid out and cut in an unrotated space that starts at x 0 and y -pivotY, and
        // only then are their corners turned about the origin and moved to position. Corners
        // shared by neighbours come from the same numbers, so they still meet after the turn.
        ForEachTile(*image, {0.0f, -pivotY}, size, [&](const FloatRect& uv, const FloatRect& d) {
            AddQuad(*image, turn(d.left, d.top), turn(d.left, d.bottom), turn(d.right, d.top), turn(d.right, d.bottom), context, uv);
        });
    }

    void DrawImageBetween(const std::shared_ptr<Image>& image, const DrawContext& context, FloatPoint from, FloatPoint to, int mode)
    {
        const float dx = to.x - from.x, dy = to.y - from.y;
        const float length = std::sqrt(dx * dx + dy * dy);
        // atan covers only half a turn, so the signs of dx and dy choose the rest and bring the
        // angle into 0 to a full turn, as DrawImage needs. For (3, -3) it gives -pi/4, raised to
        // 7pi/4; for (-3, 3) it also gives -pi/4, raised to 3pi/4.
        float angle = std::atan(dy / dx);
        if (dx < 0.0f)
            angle += std::numbers::pi_v<float>;
        else if (dy < 0.0f)
            angle += kTwoPi;
        // Half of the image's height is used as the pivot, which centres the strip on the line.
        // Mode 0 stretches one copy over the length, mode 1 repeats the image along it, and other
        // modes draw nothing.
        const float h = image ? float(image->height) : 0.0f;
        if (mode == 0)
            DrawImageRegion({}, image, {0.0f, h / 2.0f}, context, from, {length, h}, angle, false, false);
        else if (mode == 1)
            DrawImageTiledRotated(image, context, from, {length, h}, h / 2.0f, angle);
    }

    void DrawBorder(const Controls::BorderDefinition& border, const FloatRect& rect, const DrawContext& context, bool outside)
    {
        const FloatSize tl = RegionSize(border.topLeft), t = RegionSize(border.top), tr = RegionSize(border.topRight), l = RegionSize(border.left),
                        r = RegionSize(border.right), bl = RegionSize(border.bottomLeft), b = RegionSize(border.bottom),
                        br = RegionSize(border.bottomRight);
        float x = rect.left, y = rect.top, w = rect.right - rect.left, h = rect.bottom - rect.top;
        // With outside set, rect is the inner area and the frame is built around it; otherwise the
        // frame lies within rect. For rect 0 to 100 with a left piece 4 wide and a right piece 6
        // wide, x is -4 and w is 110, so the right piece starts at -4 + 110 - 6 = 100.
        if (outside)
        {
            x = rect.left - l.width;
            y = rect.top - t.height;
            w = l.width + r.width + (rect.right - rect.left);
            h = b.height + t.height + (rect.bottom - rect.top);
        }
        DrawImageRepeated(border.topLeft, context, {x, y}, tl);
        DrawImageRepeated(border.topRight, context, {x + w - tr.width, y}, tr);
        // Each edge fills what its two corners leave, here 110 - 6 - 4 = 100 if the corners are as
        // wide as the sides. If the corners leave no room the length is zero or negative, and
        // ForEachTile draws nothing.
        DrawImageRepeated(border.top, context, {x + tl.width, y}, {w - tr.width - tl.width, t.height});
        DrawImageRepeated(border.bottomLeft, context, {x, y + h - bl.height}, bl);
        DrawImageRepeated(border.bottomRight, context, {x + w - br.width, y + h - br.height}, br);
        DrawImageRepeated(border.bottom, context, {x + bl.width, y + h - b.height}, {w - br.width - bl.width, b.height});
        DrawImageRepeated(border.left, context, {x, y + tl.height}, {l.width, h - bl.height - tl.height});
        DrawImageRepeated(border.right, context, {x + w - r.width, y + tr.height}, {r.width, h - br.height - tr.height});
    }

    void DrawBorderInflated(const FloatRect& rect, const Controls::BorderDefinition& border, const DrawContext& context, float amount)
    {
        FloatRect r = rect;
        // A negative amount shrinks the rectangle. An amount of 3 turns 10 to 20 into 7 to 23, and
        // the border then goes around that.
        if (std::fabs(amount * 2.0f) > 0.001f)
            r = {r.left - amount, r.top - amount, r.right + amount, r.bottom + amount};
        DrawBorder(border, r, context, true);
    }

    void DrawTexturedDisc(FloatPoint centre, FloatPoint textureCentre, const DrawContext& context, const std::shared_ptr<Image>& image,
                          float textureRadius, float radius)
    {
        if (!Drawable(image) || context.batch == nullptr)
            return;
        // Only the centre is snapped; snapping the rim points as well would make the circle
        // uneven.
        const float cx = SnapX(centre.x, context), cy = SnapY(centre.y, context);
        // The vertical scale serves both axes, so the disc stays round even when the context's
        // scales differ.
        const float r = radius * context.scale.y, tr = textureRadius / float(image->textureHeight);
        // The texture centre is offset by the image's origin before dividing: 32 with origin 64 in
        // a texture 256 wide gives 0.375.
        const float u = (textureCentre.x + float(image->originX)) / float(image->textureWidth);
        const float v = (textureCentre.y + float(image->originY)) / float(image->textureHeight);
        context.batch->SetTexture(image->texture->GetTexture());
        const float step = kTwoPi / 64.0f;
        const SpriteVertex middle = Vertex(cx, cy, u, v);
        // Angle 0 points towards larger y, because sine drives x and cosine drives y. Each of the
        // 64 triangles reuses the previous rim point, so no gaps open between them.
        SpriteVertex previous = Vertex(cx, cy + r, u, v + tr);
        for (int i = 1; i <= 64; ++i)
        {
            const float theta = i == 64 ? kTwoPi : float(i) * step;
            const float sn = std::sin(theta), cs = std::cos(theta);
            const SpriteVertex next = Vertex(cx + sn * r, cy + cs * r, u + sn * tr, v + cs * tr);
            context.batch->AddTriangle(middle, next, previous);
            previous = next;
        }
    }

    void DrawTexturedArc(FloatPoint centre, FloatPoint textureCentre, const DrawContext& context, const std::shared_ptr<Image>& image,
                         float innerTextureRadius, float outerTextureRadius, float innerRadius, float outerRadius, float startAngle, float endAngle,
                         bool mirrorX, bool mirrorY)
    {
        if (!Drawable(image) || context.batch == nullptr)
            return;
        // A start beyond the end means the arc passes through angle 0: from 5.5 to 1.0 the sweep
        // is 6.283 - 5.5 + 1.0, about 1.783. Equal angles give no sweep and draw nothing, so a
        // full ring needs 0 to a full turn.
        float sweep = startAngle <= endAngle ? endAngle - startAngle : kTwoPi - startAngle + endAngle;
        if (!(sweep > 0.0f))
            return;
        const float cx = SnapX(centre.x, context), cy = SnapY(centre.y, context);
        // Mirroring changes the sign of the screen offsets alone; the texture is still sampled at
        // the unmirrored angle.
        const float mx = mirrorX ? -1.0f : 1.0f, my = mirrorY ? -1.0f : 1.0f;
        const float ri = innerRadius * context.scale.y, ro = outerRadius * context.scale.y;
        const float ti = innerTextureRadius / float(image->textureHeight), to = outerTextureRadius / float(image->textureHeight);
        const float u = (textureCentre.x + float(image->originX)) / float(image->textureWidth);
        const float v = (textureCentre.y + float(image->originY)) / float(image->textureHeight);
        context.batch->SetTexture(image->texture->GetTexture());
        auto inner = [&](float theta) {
            return Vertex(cx + std::sin(theta) * ri * mx, cy + std::cos(theta) * ri * my, u + std::sin(theta) * ti, v + std::cos(theta) * ti);
        };
        auto outer = [&](float theta) {
            return Vertex(cx + std::sin(theta) * ro * mx, cy + std::cos(theta) * ro * my, u + std::sin(theta) * to, v + std::cos(theta) * to);
        };
        const float step = kTwoPi / 64.0f;
        float theta = startAngle;
        SpriteVertex previousInner = inner(theta), previousOuter = outer(theta);
        // A quarter turn takes 16 strips and a full one 64; the guard leaves one more for a
        // remainder from rounding and bounds any longer sweep.
        for (int guard = 0; sweep > 0.0f && guard < 65; ++guard)
        {
            sweep -= std::min(step, sweep);
            // Measuring back from the end makes the last strip finish exactly on endAngle, since
            // sweep is then 0. In an arc that wraps, theta can be negative, which sine and cosine
            // treat the same as the angle a full turn later.
            theta = endAngle - sweep;
            const SpriteVertex newInner = inner(theta), newOuter = outer(theta);
            context.batch->AddTriangle(newInner, newOuter, previousOuter);
            context.batch->AddTriangle(previousOuter, previousInner, newInner);
            previousInner = newInner;
            previousOuter = newOuter;
        }
    }

    // Affects what is added to the batch until the matching PopTintColour, so the two must be
    // paired. Without a batch both do nothing, and the pairing still holds.
    void PushTintColour(const DrawContext& context, std::uint32_t colour)
    {
        if (context.batch != nullptr)
            context.batch->PushTint(colour);
    }

    void PopTintColour(const DrawContext& context)
    {
        if (context.batch != nullptr)
            context.batch->PopTint();
    }

    void PopSaturation(const DrawContext& context)
    {
        if (context.batch != nullptr)
            context.batch->PopSaturation();
    }

    // Keeps the top byte and scales the other three, dropping fractions: 0x80FF4010 by 0.5 gives
    // 0x807F2008. By 2 it gives 0x80FF8020, as the full byte stays at 255. A negative or NaN
    // factor gives 0 in those bytes.
    std::uint32_t ScaleColour(std::uint32_t colour, float factor)
    {
        auto scale = [&](int shift) {
            const float value = float((colour >> shift) & 0xFFu) * factor;
            return value >= 255.0f ? 255u : value > 0.0f ? std::uint32_t(value) : 0u;
        };
        return (colour & 0xFF000000u) | scale(16) << 16 | scale(8) << 8 | scale(0);
    }

    IntSize GetZeroSize() { return {}; }

    IntSize ScaleSize(IntSize size, float factor)
    {
        // The upper bound, 0xFFFFFF00, is the largest float below 2^32; converting anything larger
        // to 32 bits would be undefined. Fractions are dropped, so 5 by 1.5 gives 7, and negative
        // or NaN results become 0. Sizes above 2^24 may lose their lowest bits in the float.
        auto scale = [factor](std::uint32_t v) {
            const float value = float(v) * factor;
            return value >= 4294967040.0f ? 0xFFFFFF00u : value > 0.0f ? std::uint32_t(value) : 0u;
        };
        return {scale(size.width), scale(size.height)};
    }
}
