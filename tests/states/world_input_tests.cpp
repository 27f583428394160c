// The decisions behind presses on the world: the cursor item, the request a held input becomes, the
// cost of a skill and the request flags.

#include <gtest/gtest.h>

#include "states/game/world_input.h"

namespace
{
    using States::ActionKind;
    using States::ActionTarget;
    using States::CursorDrop;

    // The rules are tried in a fixed order and the first that fits decides: cosmetic, then quest
    // item in a town, then any other item in a town, then gems outside. Reordering them would
    // change the rows in which several facts hold at once.
    TEST(CursorItemDrop, RefusesCosmeticsFirstKeepsQuestItemsInTownsAndConfirmsGems)
    {
        struct Case
        {
            const char* name;
            // Filled by position. As the rows use them, the four flags are: in a town, quest item,
            // gemmed, cosmetic. All are plain bools, so swapped values would still compile and
            // test another situation.
            States::CursorItemFacts facts;
            CursorDrop expected;
        };
        // Several rows set more facts than their name needs, to pin the precedence. The quest item
        // in a town is also gemmed and still gets the voice, and the cosmetic outside is gemmed
        // but is refused rather than confirmed.
        const Case cases[] = {
            {"cosmetic in a town, even a quest item", {true, true, false, true}, CursorDrop::RefuseCosmetic},
            {"cosmetic outside", {false, false, true, true}, CursorDrop::RefuseCosmetic},
            {"quest item in a town", {true, true, true, false}, CursorDrop::QuestItemVoice},
            {"any other item in a town", {true, false, false, false}, CursorDrop::OfferDestroy},
            {"gemmed in a town", {true, false, true, false}, CursorDrop::OfferDestroy},
            {"gemmed outside", {false, false, true, false}, CursorDrop::ConfirmGemDrop},
            {"quest item outside drops like any", {false, true, false, false}, CursorDrop::DropNow},
            {"plain item outside", {false, false, false, false}, CursorDrop::DropNow},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(States::DecideCursorDrop(c.facts), c.expected);
        }
    }

    TEST(HeldInputDecision, LaterRulesOverrideEarlierOnes)
    {
        using F = States::ActionFacts;
        // Builds facts from the defaults of ActionFacts and lets a row change only what matters to
        // it. The rows therefore depend on those defaults: ready must start out true, or the plain
        // left button row could not give Move.
        auto facts = [](auto change) {
            F f;
            change(f);
            return f;
        };
        struct Case
        {
            const char* name;
            F facts;
            ActionKind kind;
            ActionTarget target;
        };
        // Neighbouring rows differ by few flags, so each shows which rule wins. The left button
        // alone moves, a targetable object under it turns that into Interact, and a hostile
        // monster with a type 2 skill turns it into SkillOnTarget.
        const Case cases[] = {
            {"nothing without session, world, player or focus", facts([](F& f) { f.ready = false, f.leftButton = true; }), ActionKind::None, ActionTarget::None},
            {"left button on the ground moves", facts([](F& f) { f.leftButton = true; }), ActionKind::Move, ActionTarget::None},
            {"left button held in place never moves", facts([](F& f) { f.leftButton = true, f.standStill = true; }), ActionKind::None, ActionTarget::None},
            {"type 1 at a location", facts([](F& f) { f.hasSkill = true, f.type1 = true; }), ActionKind::SkillAtLocation, ActionTarget::None},
            {"type 4 on oneself", facts([](F& f) { f.hasSkill = true, f.type4 = true; }), ActionKind::SkillOnSelf, ActionTarget::None},
            {"type 2 on a hostile monster", facts([](F& f) { f.hasSkill = true, f.type2 = true, f.hoverTargetable = true, f.hoverHostileActor = true; }),
             ActionKind::SkillOnTarget, ActionTarget::Hover},
            {"type 2 not on a usable corpse", facts([](F& f) {
                 // Same facts as the row before plus the corpse flag, which alone takes the target
                 // away although the actor still counts as hostile.
                 f.hasSkill = true, f.type2 = true, f.hoverTargetable = true, f.hoverHostileActor = true, f.hoverIsUsableCorpse = true;
             }),
             ActionKind::None, ActionTarget::None},
            {"type 3 on a friend", facts([](F& f) { f.hasSkill = true, f.type3 = true, f.hoverTargetable = true, f.hoverFriendlyActor = true; }),
             ActionKind::SkillOnTarget, ActionTarget::Hover},
            {"left button on a chest without Actor interacts", facts([](F& f) { f.leftButton = true, f.hoverTargetable = true; }),
             ActionKind::Interact, ActionTarget::Hover},
            {"left button on a monster with a type 2 skill attacks", facts([](F& f) {
                 f.leftButton = true, f.hasSkill = true, f.type2 = true, f.hoverTargetable = true, f.hoverHostileActor = true;
             }),
             ActionKind::SkillOnTarget, ActionTarget::Hover},
            {"an item needing the highlight key is walked to", facts([](F& f) {
                 // The first two flags alone would interact, as with the chest. The highlight
                 // requirement brings back the move, and the target must be cleared with it.
                 f.leftButton = true, f.hoverTargetable = true, f.hoverWorldItem = true, f.pickupNeedsHighlight = true;
             }),
             ActionKind::Move, ActionTarget::None},
            {"an NPC to talk to interacts on any button", facts([](F& f) { f.hasSkill = true, f.type2 = true, f.hoverTargetable = true, f.hoverNpcInteraction = true; }),
             ActionKind::Interact, ActionTarget::Hover},
            {"a corpse skill without a corpse does nothing", facts([](F& f) { f.hasSkill = true, f.type6 = true; }), ActionKind::None, ActionTarget::None},
            {"a corpse skill on the hovered corpse", facts([](F& f) { f.hasSkill = true, f.type6 = true, f.hoverIsUsableCorpse = true; }),
             ActionKind::SkillOnTarget, ActionTarget::Hover},
            {"a corpse skill on a corpse found nearby", facts([](F& f) { f.hasSkill = true, f.type6 = true, f.corpseNearby = true; }),
             ActionKind::SkillOnTarget, ActionTarget::Corpse},
            {"a deployed skill at a location", facts([](F& f) { f.hasSkill = true, f.type4 = true, f.deployed = true; }), ActionKind::SkillAtLocation,
             ActionTarget::None},
            {"in towns the skill types are off", facts([](F& f) {
                 // Outside a town these types would give a skill at a location or on the monster.
                 // The left button is not set, so no move or interaction takes their place.
                 f.town = true, f.hasSkill = true, f.type1 = true, f.type2 = true, f.type4 = true, f.deployed = true, f.hoverTargetable = true,
                 f.hoverHostileActor = true;
             }),
             ActionKind::None, ActionTarget::None},
            {"a skill without data moves", facts([](F& f) { f.hasSkill = true, f.hasSkillData = false; }), ActionKind::Move, ActionTarget::None},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            const States::ActionDecision d = States::DecideAction(c.facts);
            EXPECT_EQ(d.kind, c.kind);
            // Checked apart from the kind because SkillOnTarget serves both the hovered object and
            // a corpse found nearby; only the target tells them apart.
            EXPECT_EQ(d.target, c.target);
        }
    }

    TEST(SkillCosts, PercentagesAndReductionsTruncateAndAFullReductionCostsNothing)
    {
        struct Case
        {
            const char* name;
            States::SkillCostFacts facts;
            std::int64_t cost;
        };
        // Percentage costs take the base as a percentage of the pool: 150 x 10 / 100 = 15. The
        // life row also carries 150 for mana, so reading the wrong pool would give 15 instead of
        // 5. The change is truncated before it is added: 7 x -30 / 100 = -2.1 becomes -2, leaving
        // 5, whereas truncating 4.9 would leave 4. For a reservation -50 replaces -10: adding both
        // would give 4.
        const Case cases[] = {
            {"plain", {false, 10, false, 0, 0, false, 0, 0}, 10},
            {"mana percentage", {false, 10, true, 0, 150, false, 0, 0}, 15},
            {"life percentage reads stat 248", {true, 10, true, 50, 150, false, 0, 0}, 5},
            {"a reduction from stat 796 truncates", {false, 7, false, 0, 0, false, 0, -30}, 5},
            {"reservation reads stat 871", {false, 10, false, 0, 0, true, -50, -10}, 5},
            {"a reduction of 100 costs nothing", {false, 10, false, 0, 0, false, 0, -100}, 0},
            {"more than 100 too", {false, 10, false, 0, 0, false, 0, -250}, 0},
            {"an increase raises it", {false, 10, false, 0, 0, false, 0, 20}, 12},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(States::SkillCost(c.facts), c.cost);
        }
    }

    TEST(RequestEncoding, FlagsCarryBitsZeroToThreeAndPositionsTruncateToSubTiles)
    {
        // Each flag is set alone first, so two swapped arguments show up; the combined 15 below
        // could not reveal that.
        EXPECT_EQ(States::RequestFlags(true, false, false, false), 1);
        EXPECT_EQ(States::RequestFlags(false, true, false, false), 2);
        EXPECT_EQ(States::RequestFlags(false, false, true, false), 4);
        EXPECT_EQ(States::RequestFlags(false, false, false, true), 8);
        EXPECT_EQ(States::RequestFlags(true, true, true, true), 15);
        std::int32_t s = 0;
        // ASSERT stops the test when the conversion fails, so s is not compared without a result.
        ASSERT_TRUE(States::ToSubTile(1000.0f, s));
        EXPECT_EQ(s, 92);
        // At the scale seen above, -10 comes to about -0.92, which rounding down would turn into
        // -1. As s still holds 92, the expected 0 also proves that it was written.
        ASSERT_TRUE(States::ToSubTile(-10.0f, s));
        EXPECT_EQ(s, 0) << "truncated towards zero";
        // About 9.2e10 sub-tiles do not fit in 32 bits, and converting such a float to an integer
        // is undefined in C++, so the function has to report failure instead.
        EXPECT_FALSE(States::ToSubTile(1e12f, s));
        // NaN compares false with everything, so a range check that only looks for values too
        // small or too large would let it through.
        EXPECT_FALSE(States::ToSubTile(std::nanf(""), s));
    }
}
