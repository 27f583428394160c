/*
 * Holds an object's stats in an overlay over its type's stat set, and provides the roll
 * arithmetic. Type parameters fill the set, and the server's lists, full or partial, are read into
 * the overlay. RollEvasion carries entropy from one strike to the next, so its answers depend on
 * the order and times of the calls.
 */
#include "game/components/stats.h"

#include <stdexcept>

#include "data/stats_tables.h"
#include "game/game_object.h"
#include "stats/stat_index.h"
#include "utility/clock.h"
#include "utility/string_conversion.h"

namespace Game::Components
{
    std::uint32_t MinimalStandardRoll(std::int32_t seed)
    {
        const std::int32_t q = seed / 127773;
        const std::int32_t r = seed % 127773;
        // Splitting the seed keeps the products within 32 bits. Seed 127773 gives q = 1 and r = 0,
        // so y = -2836, which wraps to 2147480811 and rolls 11. Seed 0 rolls 0.
        std::int32_t y = 16807 * r - 2836 * q;
        if (y < 0)
            y += 2147483647;
        return static_cast<std::uint32_t>(y) % 100u;
    }

    Component* StatsType::CreateComponent(Object& owner) const { return new Stats(owner, *this); }

    bool StatsType::SetInt(const std::string& name, std::int32_t value)
    {
        static constexpr std::string_view kSetPrefix = "set_";
        const bool replace = name.starts_with(kSetPrefix);
        std::wstring id;
        try
        {
            id = Utility::ToWideString(replace ? std::string_view(name).substr(kSetPrefix.size()) : std::string_view(name));
        }
        catch (const std::runtime_error&)
        {
            return false; // not text, so not a stat id
        }
        const int stat = ::Stats::GetStatIndex(Data::FindRowById(Data::GetStatsTable(), id));
        if (!::Stats::IsStatIndex(stat))
            return false;
        if (replace)
            set_.SetBaseValue(stat, value);
        else
            set_.AddModifier(stat, ::Stats::SourceKey{}, value);
        return true;
    }

    Stats::Stats(Object& owner, const StatsType& type)
        : NetworkedComponent(owner), type_(&type), overlay_(static_cast<const ::Stats::StatLookup&>(type.GetStatSet()))
    {
    }

    void Stats::ReadState(Network::TcpStream& stream) { Network::ReadStatList(stream, overlay_); }
    void Stats::ReadChanges(Network::TcpStream& stream) { Network::ReadStatList(stream, overlay_); }

    bool Stats::RollEvasion(std::uint32_t percent, std::uint16_t seed16)
    {
        return RollEvasion(percent, seed16, Utility::GetTickCount());
    }

    bool Stats::RollEvasion(std::uint32_t percent, std::uint16_t seed16, std::uint32_t now)
    {
        // Unsigned subtraction keeps the gap right when the tick count wraps. A gap of exactly
        // 3000 still keeps the entropy.
        if (now - lastEvasionTick_ > 3000u)
        {
            // The object's id is mixed in so that targets struck with the same seed16 can start
            // from different entropy.
            const std::uint32_t seed = seed16 + GetGameObject().GetId() * 436u;
            evasionEntropy_ = MinimalStandardRoll(static_cast<std::int32_t>(seed));
        }
        // Starting at 40 with 70 percent: 110 lands and leaves 10, 80 is evaded, 150 lands and
        // leaves 50. With percent at most 100 the remainder stays below 100.
        evasionEntropy_ += percent;
        lastEvasionTick_ = now;
        if (evasionEntropy_ < 100u)
            return false;
        evasionEntropy_ -= 100u;
        return true;
    }
}
