#include "app/object_kinds.h"

#include "actions/register_actions.h"
#include "app/client_rendering.h"
#include "skills/camera_smoothing.h"
#include "skills/register_skills.h"
#include "client_world/client_world.h"

namespace Client
{
    void RegisterObjectKinds()
    {
        // The client kind's registry is filled through the installer when its scope is made.
        InstallClientRendering();
        Actions::RegisterActions();
        // The client skill classes replace the action classes of the ids both register.
        Skills::RegisterSkills();
        // The skill classes set the smooth-camera flag of the client world they run in.
        Skills::InstallCameraSmoothing([](Game::World& world, bool smooth) {
            auto* client = dynamic_cast<ClientWorld*>(&world);
            if (client != nullptr)
                client->cameraSmoothing = smooth;
            return client != nullptr;
        });
    }
}
