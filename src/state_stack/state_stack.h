#pragma once
// What a state may ask of the stack it lives on, and the few services of the application that
// states reach without depending on it: the application registers them at start-up.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "state_stack/state.h"

namespace Data
{
    class RowReference;
}

namespace States
{
    class StateStack
    {
    public:
        virtual ~StateStack() = default;
        virtual void PushState(std::shared_ptr<State> state) = 0;
        // Pops the n top states (at most as many as there are).
        virtual void PopStates(std::size_t n) = 0;
        virtual std::shared_ptr<State> GetTopState() const = 0;
        virtual std::size_t GetStateCount() const = 0;
        // Empty for a name never registered.
        virtual std::shared_ptr<State> FindState(const std::wstring& name) const = 0;
    };

    // A state that shows an area while it is built ("AreaLoadingState").
    class AreaView
    {
    public:
        virtual ~AreaView() = default;
        virtual void ShowArea(const Data::RowReference& area) = 0;
    };

    // Statuses for the testing master: the application sends them while its connection exists;
    // nothing is sent while none is registered.
    using StatusSender = std::function<void(const std::wstring& name, const std::wstring& value)>;
    void SetStatusSender(StatusSender sender);
    void SendStatus(const std::wstring& name, const std::wstring& value);
}
