#pragma once
// The application state lives below the application, with the stack's interface, so that the game
// states can be built without it.
#include "state_stack/state.h"
