/*
 * Simulates a window as a few stored values: an outer rectangle, a style, a full-screen flag and a
 * clock. Sizes are kept with the frame included, and GetFrameSize converts between outer and
 * client size wherever the two meet. Size requests go through SetWindowPos, which lets message
 * handlers change the proposal before it is stored, whereas ApplyPresentation sets the rectangle
 * directly.
 */
#include "platform/window/headless_window.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace Platform
{
    HeadlessWindow::HeadlessWindow(HeadlessOptions options, InputQueue& queue) : Window(queue), m_options(options) {}

    bool HeadlessWindow::Create(const std::wstring& title, std::uint32_t clientWidth, std::uint32_t clientHeight)
    {
        m_title = title;
        m_style = kStyleOverlappedWindow;
        const Extent frame = GetFrameSize(m_style);
        // A client area of 800 by 600 is stored as 816 by 639.
        m_rect = {100, 100, std::int32_t(clientWidth + frame.width), std::int32_t(clientHeight + frame.height)};
        return true;
    }

    Extent HeadlessWindow::GetFrameSize(std::uint32_t style) const
    {
        // A sizing border of 8 pixels on each side and a 23-pixel caption above the top border.
        if ((style & 0x00C00000u) == 0x00C00000u)
            return {16, 39};
        return {0, 0};
    }

    Extent HeadlessWindow::GetClientSize() const
    {
        if (m_fullScreen)
            return m_options.screen;
        const Extent frame = GetFrameSize(m_style);
        // Computed as signed numbers, so a rectangle smaller than its frame gives 0 instead of
        // wrapping round to a huge size.
        return {std::uint32_t(std::max<std::int32_t>(0, m_rect.width - std::int32_t(frame.width))),
                std::uint32_t(std::max<std::int32_t>(0, m_rect.height - std::int32_t(frame.height)))};
    }

    void HeadlessWindow::SetWindowPos(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, std::uint32_t flags)
    {
        WindowPos proposal{GetHandle(), nullptr, x, y, width, height, flags};
        if (flags & kPosNoMove)
        {
            // The handler sees the real position even when the caller's x and y are to be ignored.
            proposal.x = m_rect.x;
            proposal.y = m_rect.y;
        }
        if (flags & kPosNoSize)
        {
            proposal.width = m_rect.width;
            proposal.height = m_rect.height;
        }
        SendMessage(Message::kWindowPosChanging, 0, reinterpret_cast<LParam>(&proposal));
        // The proposal's flags are tested, not the caller's, so a handler can refuse a move or a
        // size by setting the flag.
        if (!(proposal.flags & kPosNoMove))
        {
            m_rect.x = proposal.x;
            m_rect.y = proposal.y;
        }
        if (!(proposal.flags & kPosNoSize))
        {
            m_rect.width = proposal.width;
            m_rect.height = proposal.height;
        }
        OnClientSizeChanged(GetClientSize());
    }

    void HeadlessWindow::DragClientSize(std::uint32_t width, std::uint32_t height)
    {
        const Extent frame = GetFrameSize(m_style);
        SetWindowPos(0, 0, std::int32_t(width + frame.width), std::int32_t(height + frame.height), kPosNoMove | kPosNoZOrder);
    }

    std::unique_ptr<GraphicsDevice> HeadlessWindow::NewDevice(const PresentParameters& parameters)
    {
        if (m_options.deviceFactory)
            return m_options.deviceFactory(parameters);
        return std::make_unique<NullDevice>(parameters);
    }

    void HeadlessWindow::ApplyPresentation(const PresentParameters& parameters)
    {
        if (!parameters.windowed)
        {
            // Saved only on entering full screen; a second full-screen call would otherwise
            // overwrite the windowed rectangle with the screen's.
            if (!m_fullScreen)
                m_windowedRect = m_rect;
            m_fullScreen = true;
            m_rect = {0, 0, std::int32_t(m_options.screen.width), std::int32_t(m_options.screen.height)};
            return;
        }
        if (m_fullScreen)
        {
            m_fullScreen = false;
            m_rect = m_windowedRect;
        }
        // The parameters give the client size, so the frame is added to get the outer one.
        const Extent frame = GetFrameSize(m_style);
        m_rect.width = std::int32_t(parameters.width + frame.width);
        m_rect.height = std::int32_t(parameters.height + frame.height);
    }

    void HeadlessWindow::AfterLoopPass() { m_now += m_options.frameSeconds; }
}
