#pragma once
// "FrostWall": a wall of ice segments across the line from the caster to the aimed point, grown from
// its centre in both directions one segment at a time. Each segment is a background copy that owns
// its segment object: it rises ("ice_emerge"), stands ("ice_wall") for the skill's duration, sinks
// ("ice_gounder") and is gone; one use's results are released a segment delay after each rise.

#include <cstdint>

#include "actions/skill_searches.h"
#include "animation/components/animation_controller.h"
#include "object_model/object_type.h"

namespace Actions
{
    class FrostWallAction : public BackgroundSkillAction, public Animation::AnimationListener
    {
    public:
        // Segments per half beyond this are not placed (a WARN line says so): stat 518 is the server's.
        static constexpr std::uint32_t kMostSegments = 64;
        static constexpr std::uint32_t kSegmentRow = 7;

        using BackgroundSkillAction::BackgroundSkillAction;
        // A copy owns no segment of the action it was made from.
        FrostWallAction(const FrostWallAction& other);
        ~FrostWallAction() override;

        std::unique_ptr<BackgroundSkillAction> Clone() const override { return std::make_unique<FrostWallAction>(*this); }
        bool SkillCanPerform() override;
        void OnContact(const Animation::AnimationEvent& event) override;
        int GetAnimationType() override { return 22; }
        void Update(float seconds) override;
        // One segment at `position` (a copy's start).
        virtual void ActivateSegment(Utility::Point position, float lifetime, Utility::Point push, Utility::Point step, float delay, std::uint32_t count);
        // Pushes one object out of a rising segment's way (never allies, peaceful NPCs, immobile
        // monsters or objects without an Actor).
        virtual void PushObject(Game::GameObject& object, Utility::Point push);
        void OnAnimationFinished(Animation::Components::AnimationController& controller, int animation) override;

        // The segment object, resolved through its handle every frame (the world may take it first);
        // null when there is none.
        Game::GameObject* GetSegment() const;
        Animation::Components::AnimationController* GetSegmentController() const;

        std::uint32_t segmentId = 0;
        Game::ObjectHandle segmentHandle;
        float remainingLifetime = 0.0f;
        Utility::Point push{0, 0};
        Utility::Point step{0, 0};
        float delayLeft = 0.0f;
        std::uint32_t count = 0;
        float lifetime = 0.0f;
        float delay = 0.0f;
        bool listening = false;

    protected:
        // The copy that carries the next segment; a subclass returns its own class.
        virtual std::unique_ptr<FrostWallAction> MakeSegmentCopy() const { return std::make_unique<FrostWallAction>(*this); }

    private:
        // A registered copy with the sub id, starting its segment.
        void StartSegmentCopy(std::uint8_t copySubId, Utility::Point position, Utility::Point copyStep, std::uint32_t copyCount);
        // Plays the named animation on the segment; false when it cannot.
        bool PlaySegmentAnimation(const char* name);
        void EndSegment();

        // The segment's object type, looked up by the first segment and handed down its copies.
        Game::GameObjectTypeHandle segmentType_;
    };
}
