#pragma once
// Step 18 of the program main: the object kinds the client knows, registered before the states
// that create objects exist.

namespace Client
{
    // The action names of the action framework (every registration once; a later call registers
    // only what an earlier one could not). The registry scopes of items, game objects and animated
    // objects load their registers' tables when made and are made by the states that use them.
    void RegisterObjectKinds();
}
