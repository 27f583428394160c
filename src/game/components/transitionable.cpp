/*
 * Moves an object through its numbered states and runs the scripts that belong to each step. The
 * type parses the scripts into lists indexed by state, and the component keeps the current state
 * and whether it has ever stepped up. Transition and Untransition make a step locally and mark it
 * as changed; the Write methods send the state as one observer sees it, and ReadChanges replays
 * the steps on the receiving side. ReadState runs no script, so it must come before Initialise,
 * which chooses scripts from the fields it fills.
 */
#include "game/components/transitionable.h"

#include <charconv>

#include "data/level_tables.h"
#include "game/components/player.h"
#include "game/game_object.h"
#include "network/packet.h"
#include "resource/exception.h"
#include "utility/string_conversion.h"

namespace Game::Components
{
    namespace
    {
        // The state number after a per-state prefix; the prefix must be followed by a decimal number.
        std::uint32_t StateSuffix(const std::string& name, std::size_t prefixLength)
        {
            std::uint32_t k = 0;
            const char* first = name.data() + prefixLength;
            const char* last = name.data() + name.size();
            // The whole rest of the name must be digits: "2x" stops early, "-1" does not parse as
            // unsigned, and a number too big for 32 bits reports an error.
            const auto [end, error] = std::from_chars(first, last, k);
            if (first == last || error != std::errc() || end != last)
                throw ZUROParseError("Not a valid state number: " + name);
            return k;
        }
    }

    Component* TransitionableType::CreateComponent(Object& owner) const
    {
        return new Transitionable(owner, *this);
    }

    bool TransitionableType::SetInt(const std::string& name, std::int32_t value)
    {
        if (name != "num_states")
            return false;
        // States travel in the low seven bits of a byte, hence the limit of 127. At least two
        // states also guarantee that untransitionTo[0] exists, which Initialise relies on.
        if (value < 2 || value > 127)
            throw ZUROParseError("That number of states is unsupported");
        numStates = static_cast<std::uint8_t>(value);
        // With 4 states, stepping up can enter 2 to 4 and stepping down 1 to 3, so those lists
        // have 3 entries and createState has 4. The count must be set before scripts for states
        // above the default 2, or SetString refuses them.
        transitionTo.resize(numStates - 1u);
        untransitionTo.resize(numStates - 1u);
        createState.resize(numStates);
        return true;
    }

    bool TransitionableType::SetString(const std::string& name, const std::wstring& value)
    {
        GameObjectType& owner = static_cast<GameObjectType&>(GetOwnerType());
        if (name == "on_transition")
            ParseEventScript(value, owner, onTransition);
        else if (name == "on_untransition")
            ParseEventScript(value, owner, onUntransition);
        else if (name == "create_transitioned")
            ParseEventScript(value, owner, createTransitioned);
        else if (name == "create_untransitioned")
            ParseEventScript(value, owner, createUntransitioned);
        else if (name == "per_player_quest_state_flag")
        {
            // 485 means "no flag", here and as the field's default.
            perPlayerQuestFlag = static_cast<std::uint32_t>(Data::FindQuestFlag(value));
            if (perPlayerQuestFlag == 485)
                throw ::Resource::Exception() << "Not a valid quest flag: " << value;
        }
        else if (name.starts_with("on_transition_to_") && name.size() > 17)
        {
            // A bare prefix with no number never gets here: the size test lets it fall through to
            // the final return false.
            const std::uint32_t k = StateSuffix(name, 17);
            // State 1 is the lowest, so no step up can enter it.
            if (k < 2)
                throw ZUROParseError("Cannot transition to that state");
            if (k > numStates)
                throw ZUROParseError("Not enough states in Transitionable component");
            ParseEventScript(value, owner, transitionTo[k - 2]);
        }
        else if (name.starts_with("on_untransition_to_") && name.size() > 19)
        {
            const std::uint32_t k = StateSuffix(name, 19);
            if (k == 0)
                throw ZUROParseError("Cannot untransition to that state");
            // The last state cannot be entered by a step down, so the limit is one lower than for
            // stepping up.
            if (k > numStates - 1u)
                throw ZUROParseError("Not enough states in Transitionable component");
            ParseEventScript(value, owner, untransitionTo[k - 1]);
        }
        else if (name.starts_with("create_state_") && name.size() > 13)
        {
            const std::uint32_t k = StateSuffix(name, 13);
            if (k == 0)
                throw ZUROParseError("Cannot transition to that state");
            if (k > numStates)
                throw ZUROParseError("Not enough states in Transitionable component");
            ParseEventScript(value, owner, createState[k - 1]);
        }
        else
            return false;
        return true;
    }

    void Transitionable::RunStepUp()
    {
        GameObject& owner = GetGameObject();
        // The caller has already changed state_, so it names the state just entered: going from 1
        // to 2 runs onTransition, then transitionTo[0].
        RunEventScript(type_->onTransition, owner);
        if (state_ >= 2 && state_ - 2u < type_->transitionTo.size())
            RunEventScript(type_->transitionTo[state_ - 2u], owner);
    }

    void Transitionable::RunStepDown()
    {
        GameObject& owner = GetGameObject();
        RunEventScript(type_->onUntransition, owner);
        // Going from 2 to 1 arrives here with state_ at 1 and picks untransitionTo[0].
        if (state_ >= 1 && state_ - 1u < type_->untransitionTo.size())
            RunEventScript(type_->untransitionTo[state_ - 1u], owner);
    }

    void Transitionable::Initialise()
    {
        GameObject& owner = GetGameObject();
        if (transitioned_)
        {
            // An object that has moved before is brought to its present look by replaying its last
            // step up. State 3 runs onTransition and the script for 3, not the one for 2.
            RunEventScript(type_->onTransition, owner);
            // State 1 with transitioned_ set means it went up and came back, so the step into 2 is
            // replayed first and the step down after it.
            const std::uint8_t into = state_ == 1 ? 2 : state_;
            // A state of 0 wraps to a huge unsigned index and fails the bound, so no script is
            // picked.
            if (into - 2u < type_->transitionTo.size())
                RunEventScript(type_->transitionTo[into - 2u], owner);
            if (state_ == 1)
            {
                RunEventScript(type_->onUntransition, owner);
                RunEventScript(type_->untransitionTo[0], owner);
            }
        }
        else
            RunEventScript(state_ == type_->numStates ? type_->createTransitioned : type_->createUntransitioned, owner);
        // Runs on both paths, after the scripts above.
        if (state_ >= 1 && state_ - 1u < type_->createState.size())
            RunEventScript(type_->createState[state_ - 1u], owner);
    }

    std::uint8_t Transitionable::ObservedState(const GameObject& observer) const
    {
        // An observer whose player has the flag is shown the last state, whatever state_ holds;
        // the object itself does not change.
        if (type_->perPlayerQuestFlag != 485)
            if (const auto* player = observer.GetComponent<Player>("Player"); player != nullptr && player->HasQuestFlag(type_->perPlayerQuestFlag))
                return type_->numStates;
        return state_;
    }

    void Transitionable::WriteStateFor(Network::TcpStream& stream, const GameObject& observer)
    {
        // State 3 of an object that has stepped up is sent as 0x83, and as 0x03 if it never has.
        Network::WriteU8(stream, static_cast<std::uint8_t>((ObservedState(observer) & 0x7F) | (transitioned_ ? 0x80 : 0)));
    }

    void Transitionable::WriteChangesFor(Network::TcpStream& stream, const GameObject& observer)
    {
        Network::WriteU8(stream, static_cast<std::uint8_t>(ObservedState(observer) & 0x7F));
    }

    void Transitionable::ReadState(Network::TcpStream& stream)
    {
        std::uint8_t b = 0;
        Network::ReadU8(stream, b);
        // A short read leaves both fields as they were.
        if (stream.IsUnderflow())
            return;
        state_ = b & 0x7F;
        transitioned_ = (b >> 7) != 0;
    }

    void Transitionable::ReadChanges(Network::TcpStream& stream)
    {
        std::uint8_t target = 0;
        Network::ReadU8(stream, target);
        if (stream.IsUnderflow())
            return;
        // Intermediate states are not skipped: from 1 to a target of 3, the scripts for 2 and then
        // for 3 run, each after onTransition.
        while (state_ < target)
        {
            ++state_;
            RunStepUp();
        }
        while (state_ > target)
        {
            --state_;
            RunStepDown();
        }
    }

    void Transitionable::Transition()
    {
        if (state_ >= type_->numStates)
            return;
        // The state moves before the scripts run because RunStepUp picks its script by the state
        // entered.
        ++state_;
        transitioned_ = true;
        changed = true;
        RunStepUp();
    }

    void Transitionable::Untransition()
    {
        if (state_ <= 1)
            return;
        // transitioned_ stays set, which is how Initialise tells a return to state 1 from an
        // object that never moved.
        --state_;
        changed = true;
        RunStepDown();
    }
}
