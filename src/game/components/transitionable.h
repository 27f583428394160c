#pragma once
// The "Transitionable" component: a numbered sequence of states (1 to N) that objects such as doors
// and levers step through one at a time, each step running the type's event scripts.

#include <cstdint>
#include <vector>

#include "object_model/component.h"
#include "game/script/zuro.h"

namespace Game::Components
{
    class Player;

    class TransitionableType : public ComponentType
    {
    public:
        using ComponentType::ComponentType;
        Component* CreateComponent(Object& owner) const override;
        // "num_states" (2 to 127); every other int is refused.
        bool SetInt(const std::string& name, std::int32_t value) override;
        // The scripts, the per-state scripts ("on_transition_to_<k>", "on_untransition_to_<k>",
        // "create_state_<k>") and "per_player_quest_state_flag".
        bool SetString(const std::string& name, const std::wstring& value) override;

        ZUROScript onTransition;
        ZUROScript onUntransition;
        ZUROScript createTransitioned;
        ZUROScript createUntransitioned;
        // Index k - 2, k - 1 and k - 1.
        std::vector<ZUROScript> transitionTo = std::vector<ZUROScript>(1);
        std::vector<ZUROScript> untransitionTo = std::vector<ZUROScript>(1);
        std::vector<ZUROScript> createState = std::vector<ZUROScript>(2);
        std::uint32_t perPlayerQuestFlag = 485;
        std::uint8_t numStates = 2;
    };

    class Transitionable : public NetworkedComponent
    {
    public:
        Transitionable(Object& owner, const TransitionableType& type) : NetworkedComponent(owner), type_(&type) {}

        void Initialise() override;
        void WriteStateFor(Network::TcpStream& stream, const GameObject& observer) override;
        void ReadState(Network::TcpStream& stream) override;
        void WriteChangesFor(Network::TcpStream& stream, const GameObject& observer) override;
        void ReadChanges(Network::TcpStream& stream) override;
        void ClearChangeFlags() override { changed = false; }

        // One step up (nothing in the last state) or down (nothing in state 1), with the step's scripts.
        void Transition();
        void Untransition();

        std::uint8_t GetState() const { return state_; }
        bool IsTransitioned() const { return transitioned_; }
        const TransitionableType& GetType() const { return *type_; }

    private:
        void RunStepUp();
        void RunStepDown();
        std::uint8_t ObservedState(const GameObject& observer) const;

        std::uint8_t state_ = 1;
        bool transitioned_ = false;
        const TransitionableType* type_;
    };
}
