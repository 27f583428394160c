/*
 * Runs the client's connection to a testing master against a peer in the same process, over a real
 * socket. One direction carries a hello and named statuses to the peer; the other carries key and
 * click messages, which Poll turns into entries of an input queue that the test pops and compares.
 * The remaining tests cover a master that is absent, closes the connection or sends an unknown
 * message, and the performance report sent by the frame clock. Everything runs on one thread, so
 * waiting is done by polling again after short sleeps.
 */
#include "app/testing_master.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "app/command_line.h"
#include "app/frame_clock.h"
#include "platform/input/input_queue.h"
#include "platform/window/window.h"
#include "testing_master_peer.h"

using Client::TestingMasterConnection;
using Peers::TestingMasterPeer;
using Platform::InputMessage;

namespace
{
    // The presenter is a free function with no fixture to reach, so the boxes are collected at
    // namespace level. The fixture's constructor empties the list to keep tests apart.
    std::vector<std::pair<std::string, std::string>> g_boxes;
    void RecordBox(const std::string& title, const std::string& text) { g_boxes.emplace_back(title, text); }

    struct TestingMasterFixture : testing::Test
    {
        Utility::CommandLineOptions options{L"kestrune"};
        Platform::InputQueue window;
        TestingMasterPeer peer;
        TestingMasterConnection connection;

        TestingMasterFixture()
        {
            Utility::DeclareClientOptions(options);
            g_boxes.clear();
            Platform::SetMessageBoxPresenter(&RecordBox);
        }
        // Takes the recorder out again, so that boxes shown after this test do not go to it.
        ~TestingMasterFixture() override { Platform::SetMessageBoxPresenter(nullptr); }

        void Connect(const std::wstring& address)
        {
            // Goes through real command line parsing, so the options declared in the constructor
            // are needed before this is called.
            const Utility::CommandLine line(options, std::vector<std::wstring>{L"kestrune", L"-tm", address});
            connection.Connect(line);
        }

        // Connects to the peer and checks the hello.
        void ConnectToPeer()
        {
            Connect(peer.Address());
            // A failed ASSERT leaves only this helper; the test that called it carries on.
            ASSERT_TRUE(connection.IsConnected());
            ASSERT_TRUE(peer.Accept());
            TestingMasterPeer::ClientMessage hello;
            ASSERT_TRUE(peer.Read(hello)) << peer.Error();
            EXPECT_EQ(hello.id, 155);
            EXPECT_EQ(hello.processId, static_cast<std::uint32_t>(::getpid()));
        }

        // Polls like the frame move until the expected number of messages arrived (or a second passed).
        std::vector<InputMessage> PollFor(std::size_t count)
        {
            std::vector<InputMessage> out;
            // At most 200 rounds of 5 ms. The queue is emptied in every round, so more than the
            // expected number of messages can come back, and callers that compare the whole list
            // notice extras.
            for (int i = 0; i < 200 && out.size() < count; ++i)
            {
                connection.Poll(window);
                InputMessage m;
                while (window.TryPop(m))
                    out.push_back(m);
                if (out.size() < count)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return out;
        }
    };

    // Finds a local port on which nothing listens. Binding with port 0 lets the system choose a
    // free one, getsockname reads it back, and the socket is closed without ever listening.
    std::uint16_t ClosedPort()
    {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
        ::close(s);
        return ntohs(a.sin_port);
    }
}

TEST_F(TestingMasterFixture, HelloAndStatusesArriveAsSent)
{
    ConnectToPeer();
    const std::pair<std::wstring, std::wstring> statuses[] = {
        {L"PatchingComplete", L""},
        {L"ClientResolution", L"1024 768"},
        {L"StartupTime", L"1234"},
        {L"Name \u00e9\u4e2d", std::wstring(300, L'x')},
    };
    // All four are sent before the first is read, so the reader must tell them apart in one stream
    // of bytes. The set includes an empty value, a name beyond ASCII and a value of 300
    // characters.
    for (const auto& [name, value] : statuses)
        connection.SendStatus(name, value);
    for (const auto& [name, value] : statuses)
    {
        TestingMasterPeer::ClientMessage status;
        ASSERT_TRUE(peer.Read(status)) << peer.Error();
        EXPECT_EQ(status.id, 154);
        EXPECT_EQ(status.name, name);
        EXPECT_EQ(status.value, value);
    }
}

TEST_F(TestingMasterFixture, KeysBecomeWindowMessagesWithShiftHeld)
{
    ConnectToPeer();
    Platform::KeyboardState& keyboard = Platform::GetKeyboardState();
    // Starts with no key held, because the state belongs to the platform layer and not to this
    // fixture.
    keyboard.Set({});

    peer.Send(TestingMasterPeer::KeyMessage(1, 1, 'A'));
    std::vector<InputMessage> got = PollFor(1);
    ASSERT_EQ(got, (std::vector<InputMessage>{{Platform::Message::kKeyDown, 'A', 0}}));
    // Shift arrives as keyboard state and not as a message of its own: the queue held just the
    // 'A', while all three shift codes read as pressed.
    for (std::uint32_t key : {0x10u, 0xA0u, 0xA1u})
        EXPECT_TRUE(keyboard.IsPressed(key)) << key;

    peer.Send(TestingMasterPeer::KeyMessage(1, 0, 'A'));
    got = PollFor(1);
    ASSERT_EQ(got, (std::vector<InputMessage>{{Platform::Message::kKeyUp, 'A', Platform::LParam(0xC0000001u)}}));
    for (std::uint32_t key : {0x10u, 0xA0u, 0xA1u})
        EXPECT_FALSE(keyboard.IsPressed(key)) << key;

    // A press and its release waiting for the same pass: Shift reads held while the press is
    // handled and let go with the release.
    peer.Send(TestingMasterPeer::KeyMessage(1, 1, 'I'));
    peer.Send(TestingMasterPeer::KeyMessage(1, 0, 'I'));
    // Waits on the queue's size instead of calling PollFor, which would pop the messages. Popping
    // is what applies the key state, and the checks below look at it before and after each pop.
    for (int i = 0; i < 200 && window.Size() < 2; ++i)
    {
        connection.Poll(window);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(window.Size(), 2u);
    EXPECT_FALSE(keyboard.IsPressed(0x10)) << "the keys wait with their messages";
    InputMessage m;
    ASSERT_TRUE(window.TryPop(m));
    EXPECT_EQ(m.message, Platform::Message::kKeyDown);
    EXPECT_TRUE(keyboard.IsPressed(0x10));
    ASSERT_TRUE(window.TryPop(m));
    EXPECT_EQ(m.message, Platform::Message::kKeyUp);
    EXPECT_FALSE(keyboard.IsPressed(0x10));

    // Without shift the keyboard state is left alone.
    keyboard.Set({});
    peer.Send(TestingMasterPeer::KeyMessage(0, 1, 'B'));
    got = PollFor(1);
    ASSERT_EQ(got, (std::vector<InputMessage>{{Platform::Message::kKeyDown, 'B', 0}}));
    EXPECT_FALSE(keyboard.IsPressed(0x10));
}

TEST_F(TestingMasterFixture, ClickBecomesMoveDownAndUp)
{
    ConnectToPeer();
    peer.Send(TestingMasterPeer::ClickMessage(100, 200, 77));
    // The first coordinate goes in the low 16 bits and the second above them: 200 * 65536 + 100 =
    // 13107300. The third argument, 77, leaves no trace in the expected messages.
    const Platform::LParam point = 200 * 65536 + 100;
    EXPECT_EQ(PollFor(3), (std::vector<InputMessage>{{Platform::Message::kMouseMove, 0, point},
                                                    {Platform::Message::kLeftButtonDown, Platform::kMouseLeftButton, point},
                                                    {Platform::Message::kLeftButtonUp, 0, point}}));
}

TEST_F(TestingMasterFixture, SplitMessageWaitsForItsRest)
{
    ConnectToPeer();
    std::vector<std::uint8_t> bytes = TestingMasterPeer::KeyMessage(0, 1, 'K');
    const std::vector<std::uint8_t> click = TestingMasterPeer::ClickMessage(1, 2);
    // One send now carries a whole key message and the first 6 bytes of a click. The key must come
    // out at once, and the 6 bytes must be kept until the rest arrives.
    bytes.insert(bytes.end(), click.begin(), click.begin() + 6); // the click cut inside its fields
    peer.Send(bytes);
    std::vector<InputMessage> got = PollFor(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, Platform::Message::kKeyDown);
    for (int i = 0; i < 5; ++i) // later frames: still incomplete, nothing more
        EXPECT_TRUE(PollFor(0).empty());
    peer.Send(std::vector<std::uint8_t>(click.begin() + 6, click.end()));
    got = PollFor(3);
    ASSERT_EQ(got.size(), 3u);
    // The completed click gives its usual three messages, and the first already has the right
    // point, 2 * 65536 + 1 = 131073, so no byte was lost at the cut.
    EXPECT_EQ(got[0].lParam, Platform::LParam(2 * 65536 + 1));
}

TEST_F(TestingMasterFixture, WithoutAMasterNothingIsSent)
{
    // No option, and an option without a port: no connection and no message.
    connection.Connect(Utility::CommandLine(options, std::vector<std::wstring>{L"kestrune"}));
    EXPECT_FALSE(connection.IsConnected());
    Connect(L"localhost");
    EXPECT_FALSE(connection.IsConnected());
    // Sending and polling without a connection do nothing, so callers need not check for one
    // first.
    connection.SendStatus(L"PatchingComplete", L"");
    connection.Poll(window);
    EXPECT_TRUE(g_boxes.empty());

    // A master that is not listening: one message box, and the client runs on.
    Connect(L"127.0.0.1:" + std::to_wstring(ClosedPort()));
    EXPECT_FALSE(connection.IsConnected());
    // The list was still empty just before this attempt, so the single box comes from the refused
    // connection.
    EXPECT_EQ(g_boxes, (std::vector<std::pair<std::string, std::string>>{{"Error", "Unable to connect"}}));
    connection.SendStatus(L"PatchingComplete", L"");
}

TEST_F(TestingMasterFixture, ClosedOrMisbehavingMasterDoesNotStopTheClient)
{
    ConnectToPeer();
    peer.CloseClient();
    // Several rounds are needed because the first write after the peer has closed can still
    // succeed and only a later one fail. By default such a write raises SIGPIPE, which would end
    // the process.
    for (int i = 0; i < 5; ++i)
    {
        connection.Poll(window);
        connection.SendStatus(L"EnterFrameLoop", L"");
    }
    EXPECT_EQ(window.Size(), 0u);

    TestingMasterPeer other;
    // The same connection object is used again, so connecting must also work after an earlier
    // master has gone.
    Connect(other.Address());
    ASSERT_TRUE(other.Accept());
    other.Send({42, 1, 2, 3}); // an id the client does not know
    // Capturing starts before the first poll of the bad message, since the warning is printed
    // while polling. The client then drops the connection, which ends the loop early.
    testing::internal::CaptureStdout();
    for (int i = 0; i < 50 && connection.IsConnected(); ++i)
    {
        connection.Poll(window);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::fflush(stdout);
    const std::string warning = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(connection.IsConnected());
    EXPECT_NE(warning.find("cannot be read"), std::string::npos) << warning;
}

TEST_F(TestingMasterFixture, FrameClockReportsStatisticsAtMostOnceASecond)
{
    TestingMasterPeer master;
    // The clock below is given no connection, so its reports go through the process-wide one
    // created here and not through the fixture's own.
    Client::CreateTestingMasterConnection(Utility::CommandLine(options, std::vector<std::wstring>{L"kestrune", L"-tm", master.Address()}));
    ASSERT_TRUE(master.Accept());
    TestingMasterPeer::ClientMessage message;
    ASSERT_TRUE(master.Read(message));
    ASSERT_EQ(message.id, 155);

    Client::FrameClock clock;
    for (std::uint64_t now = 10000; now <= 12500; now += 10) // 251 frames of 10 ms over 2.5 s
        clock.Tick(now);
    std::vector<std::wstring> reports;
    // The number of reports is not assumed: reading goes on until none arrives for 200 ms.
    while (master.Read(message, std::chrono::milliseconds(200)))
    {
        EXPECT_EQ(message.name, L"PerformanceStats");
        reports.push_back(message.value);
    }
    // More than 1000 ms must have passed: 11000 is exactly 1000 after the first tick and does not
    // count, so 11010 reports; 12010 falls short in the same way and 12020 reports. The next would
    // be due at 13020, after the last tick.
    ASSERT_EQ(reports.size(), 2u); // at 11010 and 12020 ms
    // Mean 10 over the ring of 100 samples, which no longer holds the first frame's 0.
    EXPECT_EQ(reports[1].substr(0, 5), L"10 0 ");
    // The third number differs from run to run, so it is only required to be above zero.
    EXPECT_GT(std::stoull(reports[1].substr(5)), 0u);
    // Ends the process-wide connection, so that clocks in later tests do not report to this
    // master.
    Client::DestroyTestingMasterConnection();
}
