/*
 * Gives the message numbers, flag bits, key codes and parameter types that the poster and the
 * handler of a message must agree on, with the values Windows uses. What wParam and lParam mean
 * depends on the message number; mouse messages carry button bits in wParam and a point, packed as
 * MakePointParam does, in lParam. LowWord and HighWord take packed halves apart as unsigned
 * values, so a reader of signed data has to narrow them to 16 bits itself.
 */
#pragma once
// Window messages keep the numbers and parameter packing of the messages the client's states and
// UI were written against, so that every backend speaks the same language. They live with the input
// queue that carries them, below the window that delivers them.

#include <cstdint>

namespace Platform
{
    using WindowHandle = void*;
    using WParam = std::uintptr_t;
    using LParam = std::intptr_t;

    namespace Message
    {
        inline constexpr std::uint32_t kActivate = 0x0006;
        inline constexpr std::uint32_t kClose = 0x0010;
        inline constexpr std::uint32_t kQuit = 0x0012;
        inline constexpr std::uint32_t kActivateApp = 0x001C;
        inline constexpr std::uint32_t kWindowPosChanging = 0x0046;
        inline constexpr std::uint32_t kSettingChange = 0x001A;
        inline constexpr std::uint32_t kKeyDown = 0x0100;
        inline constexpr std::uint32_t kKeyUp = 0x0101;
        inline constexpr std::uint32_t kChar = 0x0102;
        // Windows sends the Sys variants for keys pressed while Alt is held, so a handler that
        // looks at kKeyDown alone does not see Alt combinations.
        inline constexpr std::uint32_t kSysKeyDown = 0x0104;
        inline constexpr std::uint32_t kSysKeyUp = 0x0105;
        inline constexpr std::uint32_t kSysChar = 0x0106;
        inline constexpr std::uint32_t kMouseMove = 0x0200;
        inline constexpr std::uint32_t kLeftButtonDown = 0x0201;
        inline constexpr std::uint32_t kLeftButtonUp = 0x0202;
        // On Windows this takes the place of the second button-down of a double click: down, up,
        // double click, up. Code that counts presses has to treat it as a press too.
        inline constexpr std::uint32_t kLeftButtonDoubleClick = 0x0203;
        inline constexpr std::uint32_t kRightButtonDown = 0x0204;
        inline constexpr std::uint32_t kRightButtonUp = 0x0205;
        inline constexpr std::uint32_t kMiddleButtonDown = 0x0207;
        inline constexpr std::uint32_t kMiddleButtonUp = 0x0208;
        // The wheel distance is the signed high word of wParam. HighWord returns it unsigned: a
        // turn of -120 reads as 0xFF88 = 65416 until it is cast to a 16-bit signed type.
        inline constexpr std::uint32_t kMouseWheel = 0x020A;
    }

    // wParam of WM_ACTIVATE (low word).
    inline constexpr std::uint32_t kWindowInactive = 0;
    inline constexpr std::uint32_t kWindowActive = 1;

    // Button state bits of mouse messages (wParam).
    inline constexpr WParam kMouseLeftButton = 0x0001;
    // The bits combine, so test them with & and not ==: a move with the left button and Shift held
    // carries 0x0001 | 0x0004 = 0x0005.
    inline constexpr WParam kMouseRightButton = 0x0002;
    inline constexpr WParam kMouseShift = 0x0004;
    inline constexpr WParam kMouseControl = 0x0008;
    inline constexpr WParam kMouseMiddleButton = 0x0010;

    // Window styles.
    inline constexpr std::uint32_t kStyleOverlappedWindow = 0x00CF0000;
    inline constexpr std::uint32_t kStylePopup = 0x80000000;
    inline constexpr std::uint32_t kStyleVisible = 0x10000000;

    // Flags of a window position change.
    inline constexpr std::uint32_t kPosNoSize = 0x0001;
    inline constexpr std::uint32_t kPosNoMove = 0x0002;
    inline constexpr std::uint32_t kPosNoZOrder = 0x0004;
    inline constexpr std::uint32_t kPosFrameChanged = 0x0020;
    inline constexpr std::uint32_t kPosShowWindow = 0x0040;

    // The proposal that WM_WINDOWPOSCHANGING carries by address in lParam; the receiver may change it.
    struct WindowPos
    {
        WindowHandle window = nullptr;
        WindowHandle insertAfter = nullptr;
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
        // A combination of the kPos flags. With kPosNoSize set, width and height are to be
        // ignored, and with kPosNoMove, x and y.
        std::uint32_t flags = 0;
    };

    inline std::uint32_t LowWord(WParam value) { return std::uint32_t(value & 0xFFFF); }
    inline std::uint32_t HighWord(WParam value) { return std::uint32_t((value >> 16) & 0xFFFF); }
    // Packs x into the low and y into the high 16 bits. MakePointParam(-5, 10) gives 0x000AFFFB;
    // the low word reads back as 65531 and becomes -5 once cast to a signed 16-bit type.
    // Coordinates outside -32768..32767 lose their upper bits.
    inline LParam MakePointParam(std::int32_t x, std::int32_t y)
    {
        // Narrowing x to 16 bits first keeps the sign bits of a negative x out of y's half.
        // Widening y to unsigned 32 bits before the shift keeps a negative y from being shifted
        // into the sign bit of an int.
        return LParam((std::uint32_t(std::uint16_t(y)) << 16) | std::uint16_t(x));
    }

    // Virtual-key codes.
    namespace Key
    {
        inline constexpr std::uint32_t kBack = 0x08;
        inline constexpr std::uint32_t kTab = 0x09;
        inline constexpr std::uint32_t kReturn = 0x0D;
        // Shift, Control and Menu (Alt) have one code for either side here and separate left and
        // right codes from 0xA0 on. They are different entries of the keyboard state, so setting
        // one does not set the other.
        inline constexpr std::uint32_t kShift = 0x10;
        inline constexpr std::uint32_t kControl = 0x11;
        inline constexpr std::uint32_t kMenu = 0x12;
        inline constexpr std::uint32_t kPause = 0x13;
        inline constexpr std::uint32_t kCapital = 0x14;
        inline constexpr std::uint32_t kEscape = 0x1B;
        inline constexpr std::uint32_t kSpace = 0x20;
        inline constexpr std::uint32_t kPrior = 0x21;
        inline constexpr std::uint32_t kNext = 0x22;
        inline constexpr std::uint32_t kEnd = 0x23;
        inline constexpr std::uint32_t kHome = 0x24;
        inline constexpr std::uint32_t kLeft = 0x25;
        inline constexpr std::uint32_t kUp = 0x26;
        inline constexpr std::uint32_t kRight = 0x27;
        inline constexpr std::uint32_t kDown = 0x28;
        inline constexpr std::uint32_t kSnapshot = 0x2C;
        inline constexpr std::uint32_t kInsert = 0x2D;
        inline constexpr std::uint32_t kDelete = 0x2E;
        inline constexpr std::uint32_t kLeftWindows = 0x5B;
        inline constexpr std::uint32_t kRightWindows = 0x5C;
        // The numpad digits follow one another, so digit d is kNumpad0 + d: 7 is 0x67.
        inline constexpr std::uint32_t kNumpad0 = 0x60;
        inline constexpr std::uint32_t kMultiply = 0x6A;
        inline constexpr std::uint32_t kAdd = 0x6B;
        inline constexpr std::uint32_t kSubtract = 0x6D;
        inline constexpr std::uint32_t kDecimal = 0x6E;
        inline constexpr std::uint32_t kDivide = 0x6F;
        // The function keys follow one another too: F5 is kF1 + 4 = 0x74.
        inline constexpr std::uint32_t kF1 = 0x70;
        inline constexpr std::uint32_t kNumLock = 0x90;
        inline constexpr std::uint32_t kScroll = 0x91;
        inline constexpr std::uint32_t kLeftShift = 0xA0;
        inline constexpr std::uint32_t kRightShift = 0xA1;
        inline constexpr std::uint32_t kLeftControl = 0xA2;
        inline constexpr std::uint32_t kRightControl = 0xA3;
        inline constexpr std::uint32_t kLeftMenu = 0xA4;
        inline constexpr std::uint32_t kRightMenu = 0xA5;
        // The characters noted beside the Oem codes are those of a US layout; other layouts put
        // other characters on these keys.
        inline constexpr std::uint32_t kOem1 = 0xBA;       // ;:
        inline constexpr std::uint32_t kOemPlus = 0xBB;
        inline constexpr std::uint32_t kOemComma = 0xBC;
        inline constexpr std::uint32_t kOemMinus = 0xBD;
        inline constexpr std::uint32_t kOemPeriod = 0xBE;
        inline constexpr std::uint32_t kOem2 = 0xBF;       // /?
        inline constexpr std::uint32_t kOem3 = 0xC0;       // `~
        inline constexpr std::uint32_t kOem4 = 0xDB;       // [{
        inline constexpr std::uint32_t kOem5 = 0xDC;       // \|
        inline constexpr std::uint32_t kOem6 = 0xDD;       // ]}
        inline constexpr std::uint32_t kOem7 = 0xDE;       // '"
    }
}
