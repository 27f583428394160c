#include <gtest/gtest.h>

#include "actions/action_registry.h"
#include "utility/hash_name.h"
#include "actions/register_actions.h"
#include "app/object_kinds.h"

namespace
{
    // What main's step 18 registers: the client's action names, so that the server's actions find
    // their factories in the running client and not only in tests.
    TEST(ObjectKinds, MainsRegistrationFillsTheActionRegistry)
    {
        Actions::Testing::ClearActionRegistry();
        Actions::Testing::ResetActionRegistrations();
        for (const char* name : {"Move", "DoNothing", "Interaction", "GroundSlam", "Vulnerability"})
            ASSERT_EQ(Actions::FindActionFactory(Actions::HashName(name), 0), nullptr) << name;
        Client::RegisterObjectKinds();
        for (const char* name : {"Move", "DoNothing", "Interaction", "GroundSlam", "Vulnerability"})
            EXPECT_NE(Actions::FindActionFactory(Actions::HashName(name), 0), nullptr) << name;
        Actions::Testing::ClearActionRegistry();
        Actions::Testing::ResetActionRegistrations();
    }
}
