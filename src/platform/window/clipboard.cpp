/*
 * Sends clipboard users to the installed implementation, or to a process-local one whose text is
 * guarded by a mutex.
 */
#include "platform/window/clipboard.h"

#include <atomic>

namespace Platform
{
    namespace
    {
        std::atomic<Clipboard*> installed{nullptr};
    }

    bool LocalClipboard::SetText(std::u16string_view text)
    {
        const std::lock_guard lock(m_mutex);
        m_text.emplace(text);
        return true;
    }

    std::optional<std::u16string> LocalClipboard::GetText()
    {
        const std::lock_guard lock(m_mutex);
        return m_text;
    }

    void LocalClipboard::Clear()
    {
        const std::lock_guard lock(m_mutex);
        m_text.reset();
    }

    LocalClipboard& GetLocalClipboard()
    {
        static LocalClipboard clipboard;
        return clipboard;
    }

    Clipboard& GetClipboard()
    {
        // Loaded once, so the null test and the dereference see the same pointer even if
        // SetClipboard runs in between.
        Clipboard* clipboard = installed.load();
        return clipboard != nullptr ? *clipboard : GetLocalClipboard();
    }

    void SetClipboard(Clipboard* clipboard) { installed.store(clipboard); }
}
