#pragma once
// How the Actor has its owner walk into range, apart from the pathfinding component itself so that
// tests can stand in for the walk.

#include <cstdint>

#include "utility/geometry.h"

namespace Game
{
    // How the Actor has its owner walk into range. The "Pathfinding" component implements it and
    // calls the Actor's OnPathStarted, OnPathFailed and OnPathArrived.
    class ActorPathing
    {
    public:
        // False when no path could be started.
        virtual bool StartPathTo(Utility::Point target, std::int32_t lineValue, std::int32_t targetSize, std::int32_t minimumDistance,
                                 std::int32_t maximumDistance) = 0;
        virtual void Stop() = 0;
        // Movement speed in world units per second.
        virtual float GetSpeed() const = 0;

    protected:
        ~ActorPathing() = default;
    };
}
