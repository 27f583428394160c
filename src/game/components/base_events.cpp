/*
 * Turns the settings of a type into a per-player serialisation test on each of its objects. The
 * type's setters read the flags and parse the event scripts, and also note the order in which the
 * two quest flags were given. Initialise then picks one of four test functions from that, and the
 * chosen function looks the type up again through the object whenever it is called.
 */
#include "game/components/base_events.h"

#include "game/components/player.h"
#include "game/game_object.h"
#include "data/level_tables.h"
#include "resource/exception.h"

namespace Game::Components
{
    Component* BaseEventsType::CreateComponent(Object& owner) const
    {
        return new BaseEvents(owner, *this);
    }

    bool BaseEventsType::SetBool(const std::string& name, bool value)
    {
        if (name == "no_serialise")
            noSerialise = value;
        else if (name == "client_only")
        {
            // Only switching this on can conflict; setting false is accepted whatever the other
            // setting is.
            if (value && serverOnly)
                throw Resource::Exception() << L"Can't set client_only because object was already server_only";
            clientOnly = value;
        }
        else if (name == "server_only")
        {
            if (value && clientOnly)
                throw Resource::Exception() << L"Can't set server_only because object was already client_only";
            serverOnly = value;
        }
        else
            return false;
        return true;
    }

    bool BaseEventsType::SetString(const std::string& name, const std::wstring& value)
    {
        auto flag = [&value]() {
            // Throws before the caller assigns, so a bad name leaves the flag already held in
            // place.
            const std::uint32_t number = static_cast<std::uint32_t>(Data::FindQuestFlag(value));
            if (number == NoQuestFlag)
                throw Resource::Exception() << value << L" is not a valid quest flag";
            return number;
        };
        if (name == "serialisation_start_flag")
        {
            startFlag = flag();
            // A stop flag already present means it was named first. Start then stop leaves
            // stopBeforeStart false; stop then start sets it true.
            if (stopFlag != NoQuestFlag)
                stopBeforeStart = true;
        }
        else if (name == "serialisation_stop_flag")
        {
            stopFlag = flag();
            // Also set when a stop flag stands alone, which does no harm because Initialise reads
            // the order only when both flags exist.
            if (startFlag == NoQuestFlag)
                stopBeforeStart = true;
        }
        else if (name == "on_construction_complete")
            ParseEventScript(value, static_cast<GameObjectType&>(GetOwnerType()), onConstructionComplete);
        else if (name == "on_child_created")
            ParseEventScript(value, static_cast<GameObjectType&>(GetOwnerType()), onChildCreated);
        else
            return false;
        return true;
    }

    namespace
    {
        const BaseEventsType& TypeOf(const GameObject& object)
        {
            // The component is not checked for null: the tests below are installed by BaseEvents
            // itself, so their object has one.
            return static_cast<const BaseEvents*>(object.FindComponent("BaseEvents"))->GetType();
        }

        bool StartOnly(const GameObject& object, const Player& player)
        {
            return player.HasQuestFlag(TypeOf(object).startFlag);
        }

        bool StopFirst(const GameObject& object, const Player& player)
        {
            const BaseEventsType& type = TypeOf(object);
            // Serialised until the player holds the stop flag, then again once the start flag is
            // held.
            return !player.HasQuestFlag(type.stopFlag) || player.HasQuestFlag(type.startFlag);
        }

        bool StartFirst(const GameObject& object, const Player& player)
        {
            const BaseEventsType& type = TypeOf(object);
            // Serialised only in the window between the two flags: holding start alone passes,
            // holding both fails.
            return player.HasQuestFlag(type.startFlag) && !player.HasQuestFlag(type.stopFlag);
        }

        bool StopOnly(const GameObject& object, const Player& player)
        {
            return !player.HasQuestFlag(TypeOf(object).stopFlag);
        }
    }

    void BaseEvents::Initialise()
    {
        GameObject& owner = GetGameObject();
        const bool start = type_->startFlag != NoQuestFlag;
        const bool stop = type_->stopFlag != NoQuestFlag;
        if (start && !stop)
            owner.serialisationTest = &StartOnly;
        else if (start && stop)
            owner.serialisationTest = type_->stopBeforeStart ? &StopFirst : &StartFirst;
        else if (stop)
            owner.serialisationTest = &StopOnly;
        // Runs last, so the script finds the serialisation test already in place.
        RunEventScript(type_->onConstructionComplete, owner);
    }
}
