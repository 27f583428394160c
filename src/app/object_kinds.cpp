#include "app/object_kinds.h"

#include "actions/register_actions.h"
#include "app/client_rendering.h"

namespace Client
{
    void RegisterObjectKinds()
    {
        // The client kind's registry is filled through the installer when its scope is made.
        InstallClientRendering();
        Actions::RegisterActions();
    }
}
