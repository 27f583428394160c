#pragma once
// Window input waiting to be delivered: a thread-safe queue of Windows-style messages
// {message number, wParam, lParam}, and the keyboard state that GetKeyState-style queries read.
// Producers (the platform window's event pump, the testing master) post; the window drains the
// queue on its message pass and hands each message to the message procedure, so real and scripted
// input reach the client the same way. Message numbers and key codes: platform/input/window_messages.h.

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>

#include "platform/input/window_messages.h"

namespace Platform
{
    struct InputMessage
    {
        std::uint32_t message = 0;
        WParam wParam = 0;
        LParam lParam = 0;
        friend bool operator==(const InputMessage&, const InputMessage&) = default;
    };

    // 256 entries indexed by virtual-key code; bit 0x80 set = pressed.
    class KeyboardState
    {
    public:
        using Keys = std::array<std::uint8_t, 256>;
        Keys Get() const;
        void Set(const Keys& keys);
        bool IsPressed(std::uint32_t virtualKey) const;

    private:
        mutable std::mutex m_mutex;
        Keys m_keys{};
    };

    KeyboardState& GetKeyboardState();

    class InputQueue
    {
    public:
        // Key messages posted with PostKey change this keyboard state as they are taken.
        explicit InputQueue(KeyboardState& keyboard = GetKeyboardState()) : m_keyboard(keyboard) {}
        void Post(std::uint32_t message, WParam wParam, LParam lParam);
        // A key message and the keys as they are once it has happened. The keyboard state takes
        // them when the message is taken, not when it is posted: a key-state query made while the
        // message is handled sees the keys as they were at that message, as a window's own queue
        // keeps them, however many presses wait for one pass (Shift+I typed within a slow frame
        // is Shift+I, not I).
        void PostKey(std::uint32_t message, WParam wParam, LParam lParam, const KeyboardState::Keys& keysAfter);
        // The keys as the newest waiting key message leaves them, or the keyboard state when none
        // waits: what the next PostKey's keys are worked out from.
        KeyboardState::Keys PostedKeys() const;
        // Takes the oldest waiting message, and the keys it carries; false when none waits.
        bool TryPop(InputMessage& out);
        std::size_t Size() const;

    private:
        struct Entry
        {
            InputMessage message;
            bool carriesKeys = false;
            KeyboardState::Keys keys{};
        };
        KeyboardState& m_keyboard;
        mutable std::mutex m_mutex;
        std::deque<Entry> m_entries;
        std::size_t m_waitingWithKeys = 0;
        KeyboardState::Keys m_newestKeys{};
    };

    // Where the pointer is in the client window's client area, in pixels (left of or above the
    // area it is negative), as the window's backend last saw it; unknown until a backend (or the
    // testing master, or a test) sets it.
    class CursorState
    {
    public:
        void Set(std::int32_t x, std::int32_t y);
        void Forget();
        // False while unknown; x and y are then left as they are.
        bool Get(std::int32_t& x, std::int32_t& y) const;

    private:
        mutable std::mutex m_mutex;
        bool m_known = false;
        std::int32_t m_x = 0, m_y = 0;
    };

    // The process's one queue, keyboard state and cursor state, those of the client window.
    InputQueue& GetInputQueue();
    CursorState& GetCursorState();
}
