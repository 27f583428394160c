/*
 * Pins down how an exception builds its text: a wide name and a streamed message are kept apart,
 * and what() joins them in narrow form as quoted name, colon and message. The first tests cover
 * appends, copies, value formatting and text conversion. The terrain error tests then throw
 * streamed temporaries and check that the derived type survives to the handler.
 */
#include "resource/exception.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "tile_map/terrain_generation_error.h"

namespace
{
    std::string What(const Resource::Exception& e) { return e.what(); }

    TEST(ExceptionTest, RendersQuotedNameThenMessage)
    {
        Resource::Exception e(L"Metadata/tips.txt");
        e << "Couldn't open file";
        EXPECT_STREQ(e.what(), "\"Metadata/tips.txt\": Couldn't open file");
        EXPECT_EQ(e.Name(), L"Metadata/tips.txt");
        EXPECT_EQ(e.Message(), L"Couldn't open file");

        // With neither name nor text, the quotes, colon and space still appear.
        EXPECT_STREQ(Resource::Exception().what(), "\"\": ");
    }

    TEST(ExceptionTest, WhatIsStableAndFollowsLaterAppends)
    {
        Resource::Exception e(L"n");
        e << L"one";
        // Held as a string copy, since a pointer from what() need not stay valid once a later call
        // rebuilds the text.
        const std::string first = e.what();
        EXPECT_EQ(What(e), first);
        e << L" two";
        EXPECT_EQ(What(e), "\"n\": one two");
    }

    TEST(ExceptionTest, CopiesAreIndependent)
    {
        Resource::Exception original(L"n");
        original << L"before";
        Resource::Exception copy(original);
        original << L" original";
        copy << L" copy";
        EXPECT_EQ(What(original), "\"n\": before original");
        EXPECT_EQ(What(copy), "\"n\": before copy");

        Resource::Exception assigned(L"other");
        // This is 23 characters against the 11 of "before copy", so any leftover of the old text
        // would show after the assignment.
        assigned << L"old text that is longer";
        assigned = copy;
        assigned << L"!"; // appends after the copied text rather than overwriting it
        EXPECT_EQ(What(assigned), "\"n\": before copy!");
        EXPECT_EQ(What(copy), "\"n\": before copy");
    }

    TEST(ExceptionTest, ValueForms)
    {
        const char* narrowPointer = "ptr";
        const std::wstring wide = L"wide";
        Resource::Exception e;
        // The 8-bit integers must come out as the numbers 200 and -3, not as characters, and true
        // as 1.
        e << wide << L'|' << L"literal" << '|' << narrowPointer << '|' << std::string("str") << '|'
          << Utility::Point{3, -4} << '|' << 12 << '|' << -7LL << '|' << 2.5 << '|' << std::uint8_t{200} << '|'
          << std::int8_t{-3} << '|' << true;
        EXPECT_EQ(e.Message(), L"wide|literal|ptr|str|(3, -4)|12|-7|2.5|200|-3|1");
    }

    TEST(ExceptionTest, NarrowTextIsUtf8OtherwiseWidenedByteByByte)
    {
        Resource::Exception e;
        // C3 A4 is valid UTF-8 and becomes the single character U+00E4. FF never occurs in UTF-8,
        // so the second piece is widened byte by byte. The choice is made for each streamed piece,
        // not for the whole message.
        e << "K\xC3\xA4se " << "\xE4\xFF";
        EXPECT_EQ(e.Message(), L"K\u00E4se \u00E4\u00FF");
        // Characters without a narrow form are dropped from what(), the rest kept.
        Resource::Exception lone(L"a\xD800z");
        EXPECT_STREQ(lone.what(), "\"az\": ");
    }

    TEST(ExceptionTest, NullTextAppendsNothingAndLaterTextStillArrives)
    {
        const char* narrowNull = nullptr;
        const wchar_t* wideNull = nullptr;
        Resource::Exception e;
        // A null in the middle must not end the chain: b and c each follow one.
        e << L"a" << narrowNull << L"b" << wideNull << L"c";
        EXPECT_EQ(e.Message(), L"abc");
    }

    TEST(ExceptionTest, StreamingIntoATemporaryKeepsTheThrownType)
    {
        try
        {
            throw Resource::Exception(L"path") << 5 << L" and " << "text";
        }
        catch (const Resource::Exception& e)
        {
            EXPECT_STREQ(e.what(), "\"path\": 5 and text");
        }
    }

    TEST(TerrainGenerationErrorTest, CaughtAsItsOwnTypeWithTheStreamedMessage)
    {
        bool caught = false;
        try
        {
            // A throw takes the static type of the whole streamed expression. If << handed back
            // the base class, a base copy would be thrown and neither handler below would match.
            throw Terrain::Generation::TerrainGenerationFailure(L"x") << "Failed to place special room " << L"r" << " at " << Utility::Point{3, 4};
        }
        catch (const Terrain::Generation::CriticalTerrainGenerationError&)
        {
            ADD_FAILURE() << "caught as the other type";
        }
        catch (const Terrain::Generation::TerrainGenerationFailure& e)
        {
            caught = true;
            EXPECT_STREQ(e.what(), "\"x\": Failed to place special room r at (3, 4)");
        }
        EXPECT_TRUE(caught);
    }

    TEST(TerrainGenerationErrorTest, DefaultNamesAndCatchingAsTheBase)
    {
        try
        {
            throw Terrain::Generation::CriticalTerrainGenerationError() << L"No topologies have been specified for this area";
        }
        catch (const Terrain::Generation::CriticalTerrainGenerationError& e)
        {
            EXPECT_STREQ(e.what(), "\"Critical Terrain Generation Error\": No topologies have been specified for this area");
        }
        try
        {
            throw Terrain::Generation::TerrainGenerationFailure() << L"Mismatching ground types at " << Utility::Point{12, 7};
        }
        catch (const Resource::Exception& e)
        {
            // Caught by reference, the object keeps its dynamic type; the cast would give null if
            // only the base part had been thrown.
            EXPECT_NE(dynamic_cast<const Terrain::Generation::TerrainGenerationFailure*>(&e), nullptr);
            EXPECT_STREQ(e.what(), "\"Terrain Generation Failure\": Mismatching ground types at (12, 7)");
        }
    }
}
