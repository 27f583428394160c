#pragma once
// Where Render tells of its object's sound events, so that the doodads around it (grass, leaves)
// can stir. The terrain scene's doodad streamer implements it and installs itself for its area.

#include "utility/geometry.h"

namespace Game
{
    class DoodadDisturbances
    {
    public:
        virtual void Disturb(Utility::FloatPoint world) = 0;

    protected:
        ~DoodadDisturbances() = default;
    };

    // Null while no area streams doodads.
    void SetDoodadDisturbances(DoodadDisturbances* disturbances);
    DoodadDisturbances* GetDoodadDisturbances();
}
