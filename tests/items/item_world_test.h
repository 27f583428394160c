#pragma once
// The test fixture base of the item suites.

#include <gtest/gtest.h>

#include "item_test_support.h"

namespace ItemsTest
{
    // One item world for all the tests of a suite (building the pack is the slow part).
    class ItemWorldTest : public ::testing::Test
    {
    protected:
        static void SetUpTestSuite() { world_ = new ItemWorld(); }
        static void TearDownTestSuite()
        {
            delete world_;
            world_ = nullptr;
        }
        static ItemWorld& World() { return *world_; }

    private:
        static inline ItemWorld* world_ = nullptr;
    };

}
