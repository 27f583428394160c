/*
 * Keeps one process-wide presenter and passes each dialog request to it, answering with an empty
 * path when none is set.
 */
#include "platform/window/open_file_dialog.h"

#include <utility>

namespace Platform
{
    namespace
    {
        OpenFileDialogPresenter& Presenter()
        {
            // Created on first use, so it is ready even for a call made during static
            // initialisation.
            static OpenFileDialogPresenter presenter;
            return presenter;
        }
    }

    void SetOpenFileDialogPresenter(OpenFileDialogPresenter presenter) { Presenter() = std::move(presenter); }

    std::wstring ShowOpenFileDialog(const OpenFileFilter& filter)
    {
        // Copied: a presenter may replace itself while it runs.
        const OpenFileDialogPresenter presenter = Presenter();
        return presenter ? presenter(filter) : std::wstring();
    }

    ScriptedOpenFileDialog::ScriptedOpenFileDialog()
    {
        // The presenter holds this object's address, which is why the class cannot be copied and
        // its destructor removes the presenter.
        SetOpenFileDialogPresenter([this](const OpenFileFilter& filter) {
            ++shown;
            lastFilter = filter;
            if (answers.empty())
                return std::wstring();
            std::wstring answer = std::move(answers.front());
            answers.pop_front();
            return answer;
        });
    }

    ScriptedOpenFileDialog::~ScriptedOpenFileDialog() { SetOpenFileDialogPresenter(nullptr); }
}
