/*
 * Stores named style values and reads them back, checking the rules that other code can lean on.
 * One name belongs to one kind at a time, names are matched by exact case, and a failed lookup
 * reports a plain miss instead of a converted value. The tables are reached through free functions
 * and outlive a single test, so the fixture empties them around each one. The last test runs a
 * list of numbers through the integer lookup to pin down its narrowing.
 */
#include <gtest/gtest.h>

#include "ui/controls/style_variables.h"

namespace UI::Controls
{
    namespace
    {
        class StyleVariablesTest : public ::testing::Test
        {
        protected:
            // Names left over from another test would make an Add here return false, because the
            // first definition wins. Clearing again in TearDown keeps these names away from
            // whatever runs next.
            void SetUp() override { ClearStyleTables(); }
            void TearDown() override { ClearStyleTables(); }
        };

        TEST_F(StyleVariablesTest, FirstDefinitionWinsAcrossAllKindsUntilCleared)
        {
            EXPECT_TRUE(AddStyleString(L"$fontName", L"Serif"));
            EXPECT_FALSE(AddStyleString(L"$fontName", L"Sans"));
            EXPECT_EQ(FindStyleString(L"$fontName"), (std::pair<bool, std::wstring>{true, L"Serif"}));

            // A name taken by a number refuses every other kind, and the other kinds' lookups miss it.
            EXPECT_TRUE(AddStyleNumber(L"$size", 7.0f));
            EXPECT_FALSE(AddStyleColour(L"$size", 0xFF112233u));
            EXPECT_FALSE(AddStyleString(L"$size", L"x"));
            EXPECT_FALSE(AddStyleBoolean(L"$size", true));
            EXPECT_FALSE(AddStylePoint(L"$size", {1, 2}));
            EXPECT_FALSE(AddStyleSize(L"$size", {1, 2}));
            EXPECT_EQ(FindStyleColour(L"$size"), (std::pair<bool, std::uint32_t>{false, 0u}));
            EXPECT_EQ(FindStyleColourNode(L"$size"), nullptr);
            EXPECT_EQ(FindStyleString(L"$size"), (std::pair<bool, std::wstring>{false, L""}));
            // ASSERT ends the test here on a miss; with EXPECT the next line would go on to
            // dereference null.
            ASSERT_NE(FindStyleNumber(L"$size"), nullptr);
            EXPECT_EQ(*FindStyleNumber(L"$size"), 7.0f);

            ClearStyleTables();
            for (const wchar_t* name : {L"$fontName", L"$size"})
                EXPECT_FALSE(StyleNameExists(name)) << name;
            EXPECT_EQ(FindStyleNumber(L"$size"), nullptr);
            EXPECT_TRUE(AddStyleString(L"$fontName", L"Sans"));
            EXPECT_EQ(FindStyleString(L"$fontName").second, L"Sans");
            // Clearing forgets the kind as well as the value: $size was a number before and is now
            // accepted as a colour.
            EXPECT_TRUE(AddStyleColour(L"$size", 0xFF112233u));
            EXPECT_EQ(FindStyleColour(L"$size"), (std::pair<bool, std::uint32_t>{true, 0xFF112233u}));
        }

        TEST_F(StyleVariablesTest, EachKindIsStoredAndLookupsAreCaseSensitive)
        {
            ASSERT_TRUE(AddStyleBoolean(L"$flag", true));
            ASSERT_TRUE(AddStylePoint(L"$helmetLoc", {3.5f, -2.0f}));
            ASSERT_TRUE(AddStyleSize(L"$box", {10.0f, 20.0f}));
            ASSERT_TRUE(AddStyleColour(L"$globalTextColour", 0x80FF0000u));
            ASSERT_TRUE(AddStyleNumber(L"$buttonHeight", 24.0f));

            ASSERT_NE(FindStyleBoolean(L"$flag"), nullptr);
            EXPECT_TRUE(*FindStyleBoolean(L"$flag"));
            ASSERT_NE(FindStylePointNode(L"$helmetLoc"), nullptr);
            EXPECT_EQ(FindStylePointNode(L"$helmetLoc")->x, 3.5f);
            EXPECT_EQ(FindStylePointNode(L"$helmetLoc")->y, -2.0f);
            ASSERT_NE(FindStyleSize(L"$box"), nullptr);
            EXPECT_EQ(FindStyleSize(L"$box")->height, 20.0f);
            ASSERT_NE(FindStyleColourNode(L"$globalTextColour"), nullptr);
            EXPECT_EQ(*FindStyleColourNode(L"$globalTextColour"), 0x80FF0000u);

            // -1 is not a stored value, so an output left untouched can be told from one that was
            // written or zeroed. It has to be set again before the second call, since the first
            // one wrote 24.
            float value = -1.0f;
            EXPECT_TRUE(TryGetStyleNumber(L"$buttonHeight", value));
            EXPECT_EQ(value, 24.0f);
            value = -1.0f;
            EXPECT_FALSE(TryGetStyleNumber(L"$ButtonHeight", value));
            EXPECT_EQ(value, -1.0f) << "a miss leaves the output alone";
            EXPECT_EQ(FindStyleFloat(L"$buttonHeight"), (std::pair<bool, float>{true, 24.0f}));
            EXPECT_EQ(FindStyleFloat(L"$buttonheight"), (std::pair<bool, float>{false, 0.0f}));
            EXPECT_EQ(FindStylePointNode(L"$HelmetLoc"), nullptr);
            EXPECT_EQ(FindStyleColour(L"$missing"), (std::pair<bool, std::uint32_t>{false, 0u}));
        }

        TEST_F(StyleVariablesTest, IntegerLookupTruncatesTowardZeroToSixteenBits)
        {
            // The fraction goes first, so -3.5 gives -3 and not -4. What remains keeps its low
            // sixteen bits, read as signed: 65537 - 65536 = 1 and 40000 - 65536 = -25536. The two
            // values of size 1e20 do not fit even a 64-bit integer, and 0 is expected for them.
            const struct
            {
                float stored;
                std::int16_t expected;
            } cases[] = {{12.9f, 12}, {-3.5f, -3}, {0.99f, 0}, {32767.0f, 32767}, {65537.0f, 1}, {40000.0f, -25536},
                         {1e20f, 0}, {-1e20f, 0}};
            int index = 0;
            for (const auto& c : cases)
            {
                // Each case needs a fresh name; a second Add under the same one would be refused
                // and the ASSERT would stop the loop.
                const std::wstring name = L"$n" + std::to_wstring(index++);
                ASSERT_TRUE(AddStyleNumber(name, c.stored));
                EXPECT_EQ(FindStyleInteger(name), (std::pair<bool, std::int16_t>{true, c.expected})) << c.stored;
            }
            // The number alone cannot show a miss, as a stored 0.99 also reads as 0; the flag has
            // to be checked.
            EXPECT_EQ(FindStyleInteger(L"$none"), (std::pair<bool, std::int16_t>{false, 0}));
        }
    }
}
