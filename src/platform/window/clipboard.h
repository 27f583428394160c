#pragma once
// The text clipboard. The window backend installs the one it has (the desktop's through SDL); until
// then, and in the headless window, a clipboard private to the process stands in, so that copy and
// paste work the same in tests. Text is UTF-16 units, as the edit boxes count it.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace Platform
{
    class Clipboard
    {
    public:
        virtual ~Clipboard() = default;
        // Replaces the clipboard's text; false when the clipboard could not be written (left as it was).
        virtual bool SetText(std::u16string_view text) = 0;
        // The clipboard's text, or none when it holds no text or cannot be read.
        virtual std::optional<std::u16string> GetText() = 0;
    };

    // Lives as long as the process; holds nothing until the first SetText.
    class LocalClipboard final : public Clipboard
    {
    public:
        bool SetText(std::u16string_view text) override;
        std::optional<std::u16string> GetText() override;
        void Clear();

    private:
        std::mutex m_mutex;
        std::optional<std::u16string> m_text;
    };

    // The installed clipboard, else the process-local one.
    Clipboard& GetClipboard();
    LocalClipboard& GetLocalClipboard();
    // Installs a backend's clipboard (not owned; it must outlive its installation); null restores
    // the process-local one.
    void SetClipboard(Clipboard* clipboard);
}
