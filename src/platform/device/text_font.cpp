/*
 * Queues each non-empty text as a request and returns the font's height; nothing is drawn here.
 */
#include "platform/device/text_font.h"

namespace Platform
{
    std::int32_t TextFont::DrawText(const std::wstring& text, const Rect& rect, std::uint32_t format, std::uint32_t colour)
    {
        if (text.empty())
            return 0;
        m_requests.push_back({text, rect, format, colour});
        return m_height;
    }
}
