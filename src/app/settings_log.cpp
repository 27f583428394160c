/*
 * Prints settings warnings on standard error, flushing after each one.
 */
#include "app/settings_log.h"

#include <iostream>

#include "app/string_conversion.h"

namespace Utility
{
    void SettingsWarning(const std::wstring& message)
    {
        std::cerr << "[WARN] " << ToNarrowString(message) << std::endl;
    }
}
