/*
 * Tests ConnectWorker against loopback ports: a connection that succeeds, one that is refused, one
 * that nobody takes, and one still pending when its worker is destroyed. The tests wait with
 * WaitUntil for a condition instead of sleeping for a fixed time. Leaked sockets show as a change
 * in the number of open descriptors, so the counts compared must be taken with the same other
 * sockets open.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "network/connect_worker.h"
#include "platform/socket/socket.h"

namespace
{
    using Network::ConnectWorker;

    // The condition is tested before the clock, so one that already holds passes even with a limit
    // of zero. False means that the time ran out.
    bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done())
        {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // The iterator's own descriptor for the directory is counted too; it is there in each count
    // and so cancels out.
    std::size_t OpenDescriptors()
    {
        std::size_t count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
            ++count;
        return count;
    }

    TEST(ConnectWorker, ConnectsOnItsThreadAndIsTakenWhenFinished)
    {
        std::uint16_t port = 0;
        // Nothing here accepts the connection: the kernel completes it from the listen queue.
        const int listener = Platform::Socket::ListenLoopback(port);
        ConnectWorker worker("127.0.0.1", std::to_string(port));
        ASSERT_TRUE(WaitUntil([&] { return worker.IsFinished(); }));
        std::unique_ptr<Network::TcpStream> stream = worker.TakeStream();
        ASSERT_TRUE(stream);
        EXPECT_TRUE(stream->IsConnected());
        Platform::Socket::Close(listener);
    }

    TEST(ConnectWorker, RefusedConnectionGivesNoStream)
    {
        std::uint16_t port = 0;
        // Opening a listener and closing it at once yields a port number on which nobody listens.
        Platform::Socket::Close(Platform::Socket::ListenLoopback(port));
        ConnectWorker worker("127.0.0.1", std::to_string(port));
        ASSERT_TRUE(WaitUntil([&] { return worker.IsFinished(); }));
        EXPECT_FALSE(worker.TakeStream());
    }

    TEST(ConnectWorker, UntakenStreamIsClosedWithTheWorker)
    {
        std::uint16_t port = 0;
        const int listener = Platform::Socket::ListenLoopback(port);
        // Counted with the listener open, which is why it is closed only after the comparison.
        const std::size_t before = OpenDescriptors();
        {
            ConnectWorker worker("127.0.0.1", std::to_string(port));
            ASSERT_TRUE(WaitUntil([&] { return worker.IsFinished(); }));
        }
        EXPECT_EQ(OpenDescriptors(), before);
        Platform::Socket::Close(listener);
    }

    TEST(ConnectWorker, DestroyingAWorkerStillConnectingNeitherHangsNorLeaks)
    {
        // A listener whose accept queue is full: further connection attempts get no answer.
        const int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(listener, 0), 0);
        // The bind left the port at 0 for the kernel to choose; this reads back the choice.
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        const std::string port = std::to_string(ntohs(address.sin_port));
        std::vector<std::unique_ptr<Network::TcpStream>> fillers;
        // Linux queues one connection more than the backlog, here one in all, so the second filler
        // already meets a full queue. Both stay in the vector to keep things that way.
        for (int i = 0; i < 2; ++i)
            fillers.push_back(std::make_unique<Network::TcpStream>("127.0.0.1", port, true, std::chrono::milliseconds(300)));

        const std::size_t before = OpenDescriptors();
        const auto start = std::chrono::steady_clock::now();
        {
            ConnectWorker worker("127.0.0.1", port, std::chrono::milliseconds(800));
        }
        // The destructor may wait up to DestroyWait for its thread; the extra second allows for a
        // slow machine.
        EXPECT_LT(std::chrono::steady_clock::now() - start, ConnectWorker::DestroyWait + std::chrono::seconds(1));
        // The abandoned attempt ends on its own within its connect time-out and closes its socket.
        EXPECT_TRUE(WaitUntil([&] { return OpenDescriptors() == before; }));
        close(listener);
    }
}
