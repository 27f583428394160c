/*
 * Runs a client session against the loopback peer and lets a test step it message by message.
 * Connect starts the session, pumps it to Connected and drops the first client message; after that
 * Deliver pushes server messages in and Sent collects what the client wrote. Both rely on a marker
 * message sent last on the same ordered connection, so no test has to guess how long to wait. The
 * subscribed handlers turn session events into text lines and count the markers.
 */
#include "session_test_support.h"
#include "pump_until.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "data/all_tables.h"
#include "utility/string_conversion.h"

namespace SessionTest
{
    using Peers::InstanceWriter;
    using State = Sessions::InstanceSession::State;

    // The peer and the client details each call this, so it must give the same bytes every time.
    // Values above 255 wrap: 265 is stored as 9.
    Network::KeyBlock TestKeyBlock()
    {
        Network::KeyBlock block{};
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<std::uint8_t>(i * 13 + 5);
        return block;
    }

    Network::SocketAddressRecord Address(const std::array<std::uint8_t, 28>& bytes)
    {
        Network::SocketAddressRecord record;
        record.bytes = bytes;
        return record;
    }

    std::uint32_t AreaHash(std::uint32_t row)
    {
        return Data::GetWorldAreasRow(row, Data::GetWorldAreasTable()).Get<Data::WorldAreas_Row>()->AreaHash();
    }

    // The session goes first, while the event list, the counters and the clock its callbacks reach
    // through this still exist. Left to member order, the event list would be destroyed before it.
    Harness::~Harness() { session.reset(); }

    Sessions::InstanceDetails Harness::Details(std::uint16_t port)
    {
        Sessions::InstanceDetails details;
        // An IPv6 address listed first, where nothing listens: the IPv4 one must be chosen.
        details.addresses.push_back(Address(Peers::IPv6Address({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 9)));
        details.addresses.push_back(Address(Peers::IPv4Address({127, 0, 0, 1}, port)));
        details.ticket = 0xCAFE0001;
        details.characterName = L"Hero";
        details.keyBlock = TestKeyBlock();
        return details;
    }

    void Harness::Start(std::uint16_t port)
    {
        // The session reads the clock through this on each call, so a test moves time by assigning
        // to the clock member.
        session = std::make_unique<Sessions::InstanceSession>(world, Details(port), [this] { return clock; });
        Subscribe();
    }

    bool Harness::Pump(const std::function<bool()>& done)
    {
        // Pumping does not advance the clock, so timeouts measured on it cannot expire here. The
        // short sleep gives the peer real time to answer.
        return Fixtures::PumpUntil(done, [this] {
            session->Update(clock, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }

    void Harness::Connect()
    {
        Start(server.Port());
        ASSERT_TRUE(Pump([&] { return session->GetState() != State::Connecting; }));
        ASSERT_EQ(session->GetState(), State::Connected);
        ASSERT_TRUE(server.WaitEnteredInstance());
        server.NextMessage();  // EnterInstance
    }

    void Harness::Deliver(const Bytes& bytes, bool split)
    {
        split ? server.SendSplit(bytes) : server.Send(bytes);
        server.Send(InstanceWriter(111).U16(Marker));
        // Counts run over the harness's whole life: the third delivery waits for markersSeen to
        // reach 3. A test that sends a frame time of 0xBEEF itself would end a wait too early.
        const std::size_t expected = ++markersSent;
        ASSERT_TRUE(Pump([&] { return markersSeen >= expected; }));
    }

    std::vector<Peers::InstanceClientMessage> Harness::Sent()
    {
        session->SendJoinPvPMatch(Marker);
        std::vector<Peers::InstanceClientMessage> out;
        while (auto message = server.NextMessage())
        {
            // Id and value must both match, so a JoinPvPMatch with another number is still
            // collected. If the peer runs out of messages first, the test fails but keeps what was
            // gathered.
            if (message->id == 106 && message->numbers == std::vector<std::uint64_t>{Marker})
                return out;
            out.push_back(*message);
        }
        ADD_FAILURE() << "the client's marker did not arrive";
        return out;
    }

    void Harness::Subscribe()
    {
        session->EnteredArea.SubscribeFunctor([this] { events.push_back("entered"); });
        session->ServerFrameTimeReceived.SubscribeFunctor([this](std::uint16_t ms) { markersSeen += ms == Marker; });
        session->Disconnected.SubscribeFunctor([this](const std::wstring& text) { events.push_back("disconnected " + Utility::ToNarrowString(text)); });
        // Sender Hero, text hi and channel 3 are recorded as "chat [Hero] hi 3".
        session->ChatReceived.SubscribeFunctor([this](const std::wstring& sender, const std::wstring& text, const Items::ItemEntryList&, std::uint8_t channel) {
            events.push_back("chat [" + Utility::ToNarrowString(sender) + "] " + Utility::ToNarrowString(text) + " " + std::to_string(channel));
        });
        session->SkillUsed.SubscribeFunctor([this] { events.push_back("skill used"); });
    }
}
