/*
 * Checks the register that maps animated object paths to values, and the slot in it that names the
 * installed object kind. Access adds, finds and removes entries through a handle, and each Add
 * returns a token that Remove later takes. Both tests keep their own handle, so the register can
 * still be inspected after entries or the kind are gone.
 */
#include <gtest/gtest.h>

#include "animation/components/animated_object_register.h"

namespace
{
    using Access = Animation::AnimatedObjectRegisterAccess;

    TEST(AnimatedObjectRegisterTest, EntriesAreFoundByExactPathNewestFirst)
    {
        Resource::Manager cache;
        Animation::AnimatedObjectRegisterHandle owner = Animation::AnimatedObjectRegisterHandle::Load(Animation::AnimatedObjectRegister::ResourcePath, cache);
        // Two separate strings with the same text, so a lookup has to compare characters and not
        // addresses.
        const std::wstring tree = L"Art/Models/Tree.ao", treeAgain = L"Art/Models/Tree.ao", rock = L"Art/Models/Rock.ao";
        auto first = Access::Add(owner, tree, 1);
        auto second = Access::Add(owner, treeAgain, 2);
        auto third = Access::Add(owner, rock, 3);
        EXPECT_EQ(owner->Entries().size(), 3u);
        EXPECT_EQ(*owner->Entries()[0].path, rock);
        EXPECT_EQ(*Access::Find(L"Art/Models/Tree.ao", owner).value, 2u);
        // A prefix of a registered path is not that path.
        EXPECT_EQ(Access::Find(L"Art/Models/Tree", owner).value, nullptr);
        EXPECT_FALSE(Access::Find(L"Art/Models/Tree", owner).owner);
        // Removing either token removes the entry found first: the newer one.
        Access::Remove(first);
        EXPECT_FALSE(first.owner);
        EXPECT_EQ(*Access::Find(L"Art/Models/Tree.ao", owner).value, 1u);
        // The older token still works: it removes the remaining entry with its path, value 1.
        Access::Remove(second);
        Access::Remove(third);
        EXPECT_TRUE(owner->Entries().empty());
    }

    TEST(AnimatedObjectRegisterTest, TheAnimatedObjectKindIsInstalledForItsScope)
    {
        Animation::AnimatedObjectRegisterHandle owner = Animation::GetAnimatedObjectRegister();
        {
            // The inner scope ends the registration while the handle lives on, so the emptied slot
            // can be read.
            Animation::RegisterAnimatedObjectKind kind;
            EXPECT_EQ(owner->serverKind.name, L"ao");
            EXPECT_EQ(owner->serverKind.registry, &kind.GetRegistry());
            EXPECT_EQ(owner->clientKind.registry, nullptr);
        }
        EXPECT_EQ(owner->serverKind.name, L"");
        EXPECT_EQ(owner->serverKind.registry, nullptr);
    }
}
