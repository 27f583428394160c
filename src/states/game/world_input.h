#pragma once
// The decisions behind the player's presses on the world, on plain facts so that each rule can be
// checked alone: what a press with an item on the cursor does, which request a held input becomes,
// and what a skill costs.

#include <cstdint>

namespace States
{
    // ---- the item held on the cursor

    struct CursorItemFacts
    {
        bool town = false;
        bool questItem = false;
        // Among the first six sockets below the socket count: one holds a gem; the item or one of
        // those gems has cosmetic effects.
        bool gemmed = false;
        bool cosmetic = false;
    };

    enum class CursorDrop
    {
        RefuseCosmetic,   // the "cannot be dropped" notice with only "Ok"
        QuestItemVoice,   // nothing dropped; the "QuestItem" voice plays
        OfferDestroy,     // "Destroy" or "Keep", in towns
        ConfirmGemDrop,   // "Drop" or "Keep" for an item with a gem in it
        DropNow,
    };

    CursorDrop DecideCursorDrop(const CursorItemFacts& facts);

    // ---- the request a held input becomes

    enum class ActionKind : std::uint8_t
    {
        None = 0,
        Move = 1,
        Interact = 2,
        SkillAtLocation = 3,
        SkillOnTarget = 4,
        SkillOnSelf = 5,
    };

    struct ActionFacts
    {
        bool ready = true;               // session, world and player exist, the window is in front, no NPC dialogue
        bool town = false;
        bool leftButton = false;         // the input is the left mouse button
        bool standStill = false;         // the "attack_in_place" key is held
        bool hasSkill = false;
        bool hasSkillData = true;
        // The skill's ActiveSkills types 1, 2, 3, 4 and 6 (ignored in towns).
        bool type1 = false, type2 = false, type3 = false, type4 = false, type6 = false;
        bool deployed = false;           // stat 339, 884 or 903 of the skill is not zero
        bool hoverIsUsableCorpse = false;
        bool corpseNearby = false;       // the corpse search around the ground point found one
        // The hover target, when there is one and it is targetable.
        bool hoverTargetable = false;
        bool hoverNpcInteraction = false;
        bool hoverHostileActor = false;
        bool hoverFriendlyActor = false;
        bool hoverWorldItem = false;
        bool pickupNeedsHighlight = false; // key pickup on and the highlight key bound and not held
    };

    enum class ActionTarget : std::uint8_t
    {
        None,
        Hover,
        Corpse,
    };

    struct ActionDecision
    {
        ActionKind kind = ActionKind::None;
        ActionTarget target = ActionTarget::None;
    };

    ActionDecision DecideAction(const ActionFacts& facts);

    // ---- skill costs

    struct SkillCostFacts
    {
        bool lifeCost = false;              // stat 869
        std::int32_t baseCost = 0;
        bool percentageCost = false;
        std::int32_t lifePercentStat = 0;   // stat 248
        std::int32_t manaPercentStat = 0;   // stat 249
        bool reservation = false;
        std::int32_t reservationReduction = 0; // stat 871
        std::int32_t costReduction = 0;        // stat 796
    };

    // The cost after reductions; a reduction of 100 or more makes it 0. Integer divisions truncate.
    std::int64_t SkillCost(const SkillCostFacts& facts);

    // The flags byte of every request: bit 0 "attack_in_place" held, bit 1 the inventory panel open,
    // bit 2 Ctrl held, bit 3 auto-equip on.
    std::uint8_t RequestFlags(bool attackInPlace, bool inventoryOpen, bool control, bool autoEquip);

    // A world position in sub-tiles (23 to a 250-unit tile), truncated; false when it does not fit.
    bool ToSubTile(float world, std::int32_t& subTile);
}
