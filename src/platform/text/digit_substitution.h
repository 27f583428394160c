#pragma once
// The user's digit substitution: the locale the desktop's settings name and the digits its numbers
// are written with (the numbering system, "latn" for 0-9). Recorded when the UI settings load and
// again whenever the desktop tells the window that its settings changed.

#include <string>

namespace Platform
{
    struct DigitSubstitution
    {
        // The locale of the user's numbers (LC_ALL, else LC_NUMERIC, else LANG; "C" without any).
        std::string locale = "C";
        // The locale's default numbering system by its name; "latn" when it cannot be told.
        std::string numberingSystem = "latn";
        bool SubstitutesDigits() const { return numberingSystem != "latn"; }
    };

    // Reads the user's locale from the process environment now and records its digits.
    void RecordDigitSubstitution();
    const DigitSubstitution& GetDigitSubstitution();
}
