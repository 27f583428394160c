#pragma once
// The "ProximityTrigger" client component: fires when an enemy actor, or a player whose quest flags
// allow it, comes within a radius of its object; tells its listeners, runs "on_triggered" with that
// object as the triggerer and, unless it may fire many times, switches itself off.

#include <cstdint>
#include <vector>

#include "object_model/component.h"
#include "game/script/zuro.h"

namespace Terrain
{
    class TileMap;
}

namespace Game
{
    class ProximityTriggerListener
    {
    public:
        virtual ~ProximityTriggerListener() = default;
        virtual void OnTriggered(GameObject& triggerer) = 0;
    };

    namespace Components
    {
        class Positioned;

        class ProximityTriggerType : public ComponentType
        {
        public:
            static constexpr std::uint32_t Enemies = 1;
            static constexpr std::uint32_t Players = 2;

            using ComponentType::ComponentType;
            Component* CreateComponent(Object& owner) const override;
            bool SetBool(const std::string& name, bool value) override;
            bool SetInt(const std::string& name, std::int32_t value) override;
            // "condition" throws std::runtime_error "Invalid proximity trigger condition" for any text but
            // "players" and "enemies"; a quest flag name that is none throws Resource::Exception.
            bool SetString(const std::string& name, const std::wstring& value) override;

            std::uint32_t conditions = 0;
            std::int32_t radius = 0;
            bool multiTrigger = false;
            std::vector<std::uint32_t> requiredFlags;
            std::vector<std::uint32_t> alternateFlags;
            std::vector<std::uint32_t> disablingFlags;
            ZUROScript onTriggered;
        };

        class ProximityTrigger : public NetworkedComponent
        {
        public:
            ProximityTrigger(Object& owner, const ProximityTriggerType& type)
                : NetworkedComponent(owner), conditions(type.conditions), radius(type.radius), type_(&type)
            {
            }
            void Update(float dt) override;
            void AddListener(ProximityTriggerListener* listener) { listeners_.push_back(listener); }
            const ProximityTriggerType& GetType() const { return *type_; }

            std::uint32_t conditions;
            // 0: the trigger tests nothing.
            std::int32_t radius;

        private:
            // marks: the candidate's tile-map marks.
            bool Accepts(GameObject& candidate, std::uint8_t marks) const;

            const ProximityTriggerType* type_;
            // The owner's, found on the first update.
            Positioned* positioned_ = nullptr;
            Terrain::TileMap* map_ = nullptr;
            std::vector<ProximityTriggerListener*> listeners_;
        };
    }
}
