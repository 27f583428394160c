#include "platform/input/input_queue.h"

namespace Platform
{
    void InputQueue::Post(std::uint32_t message, WParam wParam, LParam lParam)
    {
        std::lock_guard lock(m_mutex);
        m_messages.push_back({message, wParam, lParam});
    }

    bool InputQueue::TryPop(InputMessage& out)
    {
        std::lock_guard lock(m_mutex);
        if (m_messages.empty())
            return false;
        out = m_messages.front();
        m_messages.pop_front();
        return true;
    }

    std::size_t InputQueue::Size() const
    {
        std::lock_guard lock(m_mutex);
        return m_messages.size();
    }

    KeyboardState::Keys KeyboardState::Get() const
    {
        std::lock_guard lock(m_mutex);
        return m_keys;
    }

    void KeyboardState::Set(const Keys& keys)
    {
        std::lock_guard lock(m_mutex);
        m_keys = keys;
    }

    bool KeyboardState::IsPressed(std::uint32_t virtualKey) const
    {
        std::lock_guard lock(m_mutex);
        return virtualKey < 256 && (m_keys[virtualKey] & 0x80) != 0;
    }

    void CursorState::Set(std::int32_t x, std::int32_t y)
    {
        std::lock_guard lock(m_mutex);
        m_known = true;
        m_x = x;
        m_y = y;
    }

    void CursorState::Forget()
    {
        std::lock_guard lock(m_mutex);
        m_known = false;
    }

    bool CursorState::Get(std::int32_t& x, std::int32_t& y) const
    {
        std::lock_guard lock(m_mutex);
        if (!m_known)
            return false;
        x = m_x;
        y = m_y;
        return true;
    }

    InputQueue& GetInputQueue()
    {
        static InputQueue queue;
        return queue;
    }

    KeyboardState& GetKeyboardState()
    {
        static KeyboardState state;
        return state;
    }

    CursorState& GetCursorState()
    {
        static CursorState state;
        return state;
    }
}
