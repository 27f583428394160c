/*
 * Checks the rules for unlock codes and account passwords as plain functions, without a screen. A
 * check returns the message to show, and an empty text means the input is accepted. The unlock
 * code goes through two steps, cleaning what was typed and then judging the cleaned text.
 */
#include "states/front_end/account_rules.h"

#include <gtest/gtest.h>

namespace
{
    using namespace States::Account;

    TEST(UnlockCode, CleaningKeepsHexDigitsInSmallLetters)
    {
        struct Case
        {
            std::wstring typed;
            std::wstring cleaned;
            bool valid;
        };
        // A valid code has exactly ten hex digits once cleaned. "Enter code here" keeps e, e, c,
        // d, e, e, e: seven digits, so even plain words leave something behind and the length
        // decides.
        const Case cases[] = {
            {L"0123456789", L"0123456789", true},
            {L"ABCDEF0123", L"abcdef0123", true},
            {L"  AB-CD EF-01 23 ", L"abcdef0123", true},
            {L"ABCDEF012", L"abcdef012", false},     // nine
            {L"ABCDEF01234", L"abcdef01234", false}, // eleven
            {L"Enter code here", L"eecdeee", false},
            {L"\u0661\u0662ABCDEF01234\uFF21", L"abcdef01234", false}, // non-ASCII digits and letters are not hex
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::PrintToString(std::string(c.typed.begin(), c.typed.end())));
            EXPECT_EQ(CleanUnlockCode(c.typed), c.cleaned);
            // The check gets the expected text, not the cleaned one, so a fault in cleaning cannot
            // blur its result.
            EXPECT_EQ(CheckUnlockCode(c.cleaned).empty(), c.valid);
        }
        EXPECT_EQ(CheckUnlockCode(L"abc"), L"You have typed an invalid activation code.");
    }

    TEST(AccountPasswords, CreationNeedsTwoEqualFilledBoxes)
    {
        EXPECT_EQ(CheckNewAccountPasswords(L"", L"x"), L"One or both of the password fields is empty");
        EXPECT_EQ(CheckNewAccountPasswords(L"x", L""), L"One or both of the password fields is empty");
        // The comparison respects case, and it comes after the test for empty boxes.
        EXPECT_EQ(CheckNewAccountPasswords(L"Secret", L"secret"), L"Passwords do not match");
        EXPECT_EQ(CheckNewAccountPasswords(L"Secret", L"Secret"), L"");
    }

    TEST(AccountPasswords, ChangeChecksComeInOrder)
    {
        struct Case
        {
            const wchar_t* oldPassword;
            const wchar_t* newPassword;
            const wchar_t* confirmation;
            const wchar_t* expected;
        };
        // Several rows break more than one rule to fix which message wins: with "same", "same" and
        // an empty confirmation, the equal passwords are reported before the missing retype.
        const Case cases[] = {
            {L"", L"", L"", L"Please enter your old password"},
            {L"old", L"", L"x", L"Please enter a new password"},
            {L"same", L"same", L"other", L"New password must be different from the old password"},
            {L"same", L"same", L"", L"New password must be different from the old password"},
            {L"old", L"new", L"", L"Please retype your new password in the second new password box"},
            {L"old", L"new", L"NEW", L"New password and retyped new password don't match"},
            {L"old", L"new", L"new", L""},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::PrintToString(std::wstring(c.expected)));
            EXPECT_EQ(CheckChangePassword(c.oldPassword, c.newPassword, c.confirmation), c.expected);
        }
    }
}
