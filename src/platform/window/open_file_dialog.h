#pragma once
// The desktop's open-file dialog. A backend installs a presenter; without one (and in the SDL
// window until it has a picker) the dialog answers as if cancelled. The headless backend answers
// from a script, so tests choose or cancel as a user would.

#include <deque>
#include <functional>
#include <optional>
#include <string>

namespace Platform
{
    struct OpenFileFilter
    {
        std::wstring description;  // "Texture (*.png;*.dds)"
        std::wstring pattern;      // "*.png;*.dds"
    };

    // Answers the chosen path (the platform's separators), or empty when cancelled.
    using OpenFileDialogPresenter = std::function<std::wstring(const OpenFileFilter& filter)>;
    void SetOpenFileDialogPresenter(OpenFileDialogPresenter presenter);
    std::wstring ShowOpenFileDialog(const OpenFileFilter& filter);

    // The headless script: each dialog takes the next answer (an empty text cancels) and records
    // the filter it was shown with; an empty script cancels.
    class ScriptedOpenFileDialog
    {
    public:
        ScriptedOpenFileDialog();
        ~ScriptedOpenFileDialog();
        ScriptedOpenFileDialog(const ScriptedOpenFileDialog&) = delete;
        ScriptedOpenFileDialog& operator=(const ScriptedOpenFileDialog&) = delete;

        std::deque<std::wstring> answers;
        std::optional<OpenFileFilter> lastFilter;
        int shown = 0;
    };
}
