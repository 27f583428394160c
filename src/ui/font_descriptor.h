#pragma once
// How an element, a text run or a text control names its font: face, bold and italic, a point size
// and the owner's UI scale, which together give the pixel size. Descriptors of equal keys share one
// font resource.

#include "ui/font_resource.h"
#include "ui/ui_geometry.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace UI
{
    class FontDescriptor
    {
    public:
        static constexpr std::uint16_t kMinimumPixelSize = 11;
        static constexpr float kMinimumScale = 0.01f;

        FontDescriptor() = default;
        FontDescriptor(std::wstring face, bool bold, bool italic, float scale, bool noMinimum, std::uint16_t size);
        FontDescriptor(const FontDescriptor& other);
        FontDescriptor(FontDescriptor&& other) noexcept;
        FontDescriptor& operator=(const FontDescriptor& other);
        FontDescriptor& operator=(FontDescriptor&& other) noexcept;
        ~FontDescriptor() = default;

        // Equal keys: the same font.
        friend bool operator==(const FontDescriptor& a, const FontDescriptor& b) { return a.Key() == b.Key(); }

        // Face, then the pixel size and the style bits as one UTF-16 code unit each.
        std::wstring Key() const;
        // Gets the font resource of the key (nothing without face, size or scale).
        void Load();
        void SetScale(float scale);
        // Steps the size down until the text fits the width or the size reaches the minimum.
        void ShrinkToFit(std::uint16_t minimumSize, std::wstring_view text, float maxWidth);
        // The text's size in unscaled units; {0, 0} when the font is not loaded, or with word break
        // and no positive width.
        FloatSize MeasureText(std::uint32_t flags, std::wstring_view text, float maxWidth) const;

        const std::wstring& GetFace() const { return m_face; }
        std::uint16_t GetStyle() const { return m_style; }
        bool IsBold() const { return (m_style & 1) != 0; }
        bool IsItalic() const { return (m_style & 2) != 0; }
        std::uint16_t GetSize() const { return m_size; }
        std::uint16_t GetPixelSize() const { return m_pixelSize; }
        float GetScale() const { return m_scale; }
        bool GetNoMinimum() const { return m_noMinimum; }
        Resource::FontResource* GetFont() const { return m_font.Get(); }

    private:
        void ComputePixelSize(bool floor);
        void CopyFields(const FontDescriptor& other);

        Resource::Handle<Resource::FontResource> m_font;
        std::wstring m_face;
        std::uint16_t m_style = 0;
        std::uint16_t m_size = 0;
        std::uint16_t m_pixelSize = 0;
        float m_scale = 0.0f;
        bool m_noMinimum = false;
    };
}
