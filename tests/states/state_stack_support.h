#pragma once
// The application's state stack as the in-game suites need it: states registered by name, pushed
// and popped with their Enter and Exit, and updated from the top down; and an area loading state
// that records the areas it is asked to show.

#include "recording_state_stack.h"
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "state_stack/state_stack.h"

namespace StatesTest
{
    // The stack the states live on, with the registry of names.
    using TestStack = Fixtures::RecordingStateStack;

    class AreaLoading : public States::State, public States::AreaView
    {
    public:
        AreaLoading() : State(L"AreaLoadingState", false, true, false) {}
        void ShowArea(const Data::RowReference& area) override { shown.push_back(area); }
        std::vector<Data::RowReference> shown;
    };

}
