#pragma once
// The account dialogs' checks on what the player typed: the unlock code's form, and the password
// boxes of account creation and password change. Each check gives the text the dialog shows, or an
// empty text when the input may be sent.

#include <string>

namespace States::Account
{
    // At most this many characters can be typed into the unlock code box.
    inline constexpr std::size_t UnlockCodeBoxLimit = 20;

    // Trimmed, A-F lower-cased, every character that is not a hexadecimal digit removed (so dashes
    // and spaces between the digits vanish).
    std::wstring CleanUnlockCode(const std::wstring& typed);
    // Empty when the cleaned code has exactly ten digits, else the error line's text.
    std::wstring CheckUnlockCode(const std::wstring& cleaned);

    // Account creation: the password and its confirmation (compared exactly, letter case counts).
    std::wstring CheckNewAccountPasswords(const std::wstring& password, const std::wstring& confirmation);

    // Password change, in this order: old empty, new empty, new equal to old, confirmation empty,
    // confirmation differing from new.
    std::wstring CheckChangePassword(const std::wstring& oldPassword, const std::wstring& newPassword,
                                     const std::wstring& confirmation);
}
