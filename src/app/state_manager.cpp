/*
 * Keeps the application states in a vector whose back is the top, and turns pushes, pops and
 * replacements into Enter, Exit, Covered and Uncovered calls. Per-frame work first copies the
 * states from the top down as far as a flag allows; updates and messages then run top first,
 * drawing bottom first. Device events go through ForEveryState, which also reaches states that are
 * registered but not stacked. Stack and registry are separate: pushing a state does not register
 * it, and popping it does not unregister it.
 */
#include "app/state_manager.h"

#include <algorithm>

namespace States
{
    std::shared_ptr<StateManager> StateManager::GetInstance()
    {
        static std::shared_ptr<StateManager> instance = std::make_shared<StateManager>();
        return instance;
    }

    void StateManager::PushState(std::shared_ptr<State> state)
    {
        if (!m_stack.empty())
        {
            // The local copy keeps the state alive should Covered change the stack.
            const std::shared_ptr<State> top = m_stack.back();
            top->Covered();
        }
        // Stacked before Enter runs, so that Enter already finds this state on top.
        m_stack.push_back(state);
        state->Enter();
    }

    void StateManager::ExitAllAndClear()
    {
        // A copy, so that an Exit that changes the stack cannot make the walk skip or repeat a state.
        const std::vector<std::shared_ptr<State>> stacked = m_stack;
        for (auto state = stacked.rbegin(); state != stacked.rend(); ++state)
            (*state)->Exit();
        m_stack.clear();
        m_registry.clear();
    }

    void StateManager::PopStates(std::size_t n)
    {
        // The stack is tested on each pass, because Exit and Uncovered may change it; n = 5 with
        // two states pops two.
        for (std::size_t i = 0; i < n && !m_stack.empty(); ++i)
        {
            const std::shared_ptr<State> top = m_stack.back();
            top->Exit();
            // Exit may itself have changed the stack; remove this state wherever it now stands.
            const auto at = std::find(m_stack.rbegin(), m_stack.rend(), top);
            // A reverse iterator's base() is one element further on, hence next: in A, B, C with B
            // found, next(at) is A and its base() is B, the one to erase.
            if (at != m_stack.rend())
                m_stack.erase(std::next(at).base());
            if (!m_stack.empty())
            {
                // Told after each single pop, not once at the end: popping two of A, B, C runs C
                // Exit, B Uncovered, B Exit, A Uncovered.
                const std::shared_ptr<State> below = m_stack.back();
                below->Uncovered();
            }
        }
    }

    void StateManager::ChangeState(std::shared_ptr<State> state)
    {
        if (!m_stack.empty())
        {
            const std::shared_ptr<State> top = m_stack.back();
            if (top == state)
                return;
            // The state below gets neither Uncovered nor Covered, since the new state takes this
            // one's place at once.
            top->Exit();
            const auto at = std::find(m_stack.rbegin(), m_stack.rend(), top);
            if (at != m_stack.rend())
                m_stack.erase(std::next(at).base());
        }
        m_stack.push_back(state);
        state->Enter();
    }

    std::shared_ptr<State> StateManager::GetState(std::size_t i) const
    {
        return i < m_stack.size() ? m_stack[i] : nullptr;
    }

    std::shared_ptr<State> StateManager::GetTopState() const
    {
        return m_stack.empty() ? nullptr : m_stack.back();
    }

    void StateManager::RegisterState(std::shared_ptr<State> state)
    {
        // The move is only a cast here; the pointer is emptied inside the assignment, after
        // GetName has supplied the key.
        m_registry[state->GetName()] = std::move(state);
    }

    std::shared_ptr<State> StateManager::FindState(const std::wstring& name) const
    {
        const auto found = m_registry.find(name);
        return found == m_registry.end() ? nullptr : found->second;
    }

    std::size_t StateManager::Collect(Walk& walk, bool (State::*stopsBelow)() const) const
    {
        std::size_t count = 0;
        for (auto it = m_stack.rbegin(); it != m_stack.rend() && count < MaxWalkedStates; ++it)
        {
            // Stored before its flag is tested, so the state that stops the walk is part of it:
            // with A, B, C and B flagged, the walk is C, B and the count 2.
            walk[count++] = *it;
            if (((**it).*stopsBelow)())
                break;
        }
        return count;
    }

    void StateManager::FrameMove(std::uint64_t frameTime, std::uint32_t elapsed)
    {
        Walk walk;
        const std::size_t count = Collect(walk, &State::StopsUpdateBelow);
        for (std::size_t i = 0; i < count; ++i)
            walk[i]->FrameMove(frameTime, elapsed);
    }

    void StateManager::FrameRender(Platform::GraphicsDevice& device, double time, double elapsed)
    {
        Walk walk;
        const std::size_t count = Collect(walk, &State::StopsRenderBelow);
        // Backwards through the walk, so that upper states draw over lower ones. The index is
        // unsigned, so it is tested before it is decremented: a count of 3 visits 2, 1, 0.
        for (std::size_t i = count; i-- > 0;)
            walk[i]->FrameRender(device, time, elapsed);
    }

    bool StateManager::HandleWindowMessage(Platform::WindowHandle window, std::uint32_t message, Platform::WParam wParam, Platform::LParam lParam)
    {
        // Walked over copies, so that a state may push or pop states while it handles the message.
        Walk walk;
        const std::size_t count = Collect(walk, &State::IsModal);
        for (std::size_t i = 0; i < count; ++i)
        {
            if (walk[i]->HandleWindowMessage(window, message, wParam, lParam))
                return true;
            // Asked again after the handler, which may have changed the answer since the walk was
            // collected.
            if (walk[i]->IsModal())
                return false;
        }
        return false;
    }

    template <typename Call, typename Undo>
    Platform::HResult StateManager::ForEveryState(Call call, Undo undo)
    {
        // Stacked states from the top down, then registered states that are not stacked, so that
        // every state keeps its device resources in step with the device, each exactly once.
        std::vector<std::shared_ptr<State>> states(m_stack.rbegin(), m_stack.rend());
        // Fixed before registered states are appended, so the search below covers only the stacked
        // ones.
        const std::size_t stacked = states.size();
        for (const auto& entry : m_registry)
            if (std::find(states.begin(), states.begin() + std::ptrdiff_t(stacked), entry.second) == states.begin() + std::ptrdiff_t(stacked))
                states.push_back(entry.second);
        // A negative result means failure. If the state at index 2 fails, undo runs on 0 and 1 but
        // not on 2 itself.
        for (std::size_t i = 0; i < states.size(); ++i)
            if (const Platform::HResult result = call(*states[i]); result < 0)
            {
                // The device is dropped or not reset after a failure: the states before this one
                // give back what they took.
                for (std::size_t done = 0; done < i; ++done)
                    undo(*states[done]);
                return result;
            }
        return Platform::kOk;
    }

    Platform::HResult StateManager::OnDeviceCreated(Platform::GraphicsDevice& device, const Platform::SurfaceDescription& surface)
    {
        return ForEveryState([&](State& state) { return state.OnDeviceCreated(device, surface); },
                             [](State& state) { state.OnDeviceDestroyed(); });
    }

    Platform::HResult StateManager::OnDeviceReset(Platform::GraphicsDevice& device, const Platform::SurfaceDescription& surface)
    {
        return ForEveryState([&](State& state) { return state.OnDeviceReset(device, surface); },
                             [](State& state) { state.OnDeviceLost(); });
    }

    void StateManager::OnDeviceLost()
    {
        ForEveryState(
            [](State& state) {
                // Loss has no failure to report: the constant kOk makes the walk reach the end,
                // and the empty undo is never called.
                state.OnDeviceLost();
                return Platform::kOk;
            },
            [](State&) {});
    }

    void StateManager::OnDeviceDestroyed()
    {
        ForEveryState(
            [](State& state) {
                state.OnDeviceDestroyed();
                return Platform::kOk;
            },
            [](State&) {});
    }
}
