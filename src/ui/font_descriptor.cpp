/*
 * Describes a font by face, style, size and scale, and holds the loaded resource that matches.
 * Size and scale give a pixel size, which goes with face and style into the key the resource is
 * loaded by, so ComputePixelSize has to run before Load. MeasureText works in pixels on that
 * resource and converts back to unscaled units, and ShrinkToFit repeats it at falling sizes.
 */
#include "ui/font_descriptor.h"

#include "ui/float_to_int.h"

#include <algorithm>
#include <cmath>

namespace UI
{
    namespace
    {
        // truncate(value) kept to 16 bits as a 16-bit field keeps it; no size below 0.
        std::uint16_t TruncateTo16(float value) { return std::uint16_t(TruncateWrapped(std::max(value, 0.0f))); }

        // The self-comparison is true only for NaN, which would otherwise pass the minimum test
        // and spread into every size.
        float ClampScale(float scale) { return scale < FontDescriptor::kMinimumScale || scale != scale ? FontDescriptor::kMinimumScale : scale; }

    }

    // Style bit 0 is bold and bit 1 italic, so bold italic is 3.
    FontDescriptor::FontDescriptor(std::wstring face, bool bold, bool italic, float scale, bool noMinimum, std::uint16_t size)
        : m_face(std::move(face)), m_style(std::uint16_t((bold ? 1 : 0) + (italic ? 2 : 0))), m_size(size), m_scale(ClampScale(scale)),
          m_noMinimum(noMinimum)
    {
        ComputePixelSize(true);
        Load();
    }

    FontDescriptor::FontDescriptor(const FontDescriptor& other) : m_font(other.m_font) { CopyFields(other); }

    FontDescriptor::FontDescriptor(FontDescriptor&& other) noexcept : m_font(std::move(other.m_font)) { CopyFields(other); }

    FontDescriptor& FontDescriptor::operator=(const FontDescriptor& other)
    {
        if (this == &other)
            return *this;
        CopyFields(other);
        m_font = other.m_font;
        return *this;
    }

    // The handle is moved only between different objects, so a self-move keeps its font. The
    // source keeps its descriptive fields.
    FontDescriptor& FontDescriptor::operator=(FontDescriptor&& other) noexcept
    {
        CopyFields(other);
        if (this != &other)
            m_font = std::move(other.m_font);
        return *this;
    }

    // Leaves out m_font, which each caller copies or moves itself.
    void FontDescriptor::CopyFields(const FontDescriptor& other)
    {
        m_face = other.m_face;
        m_size = other.m_size;
        m_pixelSize = other.m_pixelSize;
        m_scale = other.m_scale;
        m_style = other.m_style;
        m_noMinimum = other.m_noMinimum;
    }

    // The product is cut, not rounded: size 10 at scale 1.25 gives 12.
    void FontDescriptor::ComputePixelSize(bool floor)
    {
        m_pixelSize = TruncateTo16(float(m_size) * m_scale);
        if (floor && !m_noMinimum && m_pixelSize < kMinimumPixelSize)
            m_pixelSize = kMinimumPixelSize;
    }

    // Size and scale enter only through their product, so size 12 at scale 1.5 and size 18 at
    // scale 1 share a key.
    std::wstring FontDescriptor::Key() const
    {
        std::wstring key = m_face;
        key += wchar_t(m_pixelSize);
        key += wchar_t(m_style);
        return key;
    }

    void FontDescriptor::Load()
    {
        if (m_face.empty() || m_size == 0 || m_scale == 0.0f)
            return;
        m_font = Resource::LoadFontResource(Key());
    }

    void FontDescriptor::SetScale(float scale)
    {
        scale = ClampScale(scale);
        if (scale == m_scale)
            return;
        m_scale = scale;
        ComputePixelSize(true);
        Load();
    }

    void FontDescriptor::ShrinkToFit(std::uint16_t minimumSize, std::wstring_view text, float maxWidth)
    {
        // Raises the limit to the size that corresponds to the minimum pixel size, since the loop
        // below computes pixel sizes without that floor.
        if (!m_noMinimum && float(minimumSize) * m_scale < float(kMinimumPixelSize))
            minimumSize = TruncateTo16(float(kMinimumPixelSize) / m_scale);
        // Each step reloads the font, because the next measurement uses the loaded resource. A
        // font that is not loaded measures 0 wide, which ends the loop for any maxWidth of 0 or
        // more.
        while (MeasureText(0, text, 0.0f).width > maxWidth && m_size > minimumSize)
        {
            --m_size;
            ComputePixelSize(false);
            if (m_size != 0)
                Load();
        }
    }

    FloatSize FontDescriptor::MeasureText(std::uint32_t flags, std::wstring_view text, float maxWidth) const
    {
        Resource::FontResource* font = m_font.Get();
        if (font == nullptr || !font->IsLoaded() || font->GetFont() == nullptr)
            return {};
        const bool wordBreak = (flags & Platform::kTextWordBreak) != 0;
        // Written as a negation so that a NaN width is refused too.
        if (wordBreak && !(maxWidth > 0.0f))
            return {};
        Platform::Rect rect;
        if (wordBreak)
        {
            if (maxWidth > 2147483648.0f)
                rect.right = 0x7FFFFFFF;
            else
                rect.right = TruncateClamped(maxWidth * m_scale);
        }
        font->GetFont()->DrawText(nullptr, text, rect, flags | Platform::kTextCalcRect, 0);
        // Rounded up so that the text fits the reported size: 25 pixels at scale 2 give 13, not
        // 12.5.
        return {std::ceil(float(rect.right - rect.left) / m_scale), std::ceil(float(rect.bottom - rect.top) / m_scale)};
    }
}
