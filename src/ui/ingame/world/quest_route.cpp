/*
 * Turns the map's connection table into a graph of one act and marks the connections that lead to
 * a quest's targets. BuildPinGraph filters the table once, FindPinPath walks the result depth
 * first, and FindQuestRoute runs that search for each target and merges the connections found into
 * one set. Locations and connections are identified by the addresses of their table rows, so the
 * rows must outlive the graph and the route.
 */
#include "ui/ingame/world/quest_route.h"

#include <algorithm>
#include <utility>

#include "game/components/player.h"
#include "ui/ingame/world/map_pin.h"

namespace UI::Controls::InGame
{
    namespace
    {
        bool InAct(const Data::RowReference& pin, std::int32_t act)
        {
            const auto* row = pin.Get<Data::MapPins_Row>();
            return row != nullptr && row->Act() == act;
        }

        const std::vector<PinKey>& NeighboursOf(const PinGraph& graph, PinKey pin)
        {
            // One shared empty list, so a location without connections can still be answered with
            // a reference that stays valid.
            static const std::vector<PinKey> none;
            const auto found = graph.neighbours.find(pin);
            return found != graph.neighbours.end() ? found->second : none;
        }
    }

    PinGraph BuildPinGraph(std::span<const Data::MapConnections_Row> connections, std::int32_t act, const Game::Components::Player& player)
    {
        PinGraph graph;
        const auto difficulty = static_cast<std::int32_t>(player.GetDifficulty());
        for (const Data::MapConnections_Row& connection : connections)
        {
            // InAct also rejects a pin whose row is missing, which is why a and b below need no
            // null check.
            if (!InAct(connection.Pin1(), act) || !InAct(connection.Pin2(), act) || IsRouteBlocked(connection, player, difficulty))
                continue;
            const auto* a = connection.Pin1().Get<Data::MapPins_Row>();
            const auto* b = connection.Pin2().Get<Data::MapPins_Row>();
            graph.neighbours[a].push_back(b);
            graph.neighbours[b].push_back(a);
            graph.touching[a].push_back(&connection);
            graph.touching[b].push_back(&connection);
        }
        return graph;
    }

    std::vector<PinKey> FindPinPath(const PinGraph& graph, PinKey from, PinKey to)
    {
        std::unordered_set<PinKey> visited{from};
        if (from == to)
            return {from};
        // One frame per location on the current branch: the location and its next neighbour to try.
        std::vector<std::pair<PinKey, std::size_t>> stack{{from, 0}};
        while (!stack.empty())
        {
            // These references point into the stack, so the emplace_back at the end of the loop
            // invalidates them. The neighbour is copied and next advanced before that.
            auto& [pin, next] = stack.back();
            const std::vector<PinKey>& neighbours = NeighboursOf(graph, pin);
            if (next >= neighbours.size())
            {
                stack.pop_back();
                continue;
            }
            const PinKey neighbour = neighbours[next++];
            if (!visited.insert(neighbour).second)
                continue;
            if (neighbour == to)
            {
                // The stack holds the current branch from the start down, so it is the path. It
                // need not be the shortest: with connections A-B, B-C, A-C in that order, A to C
                // gives A, B, C.
                std::vector<PinKey> path;
                path.reserve(stack.size() + 1);
                for (const auto& frame : stack)
                    path.push_back(frame.first);
                path.push_back(neighbour);
                return path;
            }
            stack.emplace_back(neighbour, 0);
        }
        return {};
    }

    std::unordered_set<ConnectionKey> FindQuestRoute(const PinGraph& graph, PinKey current, std::span<const Data::RowReference> targets)
    {
        std::unordered_set<ConnectionKey> route;
        for (const Data::RowReference& target : targets)
        {
            const auto* to = target.Get<Data::MapPins_Row>();
            if (to == nullptr)
                continue;
            // An unreachable target gives an empty path and adds nothing.
            const std::vector<PinKey> path = FindPinPath(graph, current, to);
            const std::unordered_set<PinKey> onPath(path.begin(), path.end());
            for (PinKey pin : path)
            {
                const auto touching = graph.touching.find(pin);
                if (touching == graph.touching.end())
                    continue;
                for (ConnectionKey connection : touching->second)
                {
                    const auto* a = connection->Pin1().Get<Data::MapPins_Row>();
                    const auto* b = connection->Pin2().Get<Data::MapPins_Row>();
                    // For the path A, B, C this also takes a direct A-C connection, since both its
                    // ends are on the path. Each connection is met from both ends, and the set
                    // keeps it once.
                    if (onPath.contains(a == pin ? b : a))
                        route.insert(connection);
                }
            }
        }
        return route;
    }
}
