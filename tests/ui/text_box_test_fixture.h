#pragma once
// Edit-box tests drive the boxes as a user would: key, character and mouse messages posted to the
// control fixture's headless window, whose message procedure hands them to the screen's UI root;
// each message's result (consumed or not) is kept.

#include "control_fixture.h"
#include "platform/window/clipboard.h"

#include <cwctype>
#include <string>
#include <tuple>
#include <vector>

namespace UITest
{
    class InputTest : public ControlTest
    {
    protected:
        void SetUp() override
        {
            ControlTest::SetUp();
            Platform::FrameCallbacks callbacks;
            callbacks.messageProc = [this](Platform::WindowHandle handle, std::uint32_t message, Platform::WParam w, Platform::LParam l,
                                           bool& noFurther) -> Platform::LParam {
                noFurther = ui->HandleWindowMessage(handle, message, w, l);
                consumed.push_back(noFurther);
                return 0;
            };
            window.SetCallbacks(std::move(callbacks));
            Platform::GetLocalClipboard().Clear();
        }
        void TearDown() override
        {
            Platform::GetLocalClipboard().Clear();
            ControlTest::TearDown();
        }

        // Whether the UI consumed each message.
        std::vector<bool> Send(std::initializer_list<std::tuple<std::uint32_t, Platform::WParam, Platform::LParam>> messages)
        {
            consumed.clear();
            for (const auto& [message, w, l] : messages)
                window.PostMessage(message, w, l);
            window.PumpMessages();
            return consumed;
        }
        // Modifier keys held from now on.
        void Hold(bool shift, bool control)
        {
            Platform::KeyboardState::Keys keys{};
            keys[Platform::Key::kShift] = shift ? 0x80 : 0;
            keys[Platform::Key::kControl] = control ? 0x80 : 0;
            Platform::GetKeyboardState().Set(keys);
        }
        // A key without a character (arrows, Home, End, Delete, function keys).
        bool PressKey(std::uint32_t key)
        {
            const auto result = Send({{Platform::Message::kKeyDown, key, 1}, {Platform::Message::kKeyUp, key, 0xC0000001}});
            return result.front();
        }
        // Keys pressed one after another under the modifiers held now.
        void PressKeys(std::initializer_list<std::uint32_t> keys)
        {
            for (const std::uint32_t key : keys)
                PressKey(key);
        }
        // A key and the character it types, as the window delivers them.
        bool KeyChar(std::uint32_t key, char16_t character)
        {
            const auto result = Send({{Platform::Message::kKeyDown, key, 1}, {Platform::Message::kChar, character, 1},
                                      {Platform::Message::kKeyUp, key, 0xC0000001}});
            return result[1];
        }
        void Type(std::u16string_view text)
        {
            for (const char16_t c : text)
            {
                std::uint32_t key = 0xBA;  // punctuation
                if (c < 0x80 && std::iswalpha(wint_t(c)))
                    key = std::uint32_t(std::towupper(wint_t(c)));
                else if ((c >= u'0' && c <= u'9') || c == u' ')
                    key = c;
                KeyChar(key, c);
            }
        }
        void Backspace() { KeyChar(Platform::Key::kBack, 8); }
        // Control with a letter types the letter's control code.
        bool ControlLetter(char letter)
        {
            Hold(false, true);
            const bool result = KeyChar(std::uint32_t(letter), char16_t(letter - 'A' + 1));
            Hold(false, false);
            return result;
        }
        static Platform::LParam PointAt(float x, float y) { return Platform::MakePointParam(std::int32_t(x), std::int32_t(y)); }
        void ClickAt(float x, float y)
        {
            Send({{Platform::Message::kMouseMove, 0, PointAt(x, y)}, {Platform::Message::kLeftButtonDown, 1, PointAt(x, y)},
                  {Platform::Message::kLeftButtonUp, 0, PointAt(x, y)}});
        }

        std::vector<bool> consumed;
    };
}
