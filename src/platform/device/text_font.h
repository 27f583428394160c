#pragma once
// A font object as the performance graph and the HUD create it (face name, height 14). Stand-in
// until the UI font issue supplies glyphs: DrawText checks its arguments and keeps what it was
// asked to draw, but puts no pixels on the device.

#include "platform/device/graphics_device.h"

#include <string>
#include <vector>

namespace Platform
{
    enum TextFormat : std::uint32_t
    {
        kTextTop = 0x0,
        kTextLeft = 0x0,
        kTextCentre = 0x1,
        kTextRight = 0x2,
        kTextVCentre = 0x4,
        kTextBottom = 0x8,
        kTextSingleLine = 0x20,
        kTextNoClip = 0x100,
    };

    class TextFont
    {
    public:
        TextFont(GraphicsDevice& device, std::wstring face, std::int32_t height) : m_device(device), m_face(std::move(face)), m_height(height) {}

        struct Request
        {
            std::wstring text;
            Rect rect;
            std::uint32_t format;
            std::uint32_t colour;
        };
        // Returns the height of the text's one line (0 for empty text).
        std::int32_t DrawText(const std::wstring& text, const Rect& rect, std::uint32_t format, std::uint32_t colour);
        const std::vector<Request>& Requests() const { return m_requests; }
        void ClearRequests() { m_requests.clear(); }
        const std::wstring& Face() const { return m_face; }
        GraphicsDevice& Device() const { return m_device; }

    private:
        GraphicsDevice& m_device;
        std::wstring m_face;
        std::int32_t m_height;
        std::vector<Request> m_requests;
    };
}
