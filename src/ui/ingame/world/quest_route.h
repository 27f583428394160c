#pragma once
// The route a world map highlights to the locations of the selected quest's current state: the
// connections of the act that quest routes may use, a depth-first search for the first path from the
// player's location to each target in the connections' order, and every usable connection between
// two locations of such a path.

#include <cstdint>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "data/map_tables.h"
#include "data/row_reference.h"

namespace Game::Components
{
    class Player;
}

namespace UI::Controls::InGame
{
    using PinKey = const Data::MapPins_Row*;
    using ConnectionKey = const Data::MapConnections_Row*;

    // The connections quest routes may use, by location, each key's entries in table order.
    struct PinGraph
    {
        std::unordered_map<PinKey, std::vector<PinKey>> neighbours;
        std::unordered_map<PinKey, std::vector<ConnectionKey>> touching;
    };

    // The connections between two locations of the act that are not closed to routes for the player
    // (flags of the player's own difficulty).
    PinGraph BuildPinGraph(std::span<const Data::MapConnections_Row> connections, std::int32_t act, const Game::Components::Player& player);

    // The first path from one location to another in neighbour order, both ends included; empty when
    // there is none. A location reached once is not searched again through another branch. Iterative,
    // so a long chain of locations cannot exhaust the stack.
    std::vector<PinKey> FindPinPath(const PinGraph& graph, PinKey from, PinKey to);

    // The connections on the paths from the player's location to each target: for each location of a
    // path, every connection touching it whose other end is on the same path.
    std::unordered_set<ConnectionKey> FindQuestRoute(const PinGraph& graph, PinKey current, std::span<const Data::RowReference> targets);
}
