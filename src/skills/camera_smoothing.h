#pragma once
// The client world's smooth-camera flag as the skill classes reach it: while it is set the camera
// glides after the player rather than snapping to it. The client world lies above the skill
// classes, so the application installs the setter at start-up, as it registers the classes.

#include <functional>

namespace Game
{
    class World;
}

namespace Skills
{
    // Sets or clears the flag of the world when it is a client world; answers whether it was one.
    using CameraSmoothingSetter = std::function<bool(Game::World& world, bool smooth)>;
    void InstallCameraSmoothing(CameraSmoothingSetter setter);
    // False (nothing set) before a setter is installed.
    bool SetCameraSmoothing(Game::World& world, bool smooth);
}
