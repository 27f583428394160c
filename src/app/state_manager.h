#pragma once
// The stack of application states and the registry of all states by name. It is the one device
// listener of the client: it decides from each state's flags which states are updated, drawn and
// offered window messages.

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/device_listener.h"
#include "app/state.h"
#include "state_stack/state_stack.h"

namespace States
{
    class StateManager : public Client::DeviceListener, public StateStack
    {
    public:
        // The frame walks take at most this many states from the top; deeper states are not
        // updated, drawn or offered messages.
        static constexpr std::size_t MaxWalkedStates = 33;

        static std::shared_ptr<StateManager> GetInstance();

        StateManager() = default;
        StateManager(const StateManager&) = delete;
        StateManager& operator=(const StateManager&) = delete;

        void PushState(std::shared_ptr<State> state) override;
        // Pops the n top states (at most as many as there are).
        void PopStates(std::size_t n) override;
        // Replaces the top state; nothing happens when state already is the top.
        void ChangeState(std::shared_ptr<State> state);
        // i counted from the bottom; empty when i is not below the count.
        std::shared_ptr<State> GetState(std::size_t i) const;
        std::shared_ptr<State> GetTopState() const override;
        std::size_t GetStateCount() const override { return m_stack.size(); }

        // Shutdown: Exit on every stacked state from the top down (no Uncovered), then the stack and
        // the registry are emptied.
        void ExitAllAndClear();

        // A second state of the same name replaces the first in the registry.
        void RegisterState(std::shared_ptr<State> state);
        // Empty for a name never registered.
        std::shared_ptr<State> FindState(const std::wstring& name) const override;

        void FrameMove(std::uint64_t frameTime, std::uint32_t elapsed) override;
        void FrameRender(Platform::GraphicsDevice& device, double time, double elapsed) override;
        Platform::HResult OnDeviceCreated(Platform::GraphicsDevice& device, const Platform::SurfaceDescription& surface) override;
        Platform::HResult OnDeviceReset(Platform::GraphicsDevice& device, const Platform::SurfaceDescription& surface) override;
        void OnDeviceLost() override;
        void OnDeviceDestroyed() override;
        bool HandleWindowMessage(Platform::WindowHandle window, std::uint32_t message, Platform::WParam wParam, Platform::LParam lParam) override;

    private:
        using Walk = std::array<std::shared_ptr<State>, MaxWalkedStates>;
        // Copies states from the top down, stopping after the first whose flag (a member pointer)
        // is set. The copies keep popped states alive until the walk ends.
        std::size_t Collect(Walk& walk, bool (State::*stopsBelow)() const) const;
        // Calls every state once; a failure stops the walk and calls undo on the states before it.
        template <typename Call, typename Undo>
        Platform::HResult ForEveryState(Call call, Undo undo);

        std::vector<std::shared_ptr<State>> m_stack; // bottom first
        std::unordered_map<std::wstring, std::shared_ptr<State>> m_registry;
    };
}
