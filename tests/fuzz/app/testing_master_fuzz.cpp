// Arbitrary bytes from a testing master: the client connects to a master of this process (the test
// peer), which answers the hello with the input and closes; the client then polls as its frame does
// until it has read everything, turning key and click messages into window input. Messages it cannot
// frame close the connection with a log line; nothing else may escape, and every input posted must
// be one of the messages the master can ask for.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/command_line.h"
#include "app/testing_master.h"
#include "fuzz_log.h"
#include "platform/input/input_queue.h"
#include "platform/window/window.h"
#include "testing_master_peer.h"

namespace
{
    void NoBox(const std::string&, const std::string&) {}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Utility::CommandLineOptions options = [] {
        Utility::CommandLineOptions made{L"kestrune"};
        Utility::DeclareClientOptions(made);
        return made;
    }();
    if (size > 8192)
        return 0;
    Fuzz::CheckedLog::Install();
    Platform::SetMessageBoxPresenter(&NoBox);
    Peers::TestingMasterPeer peer;
    Client::TestingMasterConnection connection;
    connection.Connect(Utility::CommandLine(options, std::vector<std::wstring>{L"kestrune", L"-tm", peer.Address()}));
    if (!connection.IsConnected() || !peer.Accept())
        std::abort();
    Peers::TestingMasterPeer::ClientMessage hello;
    if (!peer.Read(hello) || hello.id != 155)
        std::abort();
    peer.Send(std::vector<std::uint8_t>(data, data + size));
    peer.CloseClient();
    Platform::InputQueue window;
    for (int frame = 0; frame < 8 && connection.IsConnected(); ++frame)
        connection.Poll(window);
    Platform::InputMessage message;
    while (window.TryPop(message))
        if (message.message != Platform::Message::kKeyDown && message.message != Platform::Message::kKeyUp &&
            message.message != Platform::Message::kMouseMove && message.message != Platform::Message::kLeftButtonDown &&
            message.message != Platform::Message::kLeftButtonUp)
            std::abort();
    return 0;
}
