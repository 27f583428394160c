#pragma once
// BaseEvents: object-wide settings of a type that belong to no other component (where the type
// exists, whether it is serialised, the quest flags between which it is serialised for a player)
// and the construction event.

#include <cstdint>

#include "data/level_tables.h"
#include "object_model/component.h"
#include "game/script/zuro.h"

namespace Game::Components
{
    // The flag number that stands for "no flag", as the quest flag lookup gives it.
    inline constexpr std::uint32_t NoQuestFlag = static_cast<std::uint32_t>(Data::kNoQuestFlag);

    class BaseEventsType : public ComponentType
    {
    public:
        using ComponentType::ComponentType;
        Component* CreateComponent(Object& owner) const override;
        bool SetBool(const std::string& name, bool value) override;
        bool SetString(const std::string& name, const std::wstring& value) override;

        ZUROScript onConstructionComplete;
        ZUROScript onChildCreated;
        bool noSerialise = false;
        bool stopBeforeStart = false;
        bool clientOnly = false;
        bool serverOnly = false;
        std::uint32_t startFlag = NoQuestFlag;
        std::uint32_t stopFlag = NoQuestFlag;
    };

    class BaseEvents : public NetworkedComponent
    {
    public:
        BaseEvents(Object& owner, const BaseEventsType& type) : NetworkedComponent(owner), type_(&type) {}
        void Initialise() override;
        const BaseEventsType& GetType() const { return *type_; }

    private:
        const BaseEventsType* type_;
    };
}
