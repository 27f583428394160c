/*
 * Holds one setter for the whole program and passes smooth-camera requests on to it.
 */
#include "skills/camera_smoothing.h"

#include <utility>

namespace Skills
{
    namespace
    {
        // Built on first use, so an earlier static initialiser may install safely.
        CameraSmoothingSetter& Setter()
        {
            static CameraSmoothingSetter setter;
            return setter;
        }
    }

    void InstallCameraSmoothing(CameraSmoothingSetter setter) { Setter() = std::move(setter); }

    bool SetCameraSmoothing(Game::World& world, bool smooth) { return Setter() && Setter()(world, smooth); }
}
