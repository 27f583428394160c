/*
 * Hands no property changes down to children and stores unowned session, world and camera pointers
 * as given.
 */
#include "ui/ingame/world_labels.h"

namespace UI::Controls::InGame
{
    WorldLabels::WorldLabels() { SetPropagateProperties(false); }

    void WorldLabels::SetSession(Sessions::InstanceSession* session, Client::ClientWorld* world, Renderer::Camera* camera)
    {
        session_ = session;
        world_ = world;
        camera_ = camera;
    }
}
