#pragma once
// An in-game state entering the generated sample area on the loopback instance peer with a local
// player that acts: a real Actor (with the Move and Interaction actions), Life and Player, standing
// on open ground. The in-game suites and the in-world frame benchmark share it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "actor_test_support.h"
#include "game/components/world_component_factories.h"
#include "instance_server.h"
#include "network/key_exchange.h"
#include "state_stack_support.h"
#include "test_folder.h"
#include "states/game/in_game_state.h"
#include "states/game/pre_game_state.h"

namespace StatesTest
{
    // The client's messages that reached the peer, keep-alives left out, up to everything the
    // session has sent so far: a request to cancel the buff `marker` (one that does not exist) goes
    // last, and the peer's thread is waited for (ten seconds a message) until it has read that one,
    // so that a loaded machine holds back none before it. Throws std::runtime_error when the marker
    // never arrives.
    std::vector<Peers::InstanceClientMessage> ReceivedUpToMarker(Peers::InstanceServer& server, Sessions::InstanceSession& session,
                                                                 std::uint32_t marker);

    // The peer's and the client's key block: any fixed bytes do.
    Network::KeyBlock AreaKeyBlock();

    // The session's sample area and the actor tests' data, the in-game layout, and two voice lines:
    // "InvFull" (a minute's cool-down) and "KillRare".
    Data::Testing::DataFiles AreaDataFiles();

    // Object types: "Metadata/WalkingHero" (the local player, with the Move, Interaction and Melee
    // actions), "Metadata/Coffer" (targetable, no actor), "Metadata/Device" (targetable and
    // animated), "Metadata/Brute" (a targetable actor of team 2) and "Metadata/RareBeast" (Life and
    // ObjectMagicProperties).
    struct AreaData
    {
        AreaData();
        // With more files (or other versions of them) beside the area's.
        explicit AreaData(const Data::Testing::DataFiles& extraFiles);
        ActorTest::World w;
        Game::ComponentFactoryList clientFactories;
    };

    class AreaRun
    {
    public:
        using GameFactory = std::function<std::shared_ptr<States::InGameState>(TestStack& stack, std::function<std::uint64_t()> clock)>;
        AreaRun(AreaData& data, const GameFactory& make);
        ~AreaRun();
        AreaRun(const AreaRun&) = delete;
        AreaRun& operator=(const AreaRun&) = delete;

        // One application frame of that many milliseconds.
        void Frame(std::uint32_t milliseconds = 16);
        // Frames of 16 ms until done, at most ten seconds.
        bool Pump(const std::function<bool()>& done);
        // Connects, receives the sample area, makes the local player with that experience on open
        // ground, names it and wakes it. Throws std::runtime_error when a step does not happen.
        Game::GameObject& Enter(std::uint32_t experience = 0);
        // An object of the current world at a sub-tile.
        Game::GameObject& MakeAt(const wchar_t* path, Utility::Point cell);
        // The client's messages that reached the peer, keep-alives left out, up to everything the
        // client has sent so far (ReceivedUpToMarker).
        std::vector<Peers::InstanceClientMessage> ReceivedSoFar();

        // A sub-tile in the middle of a walkable 9 x 9 patch at least 150 sub-tiles from the edges;
        // (-1, -1) when there is none.
        static Utility::Point OpenGround(const Terrain::TileMap& map);

        AreaData& data;
        // The explored maps are written under the documents folder: a fresh one for the run.
        TestFolder documents;
        std::optional<std::string> savedDocuments;
        TestStack stack;
        std::uint64_t clock = 1000;
        std::shared_ptr<States::PreGameState> preGame = std::make_shared<States::PreGameState>();
        Peers::InstanceServer server;
        std::shared_ptr<States::InGameState> game;
        Game::GameObject* hero = nullptr;
        Utility::Point ground{-1, -1};

    private:
        std::uint32_t markers_ = 0;
    };
}
