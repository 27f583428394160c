#pragma once
// What the instance-session suites share: a log that records its lines, the game data with the
// sample terrain and a small passive tree, and a harness that runs a session against the loopback
// instance peer (deliver a server message and wait until it was handled; collect what the client
// sent).

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "session_test_data.h"
#include "instance_server.h"
#include "network/key_exchange.h"
#include "network/shared_records.h"
#include "session/instance_session.h"
#include "client_world/client_world.h"
#include "tests/fixtures/log/captured_log.h"
#include "utility/log.h"

namespace SessionTest
{
    using Bytes = std::vector<std::uint8_t>;

    using RecordingLog = Fixtures::CapturedLog;

    Network::KeyBlock TestKeyBlock();
    Network::SocketAddressRecord Address(const std::array<std::uint8_t, 28>& bytes);
    // The hash of a row of the WorldAreas table in the pack.
    std::uint32_t AreaHash(std::uint32_t row);

    // A session against the loopback instance peer. Derived fixtures list it after whatever holds
    // the game data, so that the world and its objects go before the data does.
    class Harness
    {
    public:
        static constexpr std::uint16_t Marker = 0xBEEF;

        Harness() = default;
        virtual ~Harness();
        Harness(const Harness&) = delete;
        Harness& operator=(const Harness&) = delete;

        Sessions::InstanceDetails Details(std::uint16_t port);
        void Start(std::uint16_t port);
        // Updates at the current clock until the condition holds (bounded in real time).
        bool Pump(const std::function<bool()>& done);
        void Connect();
        // Sends a server message and updates until the session has handled it: a server frame time
        // of 0xBEEF sent after it marks the point.
        void Deliver(const Bytes& bytes, bool split = false);
        // Messages the client sent since the last call: a JoinPvPMatch of 0xBEEF sent last marks the end.
        std::vector<Peers::InstanceClientMessage> Sent();
        void Subscribe();

        Peers::InstanceServer server{TestKeyBlock()};
        Client::ClientWorld world;
        std::uint64_t clock = 1000;
        std::unique_ptr<Sessions::InstanceSession> session;
        std::vector<std::string> events;
        std::size_t markersSent = 0;
        std::size_t markersSeen = 0;
    };
}
