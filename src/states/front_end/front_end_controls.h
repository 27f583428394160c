#pragma once
// Finding a front-end screen's controls in its loaded layout: by dotted path and of the kind the
// screen needs, with an error that names the layout and the control when the layout lacks it.

#include <stdexcept>
#include <string>

#include "ui/controls/element.h"
#include "ui/controls/property_interfaces.h"
#include "utility/string_conversion.h"

namespace States::FrontEndControls
{
    template <typename T>
    T* Find(const UI::Controls::Element& parent, const std::wstring& path, const std::wstring& layout)
    {
        T* found = dynamic_cast<T*>(parent.children.FindByPath(path));
        if (found == nullptr)
            throw std::runtime_error(Utility::ToNarrowString(layout + L" has no control \"" + path + L"\" of the kind the screen needs"));
        return found;
    }

    // Sets the text of a control that shows text (a label or a box); nothing for another control.
    inline void SetText(UI::Controls::Element* control, const std::wstring& text)
    {
        if (control == nullptr)
            return;
        if (UI::Controls::TextSource* source = control->GetTextSource())
            source->SetText(text);
    }

    inline std::wstring GetText(UI::Controls::Element* control)
    {
        if (control == nullptr)
            return {};
        UI::Controls::TextSource* source = control->GetTextSource();
        return source != nullptr ? source->GetText() : std::wstring();
    }
}
