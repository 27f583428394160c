/*
 * Checks how the text of an action set is parsed into stances and what malformed text reports. The
 * fixture builds an ActionWorld, adds one effect object with animations and one without, and Load
 * feeds a string to the ActionSet constructor under the name Test.act. The first two tests load
 * well-formed texts and compare names, indices, slots and speeds stance by stance; the last runs a
 * table of broken texts and compares their messages. Expected animation indices are positions in
 * the hero's animation list, and expected effect indices are positions in Metadata/Effect.amd.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "actions/action_set.h"
#include "action_test_support.h"
#include "resource/exception.h"

namespace
{
    class ActionSetTest : public ::testing::Test
    {
    protected:
        // The files are added before the two types are requested, because the types are loaded
        // from them. Effect.ao has a controller section with "puff" at 0 and "spark" at 1;
        // Plain.ao has none, which makes it the object that an effect clause must refuse.
        ActionSetTest()
        {
            w.env.AddFile(L"Metadata/Effect.amd", AnimationFixtures::MetadataText({{"puff", 100, false, {}}, {"spark", 100, false, {}}}));
            w.env.AddFile(L"Metadata/Effect.ao", L"version 2\r\nextends \"nothing\"\r\n" + AnimationFixtures::ControllerSection(L"Metadata/Effect.amd"));
            w.env.AddFile(L"Metadata/Effect.aoc", L"version 2\r\nextends \"nothing\"\r\n");
            w.env.AddFile(L"Metadata/Plain.ao", L"version 2\r\nextends \"nothing\"\r\n");
            w.env.AddFile(L"Metadata/Plain.aoc", L"version 2\r\nextends \"nothing\"\r\n");
            effect = Animation::GetAnimatedObjectType(L"Metadata/Effect.ao");
            plain = Animation::GetAnimatedObjectType(L"Metadata/Plain.ao");
        }
        std::unique_ptr<Game::ActionSet> Load(const std::wstring& text)
        {
            std::wistringstream stream(text);
            return std::make_unique<Game::ActionSet>(L"Test.act", Resource::Manager::GetGlobal(), stream);
        }
        // FindStance answers an unknown name with the stance count, so the name passed here has to
        // exist in the set.
        static const Game::ActionSet::Stance& Stance(const Game::ActionSet& set, const wchar_t* name) { return set.GetStance(set.FindStance(name)); }
        static std::size_t T(const wchar_t* name) { return static_cast<std::size_t>(Game::FindAnimationType(name)); }

        // Declared ahead of the handles, so the world is built before them and destroyed after
        // them.
        ActorTest::ActionWorld w;
        Animation::AnimatedObjectTypeHandle effect;
        Animation::AnimatedObjectTypeHandle plain;
    };

    // The part that follows the braces in a complete file. "Monster" is capitalised on purpose,
    // for the check of the kind word, and Metadata/Hero.ao is the object that animation names are
    // looked up in.
    const wchar_t* const kTail = L"action_set Monster\nanimated_object \"Metadata/Hero.ao\"\n";

    TEST_F(ActionSetTest, StancesNestInheritAndResolveReferences)
    {
        // The root leaves out Block, Outer writes its own, and Inner writes neither Block nor
        // Idle, so the three stances show the default, the override and the inheritance in one
        // text. Loose is a sibling of Outer and tests a missing animation, an unknown slot and an
        // empty reference.
        auto set = Load(std::wstring(L"{\n"
                                     L"  Idle = \"idle , idle2, , die\" item_animation MainHand effect \"Metadata/Effect.ao\" \"puff,spark,puff\";\n"
                                     L"  TakeHit = \"block\";\n"
                                     L"  Run = \"run\" effect_detached \"Metadata/Effect.ao\" \"spark\";\n"
                                     L"  movement_speed 30\n"
                                     L"  stance Outer {\n"
                                     L"    Block = \"swing\";\n"
                                     L"    stance Inner { Run = \"thrown\"; Melee = \"@Idle\"; }\n"
                                     L"  }\n"
                                     L"  stance Loose { Idle = \"missing\" item_animation Tail ; Dance = \"@OffMelee\"; }\n"
                                     L"}\n") +
                        kTail);
        EXPECT_EQ(set->GetKind(), Game::ActionSet::Monster) << "the kind word is lower-cased";
        // The default stance counts too: default, Outer, Inner and Loose. They are numbered in the
        // order they open in the text, so the nested Inner is 2 and comes before Loose.
        EXPECT_EQ(set->GetStanceCount(), 4);
        EXPECT_EQ(set->FindStance(L"default"), 0);
        EXPECT_EQ(set->FindStance(L"Outer"), 1);
        EXPECT_EQ(set->FindStance(L"Inner"), 2);
        EXPECT_EQ(set->FindStance(L"nothing"), 4);

        const auto& root = Stance(*set, L"default");
        EXPECT_EQ(root.animationNames[T(L"Idle")], (std::vector<std::string>{"idle", "idle2", "die"})) << "empty pieces skipped, the rest trimmed";
        EXPECT_EQ(root.animationIndices[T(L"Idle")], (std::vector<std::int32_t>{0, 1, 3}));
        EXPECT_EQ(root.itemSlot[T(L"Idle")], 0);
        // Effect names pair with the animations left after empty pieces are dropped: three names
        // for idle, idle2 and die. A name may repeat, here "puff" at index 0 twice.
        EXPECT_EQ(root.effectIndices[T(L"Idle")], (std::vector<std::int32_t>{0, 1, 0}));
        EXPECT_FALSE(root.detached[T(L"Idle")]);
        EXPECT_TRUE(root.detached[T(L"Run")]);
        EXPECT_EQ(root.animationIndices[T(L"Block")], (std::vector<std::int32_t>{7})) << "Block defaults to the stance's own TakeHit";
        EXPECT_FLOAT_EQ(root.movementSpeed, 30.0f);

        const auto& outer = Stance(*set, L"Outer");
        EXPECT_EQ(outer.animationIndices[T(L"Block")], (std::vector<std::int32_t>{5})) << "its own Block stays";
        EXPECT_EQ(outer.animationIndices[T(L"Idle")], (std::vector<std::int32_t>{0, 1, 3}));
        EXPECT_EQ(outer.itemSlot[T(L"Idle")], 0);
        const auto& inner = Stance(*set, L"Inner");
        EXPECT_EQ(inner.animationIndices[T(L"Run")], (std::vector<std::int32_t>{6})) << "its own Run, not the outer one";
        EXPECT_FALSE(inner.effects[T(L"Run")]) << "nor the outer Run's effect";
        // Outer's "swing" is 5; the value 7 would mean that the root's default from TakeHit had
        // reached past Outer.
        EXPECT_EQ(inner.animationIndices[T(L"Block")], (std::vector<std::int32_t>{5})) << "the nearest enclosing Block";
        // Inner writes no Idle, so the reference has to see the list inherited from the root.
        EXPECT_EQ(inner.animationIndices[T(L"Melee")], (std::vector<std::int32_t>{0, 1, 3})) << "@Idle resolved in its own stance";
        EXPECT_TRUE(inner.effects[T(L"Idle")]);
        EXPECT_FLOAT_EQ(inner.movementSpeed, 30.0f);
        const auto& loose = Stance(*set, L"Loose");
        // The unresolved entry still counts as Loose's own Idle: the root's 0, 1, 3 does not
        // replace it. A missing effect animation is treated differently and is an error, as the
        // "smoke" case below shows.
        EXPECT_EQ(loose.animationIndices[T(L"Idle")], (std::vector<std::int32_t>{-1})) << "a missing animation loads as -1";
        EXPECT_EQ(loose.itemSlot[T(L"Idle")], 7) << "an unknown slot word is none";
        EXPECT_TRUE(loose.animationNames[T(L"Dance")].empty()) << "a reference to an empty type copies nothing";
    }

    TEST_F(ActionSetTest, TheSmallestFileAndTheTopLevelSpeed)
    {
        // The speed after the closing brace belongs to the whole set and is read after A's own 5,
        // which it overrides along with the values of B and the default stance.
        auto set = Load(std::wstring(L"{ stance A { movement_speed 5 } stance B { } }\nmovement_speed 12\n") + kTail);
        EXPECT_EQ(set->GetStanceCount(), 3);
        for (std::uint16_t i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(set->GetStance(i).movementSpeed, 12.0f) << "replaces every stance's";
        auto smallest = Load(L"{ } action_set monster animated_object \"Metadata/Plain.ao\"");
        EXPECT_EQ(smallest->GetStanceCount(), 1);
        EXPECT_TRUE(smallest->GetStance(0).animationNames[T(L"Block")].empty()) << "Block resolves to TakeHit's empty list";
    }

    TEST_F(ActionSetTest, EveryErrorHasItsMessage)
    {
        // Some cases differ from valid text by one detail. "Idle=" fails because words are split
        // at whitespace, a second stance B fails even when the first is nested in A, and
        // "Action_set" fails because the keyword, unlike the kind word, is matched with its case.
        // Two animations against one effect name give the count error.
        const struct
        {
            std::wstring text;
            std::wstring message;
        } cases[] = {
            {L"Idle = \"a\" ; }", L"Error: Expected '{'."},
            {L"{ Idle = \"a\" ;", L"Error: Unexpected End of File. Expected } or an action name."},
            {L"{ stance", L"Error: Unexpected end of file. Expected stance name."},
            {L"{ stance A { } stance A { } }", L"Error: Stance A is already defined."},
            {L"{ stance default { } }", L"Error: Stance default is already defined."},
            {L"{ stance A { stance B { } } stance B { } }", L"Error: Stance B is already defined."},
            {L"{ movement_speed fast }", L"Error: Unable to read stance movement speed"},
            {L"{ Walk = \"a\" ; }", L"Error: Walk is not a valid action."},
            {L"{ Idle= \"a\" ; }", L"Error: Idle= is not a valid action."},
            {L"{ Idle \"a\" ; }", L"Error: Expected =."},
            {L"{ Idle = a ; }", L"Error: Expected a string specifying the name of an animation."},
            {L"{ Idle = \"a\" effect b ; }", L"Error: Expected a string specifying an effect .ao file."},
            {L"{ Idle = \"a\" effect \"Metadata/Plain.ao\" \"x\" ; }", L"Error: Effect ao must be animated"},
            {L"{ Idle = \"a\" effect \"Metadata/Effect.ao\" x ; }", L"Error: Expected a string specifying the animation of an animation in an effect"},
            {L"{ Idle = \"a,b\" effect \"Metadata/Effect.ao\" \"puff\" ; }",
             L"Error: Expected the list of effect animation names to have the same number of animations as the normal animations"},
            {L"{ Idle = \"a\" effect \"Metadata/Effect.ao\" \"smoke\" ; }", L"Error: Effect animation doesn't exist"},
            {L"{ Idle = \"a\" }", L"Error: Expected ;."},
            {L"{ Idle = \"@Walk\" ; }", L": animation type \"Walk\" specified with @ but not found."},
            {L"{ } movement_speed x", L"Unable to read movement speed"},
            {L"{ } Action_set monster", L"Expected \"action_set\""},
            {L"{ } action_set", L"Unable to read action set"},
            {L"{ } action_set boss", L"Unknown action set: boss"},
            {L"{ } action_set minion object", L"Expected \"animated_object\""},
            {L"{ } action_set minion animated_object Metadata", L"Unable to read animated object filename"},
            {L"{ } action_set minion animated_object \"Metadata", L"Unable to read animated object filename"},
        };
        for (const auto& c : cases)
        {
            // Each fails before the file's tail would be read.
            try
            {
                Load(c.text);
                // A non-fatal failure, so the remaining cases still run when one text loads
                // unexpectedly.
                ADD_FAILURE() << "loaded: " << Utility::ToNarrowString(c.text);
            }
            catch (const Resource::Exception& error)
            {
                EXPECT_EQ(error.Message(), c.message) << Utility::ToNarrowString(c.text);
                // The name given to the constructor is kept apart from the message, so the
                // messages in the table do not contain it.
                EXPECT_EQ(error.Name(), L"Test.act");
            }
        }
        // A missing file through the resource cache.
        EXPECT_THROW(Game::ActionSetHandle::Load(L"Metadata/Missing.act"), Resource::Exception);
        // The effect word's "detached" is case-sensitive.
        auto set = Load(std::wstring(L"{ Idle = \"idle\" effectDetached \"Metadata/Effect.ao\" \"puff\" ; }\n") + kTail);
        // Load returns without throwing, so the word itself is accepted; the flag is set by the
        // spelling "effect_detached", as Run in the first test shows.
        EXPECT_FALSE(set->GetStance(0).detached[T(L"Idle")]);
    }
}
