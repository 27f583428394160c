#pragma once
// The "Stats" component: an object's stats as the server sends them, over its type's stat set, and
// the evasion state of the strikes it takes.

#include <cstdint>
#include <string>

#include "object_model/component.h"
#include "stats/stat_overlay.h"
#include "stats/stat_set.h"

namespace Game::Components
{
    // The roll of a seed: one minimal-standard step (Schrage's method), then modulo 100.
    std::uint32_t MinimalStandardRoll(std::int32_t seed);

    class StatsType : public ComponentType
    {
    public:
        explicit StatsType(ObjectType& owner) : ComponentType(owner) {}
        Component* CreateComponent(Object& owner) const override;
        // "set_<stat id>" replaces the stat's base value; "<stat id>" adds to it; any other name is
        // not a parameter of this type.
        bool SetInt(const std::string& name, std::int32_t value) override;

        ::Stats::StatSet& GetStatSet() { return set_; }
        const ::Stats::StatSet& GetStatSet() const { return set_; }

    private:
        ::Stats::StatSet set_;
    };

    class Stats : public NetworkedComponent
    {
    public:
        Stats(Object& owner, const StatsType& type);

        // Full state and change records are both a stat list.
        void ReadState(Network::TcpStream& stream) override;
        void ReadChanges(Network::TcpStream& stream) override;

        const ::Stats::StatLookup& GetLookup() const { return overlay_; }
        ::Stats::StatOverlay& GetOverlay() { return overlay_; }
        void AddStatListener(StatsListener& listener) { overlay_.AddListener(listener); }
        void RemoveStatListener(StatsListener& listener) { overlay_.RemoveListener(listener); }
        const StatsType& GetType() const { return *type_; }

        // True when a strike with this hit percent lands. Evaded strikes build up entropy, so that
        // a run of misses ends; a pause of more than 3 s starts over from a roll of the seed.
        bool RollEvasion(std::uint32_t percent, std::uint16_t seed16);
        // The same at a given tick count (milliseconds).
        bool RollEvasion(std::uint32_t percent, std::uint16_t seed16, std::uint32_t now);
        std::uint32_t GetEvasionEntropy() const { return evasionEntropy_; }

    private:
        const StatsType* type_;
        std::uint32_t evasionEntropy_ = 0;
        std::uint32_t lastEvasionTick_ = 0;
        // Detached: it does not hear the type's set, which may therefore go first.
        ::Stats::StatOverlay overlay_;
    };
}
