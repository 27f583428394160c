#pragma once
// Warnings of the settings layer, which runs before the file log exists.

#include <string>

namespace Utility
{
    void SettingsWarning(const std::wstring& message);
}
