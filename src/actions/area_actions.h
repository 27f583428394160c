#pragma once
// Spells that act on every suitable object in a circle at their "contact" event: the curses, the
// two form skills, the suicide explosion, and the totem's corpse consumption, which sinks one
// corpse into the ground instead. Also the target tests shared with the behaviours.

#include <cstdint>
#include <functional>
#include <memory>

#include "actions/skill_action.h"

namespace Terrain
{
    class TileMap;
}

namespace Actions
{
    // Calls `visit` for every object filed in the tiles around the centre whose footprint reaches
    // the circle of `radius` grid units.
    void ForEachObjectInRadius(Terrain::TileMap& map, Utility::Point centre, std::int32_t radius,
                               const std::function<void(Game::GameObject&)>& visit);
    // Alive (or a chest), hostile to `team`, no flagged NPC, stat 889 clear.
    bool IsHostileTarget(const Game::GameObject& object, std::uint8_t team);
    // IsHostileTarget and a clear walking line from the object to `centre`.
    bool IsAreaTarget(const Game::GameObject& object, std::uint8_t team, Utility::Point centre);
    // The suicide explosion's own target test. Only its name is given for it; ours is the area
    // target test, so the explosion reaches what a curse of its circle would.
    bool IsExplosionTarget(const Game::GameObject& object, std::uint8_t team, Utility::Point centre);

    class CurseAction : public SpellAction
    {
    public:
        CurseAction(ActorContext* owner, const SkillPtr& skill, std::uint16_t actionKey);

        bool SkillCanPerform() override;
        std::int32_t GetAreaRadius() override;
        float GetCastDuration() override;
        void OnContact(const Animation::AnimationEvent& event) override;
        int GetAnimationType() override { return 16; }
        // What the curse does to one object; the client classes add their effects here.
        virtual void ApplyToObject(Game::GameObject& /*object*/) {}
        // The server's results for the first 20 hostile objects (in cell order) within
        // (stat 216 x 15 + 1500) / 100 of the target point and in sight of it.
        void ApplyAreaResults();

        // 180 world units in grid units.
        std::int32_t radius;
    };

    // SarnethFireForm and SarnethIceForm: results for up to 20 hostile objects around the owner.
    class FormAction : public SpellAction
    {
    public:
        FormAction(ActorContext* owner, const SkillPtr& skill, std::uint16_t actionKey, int animationType)
            : SpellAction(owner, skill, actionKey), animationType_(animationType)
        {
        }
        void OnContact(const Animation::AnimationEvent& event) override;
        int GetAnimationType() override { return animationType_; }
        std::int32_t GetBaseRange() override { return 0; }

    private:
        int animationType_;
    };

    class SuicideExplosionAction : public SpellAction
    {
    public:
        using SpellAction::SpellAction;
        void OnContact(const Animation::AnimationEvent& event) override;
        int GetAnimationType() override { return 16; }
        // (stat 216 x 15 + 1500) / 100: the monster explodes where it stands.
        std::int32_t GetAreaRadius() override;
        std::int32_t GetBaseRange() override { return 5; }
    };

    class TotemConsumeCorpseAction : public SpellAction
    {
    public:
        using SpellAction::SpellAction;
        TotemConsumeCorpseAction(const TotemConsumeCorpseAction& other) = default;
        // A copy of the action, of the class being copied, with every field.
        virtual std::unique_ptr<TotemConsumeCorpseAction> Clone() const { return std::make_unique<TotemConsumeCorpseAction>(*this); }

        void Update(float seconds) override;
        bool SkillCanPerform() override;
        void OnContact(const Animation::AnimationEvent& event) override;
        int GetAnimationType() override { return 16; }

        float sinkTimer = 0.0f;
        bool done = false;
        std::int32_t startHeight = 0;
        float startDepth = 0.0f;
    };

    // A corpse the totem may consume: Life at 0 or below with its corpse flag set, not a player.
    bool IsUsableCorpse(const Game::GameObject& object);
}
