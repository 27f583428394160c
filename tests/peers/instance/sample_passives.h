#pragma once
// The sample character's passive skills as the instance server keeps them, over the sample tree
// (tests/fixtures/stats), and its answers to the client's requests 24 (allocate) and 25 (refund) by
// the allocation rules: a passive that lies next to the character's own start or to an allocated
// passive, while points are left; a refund, spending a respec point, that leaves every allocated
// passive joined to the start. Whatever the request, the answer is message 23 with the state as
// it then stands.

#include <cstdint>
#include <vector>

namespace Peers
{
    struct SamplePassives
    {
        std::uint8_t characterClass = 1;
        // Sorted ascending.
        std::vector<std::uint16_t> allocated;
        std::uint16_t respecPoints = 2;
        // Points left = base + bonus - 1 - allocated.
        std::uint16_t pointBase = 6;
        std::uint8_t bonusPoints = 0;

        std::int64_t PointsLeft() const { return std::int64_t(pointBase) + bonusPoints - 1 - std::int64_t(allocated.size()); }
        // Message 23 as the state stands.
        std::vector<std::uint8_t> Message() const;
        // Applies request 24 or 25 for a graph id; true when the state changed.
        bool Apply(std::uint8_t request, std::uint32_t graphId);
    };
}
