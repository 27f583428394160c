/*
 * Feeds triangles to a hull type as text and checks what it writes back: six numbers make a
 * triangle, a seventh is dropped, five raise an error and an unknown key answers false.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "animation/components/hull.h"
#include "object_model/object_type.h"

namespace
{
    TEST(HullTypeTest, TextAndErrors)
    {
        Game::ObjectType owner(L"Metadata/HullOwner");
        Animation::Components::HullType hull(owner);
        std::wostringstream none;
        hull.WriteAsText(none);
        EXPECT_TRUE(none.str().empty());
        EXPECT_TRUE(hull.SetString("walk_tri", L"1 0 0 2 3 3 99"));
        EXPECT_TRUE(hull.SetString("proj_tri", L"0 0 1 0 0 1.5"));
        EXPECT_FALSE(hull.SetString("other", L"0 0 1 0 0 1"));
        try
        {
            hull.SetString("walk_tri", L"1 2 3 4 5");
            ADD_FAILURE() << "five numbers were accepted";
        }
        catch (const std::exception& e)
        {
            EXPECT_NE(std::string(e.what()).find(" Couldn't read triangle"), std::string::npos);
        }
        // The refused triangle must leave no trace, so one walk_tri line remains, without its 99.
        std::wostringstream text;
        hull.WriteAsText(text);
        EXPECT_EQ(text.str(), L"Hull\r\n{\r\n\twalk_tri = \"1 0 0 2 3 3\"\r\n\tproj_tri = \"0 0 1 0 0 1.5\"\r\n}\r\n");
    }
}
