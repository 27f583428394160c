#pragma once
// What the Render component adds to its object for buffs and hits: the effect pack of each shown
// buff, orbs circling the object (one per charge of a buff whose definition names an orb object),
// and arrows stuck where they hit, which leave one after another three seconds after they struck.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "animation/animated_object_type.h"
#include "game/components/life.h"

namespace Animation
{
    class AnimatedObject;
}

namespace Game::Components
{
    class Render;

    class RenderBuffVisuals : public LifeListener
    {
    public:
        struct Orb
        {
            float phase = 0.0f;
            float baseHeight = 0.0f;
            // In [1, 2).
            float bobRate = 1.0f;
            // Seconds left once the buff is gone.
            float fadeTime = 0.0f;
            // The attachment reads it every frame: an orb never moves in memory.
            std::array<float, 16> transform{};
            std::shared_ptr<Animation::AnimatedObject> object;
            bool narrowOrbit = false;
        };

        struct Entry
        {
            // Null once the buff is gone and the orbs fade.
            const BuffEntry* buff = nullptr;
            std::vector<std::unique_ptr<Orb>> orbs;
            // Its orb object could not be loaded: no orbs are made for it.
            bool orbless = false;
        };

        struct StuckArrow
        {
            std::shared_ptr<Animation::AnimatedObject> object;
            float remaining = 0.0f;
        };

        static constexpr std::size_t kMaxArrows = 10;
        static constexpr float kArrowSeconds = 3.0f;

        explicit RenderBuffVisuals(Render& render) : render_(&render) {}
        // Takes the orbs off while the Render's animated object is still there.
        ~RenderBuffVisuals() override;
        RenderBuffVisuals(const RenderBuffVisuals&) = delete;
        RenderBuffVisuals& operator=(const RenderBuffVisuals&) = delete;

        // Hears the owner's buffs from now on (nothing for null).
        void ListenTo(Life* life);

        void OnBuffAdded(Life&, BuffEntry& entry) override { AddBuff(entry); }
        void OnBuffRemoved(Life&, BuffEntry& entry) override;
        void OnBuffChanged(Life&, BuffEntry& entry) override;
        void AddBuff(const BuffEntry& entry);
        // Every buff the owner has, in list order (a new animated object).
        void AddAllBuffs();

        // Makes the orbs each buff's charges call for, ends the extra ones and moves them all.
        void UpdateOrbs(float seconds);
        // Counts down the first stuck arrow's time; it leaves at 0.
        void UpdateArrows(float seconds);

        // Sticks the arrow into the nearest bone where it is now. Nothing for a stretched object,
        // a type that takes no arrows, or an object without skeleton.
        void AttachArrow(std::shared_ptr<Animation::AnimatedObject> arrow);
        void RemoveArrow(const Animation::AnimatedObject* arrow);
        // Every stuck arrow whose animated object is of the type: a skill takes back its own
        // arrows and leaves the others' in place.
        void RemoveArrowsOfType(const Animation::AnimatedObjectTypeHandle& type);
        void RemoveAllArrows();

        // Empties the entries and the arrows. The orbs are detached: their attachments read the
        // orbs' own matrices, which go with the entries.
        void Clear();

        const std::vector<Entry>& Entries() const { return entries_; }
        const std::vector<StuckArrow>& Arrows() const { return arrows_; }

    private:
        void CreateOrb(Entry& entry);
        void EndOrb(Orb& orb);
        void DetachArrow(const StuckArrow& arrow);
        template <typename Match>
        void RemoveArrowsWhere(Match match);

        Render* render_;
        Life* life_ = nullptr;
        std::vector<Entry> entries_;
        std::vector<StuckArrow> arrows_;
    };
}
