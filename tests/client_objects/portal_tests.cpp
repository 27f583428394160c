/*
 * Checks how a portal's target drives what the player sees: its label, whether it can be targeted,
 * and which animation runs from what time. The tests build portals on a simulated client world,
 * call SetTarget and ClearTarget, and read the results back from the Render, Targetable and
 * Animated components of the same object. What a portal shows at creation depends on world state,
 * the current area's town and the open-portal list, so a test must fill that in before it makes
 * the portal. Time moves when a test updates the controller by hand.
 */
#include <gtest/gtest.h>

#include "animation/animated_object.h"
#include "animation/components/animation_controller.h"
#include "game/client/animated_portal.h"
#include "game/components/animated.h"
#include "game/components/targetable.h"
#include "presentation_support.h"
#include "utility/text.h"

namespace
{
    using Game::Components::AnimatedPortal;

    // Portal objects with the opening and closing animations (0.6 s and 0.8 s), Render and Targetable.
    class PortalTest : public ::testing::Test
    {
    protected:
        // The area is emplaced here because the town test writes through w.world.area to set its
        // town index.
        PortalTest()
        {
            // The order matters: Playing() reads index 0 as the opening and index 1 as the
            // closing. The lengths are in milliseconds, so 800 is the 0.8 s that the closed portal
            // is checked against.
            w.env.AddFile(L"Metadata/Portal.amd", AnimationFixtures::MetadataText({{"townportalopen", 600}, {"townportalclose", 800}}));
            w.env.AddFile(L"Metadata/Portal.ao", L"version 2\r\nextends \"nothing\"\r\n" + AnimationFixtures::ControllerSection(L"Metadata/Portal.amd"));
            w.env.AddFile(L"Metadata/Portal.aoc", L"version 2\r\nextends \"nothing\"\r\n");
            w.world.area.emplace();
        }

        // The parameters are pasted into the Portal block of the type text, so a test can switch
        // on portal_to_town. The counter gives each portal a type path of its own.
        Game::GameObject& MakePortal(const std::wstring& portalParameters = L"")
        {
            const std::wstring path = L"Metadata/PortalObject" + std::to_wstring(made++);
            Game::GameObject& portal = w.MakeClient(path, L"BaseEvents { no_serialise = true }\nPositioned { }\nAnimated { animated_object = \"Metadata/Portal.ao\" }\nPortal { " + portalParameters + L" }",
                                                    L"Render { }\nTargetable { }");
            return portal;
        }

        // The component is looked up by the name "Portal", though its client class is
        // AnimatedPortal. The result is dereferenced at once, so the object must have one.
        static AnimatedPortal& PortalOf(Game::GameObject& object) { return *object.GetComponent<AnimatedPortal>("Portal"); }
        static bool Targetable(Game::GameObject& object) { return object.GetComponent<Game::Components::Targetable>("Targetable")->targetable != 0; }
        static const std::wstring& Label(Game::GameObject& object) { return ClientObjectsTest::World::RenderOf(object).displayText; }
        // Goes through the animated object on each call instead of keeping a pointer, so it reads
        // the controller the object has now.
        static Animation::Components::AnimationController& Controller(Game::GameObject& object)
        {
            return *object.GetComponent<Game::Components::Animated>("Animated")->GetAnimatedObject()->GetComponent<Animation::Components::AnimationController>();
        }
        static std::string Playing(Game::GameObject& object)
        {
            // Any other index, such as the -1 of a controller with no current animation, gives
            // "none".
            const int index = Controller(object).GetCurrentAnimation();
            return index == 0 ? "open" : index == 1 ? "close" : "none";
        }

        ClientObjectsTest::PresentationWorld w;
        int made = 0;
    };

    TEST_F(PortalTest, OpeningLabelsTheOwnerAndTheArea)
    {
        struct Case
        {
            const wchar_t* owner;
            const wchar_t* label;
        };
        // The ending depends on the last letter and its case: "Lukas" ends in a small s and takes
        // a bare apostrophe, while "ANDREAS" ends in a capital and still gets 's. An empty owner
        // leaves the area name alone.
        const Case cases[] = {
            {L"Lukas", L"Lukas' Portal - North Harbour"},
            {L"Elsa", L"Elsa's Portal - North Harbour"},
            {L"ANDREAS", L"ANDREAS's Portal - North Harbour"},
            {L"", L"North Harbour"},
        };
        Game::GameObject& portal = MakePortal();
        for (const Case& c : cases)
        {
            // One portal serves all the cases. Clearing it first makes it untargetable, so the
            // checks below can pass only through the new SetTarget. Clearing keeps the old label,
            // so each case also proves that the label is replaced.
            PortalOf(portal).ClearTarget();
            ASSERT_FALSE(Targetable(portal));
            PortalOf(portal).SetTarget(3, c.owner);
            EXPECT_EQ(Label(portal), c.label);
            EXPECT_TRUE(Targetable(portal)) << Utility::ToNarrowString(c.owner);
            EXPECT_EQ(Playing(portal), "open");
            EXPECT_EQ(Controller(portal).GetCurrentTime(), 0.0f);
            ASSERT_TRUE(PortalOf(portal).GetTarget());
            // Area index 3 is the row "3_1_town", whose name shows in the labels as North Harbour.
            EXPECT_EQ(PortalOf(portal).GetTarget().Get<Data::WorldAreas_Row>()->Id(), L"3_1_town");
        }
    }

    TEST_F(PortalTest, StartsClosedAtTheEndOfItsClosingUnlessListed)
    {
        Game::GameObject& closed = MakePortal();
        EXPECT_FALSE(PortalOf(closed).GetTarget());
        EXPECT_FALSE(Targetable(closed));
        EXPECT_EQ(Playing(closed), "close");
        // 0.8 s is the full length of the closing, so a new portal stands already shut instead of
        // playing the closing in view.
        EXPECT_FLOAT_EQ(Controller(closed).GetCurrentTime(), 0.8f);
        EXPECT_EQ(Label(closed), L"");

        // Listed in the open-portal list before it exists: the next client id.
        w.world.portals.push_back({closed.GetId() + 1, 3, L"Lukas"});
        Game::GameObject& listed = MakePortal();
        // The list entry was made for a guessed id; if ids stopped being consecutive, the checks
        // below would be testing an unlisted portal.
        ASSERT_EQ(listed.GetId(), closed.GetId() + 1);
        EXPECT_TRUE(Targetable(listed));
        EXPECT_EQ(Playing(listed), "open");
        EXPECT_EQ(Controller(listed).GetCurrentTime(), 0.0f);
        EXPECT_EQ(Label(listed), L"Lukas' Portal - North Harbour");
    }

    TEST_F(PortalTest, ClosingKeepsTheLabel)
    {
        Game::GameObject& portal = MakePortal();
        PortalOf(portal).SetTarget(3, L"Elsa");
        // Moves the opening to 0.3 s, so that a time of 0 after ClearTarget shows a restart and
        // not an untouched clock.
        Controller(portal).Update(0.3f);
        PortalOf(portal).ClearTarget();
        EXPECT_FALSE(PortalOf(portal).GetTarget());
        EXPECT_FALSE(Targetable(portal));
        EXPECT_EQ(Playing(portal), "close");
        EXPECT_EQ(Controller(portal).GetCurrentTime(), 0.0f) << "the closing plays from its start";
        EXPECT_EQ(Label(portal), L"Elsa's Portal - North Harbour");
    }

    TEST_F(PortalTest, TownPortalShowsTheTownAndNoClosing)
    {
        // Set before the portal is made, as no SetTarget follows: the portal takes its target from
        // the area while it is being built.
        w.world.area->townIndex = 3;
        Game::GameObject& town = MakePortal(L"portal_to_town = true");
        EXPECT_EQ(Label(town), L"North Harbour");
        EXPECT_NE(Playing(town), "close");
        ASSERT_TRUE(PortalOf(town).GetTarget());

        // An area without a town: the portal stays closed and unlabelled.
        w.world.area->townIndex = -1;
        Game::GameObject& nowhere = MakePortal(L"portal_to_town = true");
        EXPECT_FALSE(PortalOf(nowhere).GetTarget());
        EXPECT_FALSE(Targetable(nowhere));
        EXPECT_EQ(Playing(nowhere), "close");
        EXPECT_EQ(Label(nowhere), L"");
    }

    TEST_F(PortalTest, AnAreaPastTheTableLeavesThePortalAsItWas)
    {
        Game::GameObject& portal = MakePortal();
        PortalOf(portal).SetTarget(3, L"Elsa");
        Controller(portal).Update(0.3f);
        // Index 99 has no row. The owner differs too, so a partial update would show up as Mallory
        // in the label; the time staying at 0.3 s rules out a second opening.
        PortalOf(portal).SetTarget(99, L"Mallory");
        EXPECT_EQ(PortalOf(portal).GetTarget().Get<Data::WorldAreas_Row>()->Id(), L"3_1_town");
        EXPECT_EQ(Label(portal), L"Elsa's Portal - North Harbour");
        EXPECT_FLOAT_EQ(Controller(portal).GetCurrentTime(), 0.3f) << "no animation restarted";
        EXPECT_TRUE(Targetable(portal));
    }

    TEST_F(PortalTest, APortalWithoutItsAnimationsFailsToBuild)
    {
        // The only animation is "idle", so neither the opening nor the closing can be found and
        // making the object throws.
        w.env.AddFile(L"Metadata/Bare.amd", AnimationFixtures::MetadataText({{"idle", 600}}));
        w.env.AddFile(L"Metadata/Bare.ao", L"version 2\r\nextends \"nothing\"\r\n" + AnimationFixtures::ControllerSection(L"Metadata/Bare.amd"));
        w.env.AddFile(L"Metadata/Bare.aoc", L"version 2\r\nextends \"nothing\"\r\n");
        EXPECT_THROW(w.MakeClient(L"Metadata/BarePortal", L"Positioned { }\nAnimated { animated_object = \"Metadata/Bare.ao\" }\nPortal { }", L"Render { }\nTargetable { }"),
                     std::exception);
        // Without Targetable or Render the portal still opens and closes.
        Game::GameObject& plain = w.MakeClient(L"Metadata/PlainPortal", L"Positioned { }\nAnimated { animated_object = \"Metadata/Portal.ao\" }\nPortal { }", L"");
        // With no client components there is no label or targetable flag to update, and SetTarget
        // must still set the target and start the opening.
        PortalOf(plain).SetTarget(3, L"Elsa");
        EXPECT_TRUE(PortalOf(plain).GetTarget());
        EXPECT_EQ(Playing(plain), "open");
    }
}
