#pragma once
// The application's state stack as the in-game suites need it: states registered by name, pushed
// and popped with their Enter and Exit, and updated from the top down; and an area loading state
// that records the areas it is asked to show.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "state_stack/state_stack.h"

namespace StatesTest
{
    // The stack the states live on, with the registry of names.
    class TestStack : public States::StateStack
    {
    public:
        void PushState(std::shared_ptr<States::State> state) override
        {
            if (!stack.empty())
                stack.back()->Covered();
            stack.push_back(state);
            state->Enter();
        }
        void PopStates(std::size_t n) override
        {
            for (; n > 0 && !stack.empty(); --n)
            {
                const std::shared_ptr<States::State> top = stack.back();
                stack.pop_back();
                top->Exit();
                if (!stack.empty())
                    stack.back()->Uncovered();
            }
        }
        std::shared_ptr<States::State> GetTopState() const override { return stack.empty() ? nullptr : stack.back(); }
        std::size_t GetStateCount() const override { return stack.size(); }
        std::shared_ptr<States::State> FindState(const std::wstring& name) const override
        {
            const auto found = registry.find(name);
            return found == registry.end() ? nullptr : found->second;
        }
        void Register(std::shared_ptr<States::State> state) { registry[state->GetName()] = std::move(state); }
        // As the application's stack: from the top down to the first state that stops updates below.
        void FrameMove(std::uint64_t now, std::uint32_t elapsed)
        {
            const std::vector<std::shared_ptr<States::State>> walk(stack.rbegin(), stack.rend());
            for (const auto& state : walk)
            {
                state->FrameMove(now, elapsed);
                if (state->StopsUpdateBelow())
                    break;
            }
        }
        std::vector<std::wstring> Names() const
        {
            std::vector<std::wstring> names;
            for (const auto& state : stack)
                names.push_back(state->GetName());
            return names;
        }

        std::vector<std::shared_ptr<States::State>> stack;
        std::map<std::wstring, std::shared_ptr<States::State>> registry;
    };

    class AreaLoading : public States::State, public States::AreaView
    {
    public:
        AreaLoading() : State(L"AreaLoadingState", false, true, false) {}
        void ShowArea(const Data::RowReference& area) override { shown.push_back(area); }
        std::vector<Data::RowReference> shown;
    };

}
