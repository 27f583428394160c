/*
 * Holds the state of an object's three pools and its buffs, and declares how they change. A Life
 * owns an array of three Pool objects, and each Pool points back to its Life, so a pool can reach
 * the owner's stats and the virtual hooks for depletion, filling and changed life. State comes in
 * through ReadState and ReadChanges, while Update moves it on over time. LifeListener objects are
 * the way out to other code, and LifeType carries the settings and scripts that all objects of one
 * type share.
 */
#pragma once
// The "Life" component: the three resource pools of an object that can be hurt (life, mana and
// energy shield) with their reservations, its buffs, and its death and revival. The server owns
// the truth; between its messages the client runs the same regeneration and degeneration every
// frame so that bars move smoothly.

#include <cstdint>
#include <memory>
#include <vector>

#include "object_model/component.h"
#include "game/components/actor_services.h"
#include "game/components/buff.h"
#include "game/script/zuro.h"
#include "stats/stat_lookup.h"

namespace Network
{
    class TcpStream;
}

namespace Game
{
    namespace Components
    {
        class Life;
        class Stats;
    }

    // The callbacks have empty bodies, so a listener overrides just the ones it needs. Each one
    // gets the Life it concerns, which lets one listener serve several objects.
    class LifeListener
    {
    public:
        virtual void OnDeath(Components::Life&, std::uint32_t /*killer*/) {}
        virtual void OnRevive(Components::Life&) {}
        virtual void OnLifeChanged(Components::Life&) {}
        virtual ~LifeListener() = default;
        // Declared here and defined after the class: the callbacks only take references, so the
        // incomplete type is enough for them.
        struct BuffEntry;
        virtual void OnBuffAdded(Components::Life&, BuffEntry&) {}
        virtual void OnBuffRemoved(Components::Life&, BuffEntry&) {}
        virtual void OnBuffChanged(Components::Life&, BuffEntry&) {}
    };

    struct LifeListener::BuffEntry
    {
        enum State : std::uint8_t
        {
            Active = 0,
            Dormant = 1,
            Queued = 2,
        };
        std::uint32_t key = 0;
        // The entry owns its buff, which makes entries movable but not copyable.
        std::unique_ptr<Buff> buff;
        State state = Active;
        std::int32_t count = 1;
    };

    using BuffEntry = LifeListener::BuffEntry;

    namespace Components
    {
        using BuffEntry = LifeListener::BuffEntry;

        class LifeType : public ComponentType
        {
        public:
            using ComponentType::ComponentType;
            Component* CreateComponent(Object& owner) const override;
            bool SetBool(const std::string& name, bool value) override;
            bool SetString(const std::string& name, const std::wstring& value) override;
            void AddRequiredComponents(std::vector<std::string>& names) const override;

            // Applies when the type's definition does not set the value.
            bool corpseUsable = true;
            ZUROScript onDeath;
            ZUROScript onSpawnedDead;
            ZUROScript onRevive;
        };

        class Life : public NetworkedComponent, public StatsListener, public LifeServices
        {
        public:
            // The order matches the indices of Life's pool array: Life is 0, Mana 1 and
            // EnergyShield 2. Reordering one without the other would mix up the pools.
            enum class PoolKind
            {
                Life,
                Mana,
                EnergyShield,
            };

            class Pool
            {
            public:
                // Maximum and current start at 0, so IsAlive is false until the life pool is given
                // a value. The two stat numbers are fixed for the pool's lifetime.
                Pool(Life& owner, PoolKind kind, int maximumStat, int regenerationStat)
                    : owner_(&owner), kind_(kind), maximumStat_(maximumStat), regenerationStat_(regenerationStat)
                {
                }

                void Adjust(std::int32_t delta, std::uint32_t killer);
                bool HasUnreservedMaximum() const;
                // Regeneration and degeneration over dt seconds.
                void Update(float dt);
                void RefreshMaximum(bool rescale);
                // A negative delta with the carried fraction; returns what did not fit (<= 0).
                float ApplyFractionalDelta(float delta, bool cannotKill);
                void ApplyRegeneration(float amount);
                void SetCurrent(std::int32_t value);
                // Reads the record; false on a short stream (nothing stored then).
                bool Read(Network::TcpStream& stream);
                std::int32_t GetPercent() const;
                std::int32_t GetUnreservedMaximum() const;

                std::int32_t GetMaximum() const { return maximum_; }
                std::int32_t GetCurrent() const { return current_; }
                float GetFraction() const { return fraction_; }
                float GetRechargeDelay() const { return rechargeDelay_; }
                int GetRegenerationStat() const { return regenerationStat_; }

                // Set directly by the server's records (and by tests).
                std::int32_t flatReserved = 0;
                std::int8_t percentReserved = 0;

            private:
                // Lets Life write the values below directly and call the private steps, without
                // going through SetCurrent or Adjust.
                friend class Life;
                float BaseFractionalDelta(float delta);
                void RunBaseRegeneration(float dt);
                void ResetRechargeDelay();

                // Points to the Life that contains this pool. Copying a pool into another Life
                // would leave it tied to the first one.
                Life* owner_;
                PoolKind kind_;
                int maximumStat_;
                int regenerationStat_;
                std::int32_t maximum_ = 0;
                std::int32_t current_ = 0;
                // Holds the part of a point that the integer current_ cannot. At 12 points a
                // second and 60 frames a second a frame changes 0.2 points, which would be lost
                // each time without it.
                float fraction_ = 0.0f;
                float rechargeDelay_ = 0.0f;
            };

            Life(Object& owner, const LifeType& type);
            ~Life() override;

            void Initialise() override;
            void Update(float dt) override;
            void ReadState(Network::TcpStream& stream) override;
            void ReadChanges(Network::TcpStream& stream) override;
            // The leading :: is needed: inside Components the plain name Stats means the component
            // class declared above, not the namespace of the lookup.
            void OnStatChanged(const ::Stats::StatLookup& changed, int stat) override;

            // Virtual, so a derived class can put something else in place of death. The false
            // marks a death in play, as opposed to an object that is dead from its spawning.
            virtual void OnLifeDepleted(std::uint32_t killer) { Die(killer, false); }
            // Only sets a flag, so several changes before the flag is next looked at collapse into
            // one.
            virtual void SetLifeChanged() { lifeChangedPending_ = true; }
            virtual void OnPoolFilled(int /*regenerationStat*/) {}
            virtual void Die(std::uint32_t killer, bool spawnedDead);
            void Revive();

            // The list keeps raw pointers, so a listener must be removed before it is destroyed.
            void AddListener(LifeListener* listener);
            void RemoveListener(LifeListener* listener);

            Pool& GetLifePool() { return pools_[0]; }
            Pool& GetManaPool() { return pools_[1]; }
            Pool& GetEnergyShieldPool() { return pools_[2]; }
            const Pool& GetLifePool() const { return pools_[0]; }
            const Pool& GetManaPool() const { return pools_[1]; }
            // The life pool when the owner's stat 869 is set, else the mana pool.
            Pool& GetCostPool();
            // Zero counts as dead: a current life of 1 is alive, 0 is not.
            bool IsAlive() const { return pools_[0].GetCurrent() > 0; }
            std::int32_t GetCurrentLife() const { return pools_[0].GetCurrent(); }
            // The view for code that knows only LifeServices, such as NPC::IsUnavailable, which
            // treats a value below 1 as dead.
            std::int32_t GetLife() const override { return GetCurrentLife(); }

            const std::vector<std::unique_ptr<BuffEntry>>& GetBuffs() const { return buffs_; }
            float GetBuffTimeRemaining(const BuffEntry& entry) const;
            void AddBuff(std::uint32_t key, std::unique_ptr<Buff> buff);
            void RemoveBuff(std::uint32_t key);

            // The owner's stat; 0 without a Stats component.
            int Stat(int stat) const { return stats_ != nullptr ? stats_->GetStatValue(stat) : 0; }
            // Tests and objects without a Stats component may give the lookup directly.
            void SetStatSource(const ::Stats::StatLookup* stats) { stats_ = stats; }

            // A separate copy for this object: changing it leaves the type's flag of the same
            // name, and so other objects, untouched.
            bool corpseUsable;

        private:
            // A template, so its definition has to be visible wherever it is called.
            template <typename F>
            void Tell(F&& f);
            void ReadLifeWithTransitions(Network::TcpStream& stream, bool fullState);
            bool ReadPoolsAndFlags(Network::TcpStream& stream, bool fullState);

            const LifeType* type_;
            // Not owned. Whoever supplies the lookup must keep it alive for as long as this
            // component may ask for a stat.
            const ::Stats::StatLookup* stats_ = nullptr;
            Stats* statsComponent_ = nullptr;
            // Pool has no default constructor, so Life's constructor has to initialise all three,
            // in the order of PoolKind.
            Pool pools_[3];
            // Each entry has its own allocation, so a BuffEntry reference given to a listener
            // stays valid when the vector grows.
            std::vector<std::unique_ptr<BuffEntry>> buffs_;
            std::vector<LifeListener*> listeners_;
            bool lifeChangedPending_ = false;
            bool initialised_ = false;
        };
    }
}
