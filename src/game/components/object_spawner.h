#pragma once
// The "ObjectSpawner" client component: once started it spawns up to a set number of client objects
// around its object, one attempt at a time, picked at random from its type list, with delays that
// follow a time function plus a random part; each spawned object is linked to the spawner as its
// "parent" and "on_spawned" runs with it as the triggerer.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "object_model/component.h"
#include "object_model/object_type.h"
#include "game/script/zuro.h"
#include "utility/geometry.h"

namespace Game
{

    namespace Components
    {
        class ObjectSpawnerType : public ComponentType
        {
        public:
            explicit ObjectSpawnerType(ObjectType& owner);
            Component* CreateComponent(Object& owner) const override;
            bool SetBool(const std::string& name, bool value) override;
            bool SetFloat(const std::string& name, float value) override;
            bool SetInt(const std::string& name, std::int32_t value) override;
            // "time_function" throws ZUROParseError "No such time function type" for an unknown name.
            bool SetString(const std::string& name, const std::wstring& value) override;

            ZUROScript onSpawned;
            std::vector<std::wstring> typesToSpawn;
            std::uint32_t spawnTotal = 1;
            bool unlimitedSpawning = false;
            float randomTime = 0.0f;
            float radius = 0.0f;
            float minTime = 0.0f;
            float maxTime = 0.0f;
            std::int32_t failPercent = 0;
            // The delay before attempt n + 1, n the attempts made so far.
            std::function<float(std::uint32_t)> timeFunction;
            bool typesMustExist = false;
            bool randomRotation = false;
            bool forcePlacement = true;
            bool waitForSpace = false;
        };

        class ObjectSpawner : public NetworkedComponent
        {
        public:
            struct Entry
            {
                GameObjectTypeHandle type;
                std::uint32_t weight;
            };

            // The attempts one update makes at most; the rest follow in later updates.
            static constexpr std::uint32_t MostAttemptsPerUpdate = 64;

            ObjectSpawner(Object& owner, const ObjectSpawnerType& type);
            void Initialise() override { LoadTypes(); }
            void Update(float dt) override;
            void LoadTypes();
            // Null when the placement failed without "force_placement".
            GameObject* SpawnObject(const Entry& entry, Utility::Point cell, float rotation);

            const ObjectSpawnerType& GetType() const { return *type_; }
            const std::vector<Entry>& GetSpawnTable() const { return table_; }

            bool active = false;
            float timer;
            std::uint32_t spawnedCount = 0;

        private:
            const ObjectSpawnerType* type_;
            std::vector<Entry> table_;
            std::uint32_t totalWeight_ = 0;
        };
    }
}
