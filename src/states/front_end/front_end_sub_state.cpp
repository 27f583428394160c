/*
 * Removes the top state once done, leaving an empty stack untouched.
 */
#include "states/front_end/front_end_sub_state.h"

#include "state_stack/state_stack.h"

namespace States
{
    void PopWhenDone(StateStack& stack, bool done)
    {
        if (done && stack.GetStateCount() > 0)
            stack.PopStates(1);
    }
}
