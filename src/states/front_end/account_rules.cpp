/*
 * Turns typed text into verdicts for the account dialogs, using only the arguments, with no stored
 * state. An unlock code goes through two steps, cleaning and then a length check on the cleaned
 * result, while the password checks take the box texts exactly as typed. Tests run from top to
 * bottom and the first failure decides the message.
 */
#include "states/front_end/account_rules.h"

#include "utility/text.h"

namespace States::Account
{
    namespace
    {
        // isxdigit in the C locale, whatever the process's locale is.
        bool IsHexDigit(wchar_t c)
        {
            return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
        }
    }

    std::wstring CleanUnlockCode(const std::wstring& typed)
    {
        // For example, " AB12-cd34-EF " becomes "ab12-cd34-ef" here and "ab12cd34ef" after the
        // loop, which CheckUnlockCode accepts with its ten digits.
        const std::wstring lowered = Utility::ToLower(Utility::TrimWhitespace(typed));
        std::wstring cleaned;
        for (const wchar_t c : lowered)
            if (IsHexDigit(c))
                cleaned.push_back(c);
        return cleaned;
    }

    std::wstring CheckUnlockCode(const std::wstring& cleaned)
    {
        return cleaned.size() == 10 ? std::wstring() : L"You have typed an invalid activation code.";
    }

    std::wstring CheckNewAccountPasswords(const std::wstring& password, const std::wstring& confirmation)
    {
        // Tested before the comparison, because two empty boxes are equal and would otherwise
        // pass.
        if (password.empty() || confirmation.empty())
            return L"One or both of the password fields is empty";
        if (password != confirmation)
            return L"Passwords do not match";
        return {};
    }

    std::wstring CheckChangePassword(const std::wstring& oldPassword, const std::wstring& newPassword,
                                     const std::wstring& confirmation)
    {
        if (oldPassword.empty())
            return L"Please enter your old password";
        if (newPassword.empty())
            return L"Please enter a new password";
        if (newPassword == oldPassword)
            return L"New password must be different from the old password";
        // Without this test an empty confirmation would be reported as a mismatch below, since
        // newPassword is known to be non-empty here.
        if (confirmation.empty())
            return L"Please retype your new password in the second new password box";
        if (confirmation != newPassword)
            return L"New password and retyped new password don't match";
        return {};
    }
}
