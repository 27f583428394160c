#include "app/object_kinds.h"

#include "actions/register_actions.h"

namespace Client
{
    void RegisterObjectKinds() { Actions::RegisterActions(); }
}
