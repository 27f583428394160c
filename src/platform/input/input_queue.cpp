/*
 * Moves input messages from the threads that post them to the code that takes them, oldest first,
 * and holds the keyboard and cursor state beside them. PostKey stores a snapshot of the keys with
 * its message, and TryPop hands that snapshot to the keyboard state as the message leaves the
 * queue. Each object guards its data with its own mutex. The queue locks itself first and the
 * keyboard second; keep that order, as the reverse could deadlock.
 */
#include "platform/input/input_queue.h"

namespace Platform
{
    void InputQueue::Post(std::uint32_t message, WParam wParam, LParam lParam)
    {
        std::lock_guard lock(m_mutex);
        m_entries.push_back({{message, wParam, lParam}});
    }

    void InputQueue::PostKey(std::uint32_t message, WParam wParam, LParam lParam, const KeyboardState::Keys& keysAfter)
    {
        std::lock_guard lock(m_mutex);
        m_entries.push_back({{message, wParam, lParam}, true, keysAfter});
        m_newestKeys = keysAfter;
        ++m_waitingWithKeys;
    }

    KeyboardState::Keys InputQueue::PostedKeys() const
    {
        std::lock_guard lock(m_mutex);
        // m_newestKeys counts only while a key message waits. Once the last one is taken, the
        // keyboard state holds those keys, or later ones given to Set directly.
        return m_waitingWithKeys > 0 ? m_newestKeys : m_keyboard.Get();
    }

    bool InputQueue::TryPop(InputMessage& out)
    {
        std::lock_guard lock(m_mutex);
        if (m_entries.empty())
            return false;
        const Entry& entry = m_entries.front();
        out = entry.message;
        if (entry.carriesKeys)
        {
            // Under the queue's lock, so that PostedKeys never sees the keys neither waiting nor set.
            m_keyboard.Set(entry.keys);
            --m_waitingWithKeys;
        }
        // entry refers into the deque, so the pop must come after its last use.
        m_entries.pop_front();
        return true;
    }

    std::size_t InputQueue::Size() const
    {
        std::lock_guard lock(m_mutex);
        return m_entries.size();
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
        // The range test comes first, so a code of 256 or more reads as not pressed and never
        // indexes the array.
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
