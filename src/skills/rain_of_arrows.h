#pragma once
// The rain of arrows as the client shows it: at the swing's "contact" a registered copy takes over,
// waits its speed-scaled delay, drops a circle of arrows around the target point with the rain's
// sound on the first, and lands the hits.

#include <memory>

#include "actions/rain_of_arrows_action.h"

namespace Skills
{
    class RainOfArrows final : public Actions::RainOfArrowsAction
    {
    public:
        // More arrows than this are not drawn (a WARN line says so): the area stat is the server's.
        static constexpr std::uint32_t kMostArrows = 1024;

        using RainOfArrowsAction::RainOfArrowsAction;

        std::unique_ptr<RainOfArrowsAction> Clone() const override { return std::make_unique<RainOfArrows>(*this); }
        // Registers the copy (sub id + 1; this action's own is raised too) and arms it.
        void OnVolleyContact(const Animation::AnimationEvent& event) override;
        // Counts the copy's delay down; at 0 the shower, then the hit pass.
        void Update(float seconds) override;

        // r = (stat 216 x 9 + 900) x 2 / 100 and the arrows n = r x r x 26 / 324.
        std::int32_t GetShowerRadius() const;
        std::uint32_t GetArrowCount() const;

    private:
        void DropArrows();
    };
}
