#include "app/object_kinds.h"

#include "actions/register_actions.h"
#include "app/client_rendering.h"
#include "skills/register_skills.h"

namespace Client
{
    void RegisterObjectKinds()
    {
        // The client kind's registry is filled through the installer when its scope is made.
        InstallClientRendering();
        Actions::RegisterActions();
        // The client skill classes replace the action classes of the ids both register.
        Skills::RegisterSkills();
    }
}
