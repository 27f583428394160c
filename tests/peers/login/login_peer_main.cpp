// The login peer as a program of its own, for a person trying the client by hand: it listens on
// 127.0.0.1 at the port given and answers for one account (logins, saved logins, password changes,
// account creation) until it is interrupted.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "login_server.h"
#include "utility/string_conversion.h"

namespace
{
    volatile std::sig_atomic_t g_stop = 0;
    void OnSignal(int) { g_stop = 1; }

    int Usage(const char* program)
    {
        std::fprintf(stderr, "usage: %s PORT [ACCOUNT PASSWORD]\n  PORT 1-65535; the account defaults to sailor / harbour-lights\n",
                     program);
        return 2;
    }
}

// The sample account's characters, in two leagues, and the instance its play requests name: the
// next port up on this machine.
static void SampleCharacters(Peers::LoginServer::Options& options)
{
    options.leagues = {{L"Standard", false}, {L"Hardcore", true}};
    options.characters = {{L"Wavecutter", L"Standard", 12, 2}, {L"Ironkeel", L"Hardcore", 7, 1}, {L"Saltwhisper", L"Standard", 3, 3}};
    options.lastPlayed = 0;
    Peers::LoginServer::Options::Instance instance;
    instance.port = static_cast<std::uint16_t>(options.port == 65535 ? 65535 : options.port + 1);
    instance.ticket = 1;
    instance.areaHash = 0x1001;  // the sample content's first area, "harbour"

    for (std::size_t i = 0; i < instance.keyBlock.size(); ++i)
        instance.keyBlock[i] = static_cast<std::uint8_t>(i * 7 + 3);
    options.instance = instance;
}

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 4)
        return Usage(argv[0]);
    char* end = nullptr;
    const long port = std::strtol(argv[1], &end, 10);
    if (end == argv[1] || *end != '\0' || port < 1 || port > 65535)
        return Usage(argv[0]);
    Peers::LoginServer::Options options;
    options.port = static_cast<std::uint16_t>(port);
    options.account = Peers::LoginServer::Options::Account{L"sailor", L"harbour-lights"};
    try
    {
        if (argc == 4)
            options.account = Peers::LoginServer::Options::Account{Utility::ToWideString(argv[2]), Utility::ToWideString(argv[3])};
    }
    catch (const std::exception&)
    {
        std::fprintf(stderr, "the account name and password must be UTF-8\n");
        return 2;
    }
    SampleCharacters(options);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    try
    {
        Peers::LoginServer server(options);
        std::printf("login peer listening on 127.0.0.1:%u for account %s\n", unsigned(server.Port()),
                    Utility::ToNarrowString(options.account->name).c_str());
        std::fflush(stdout);
        while (!g_stop)
        {
            if (auto message = server.NextMessage(std::chrono::milliseconds(200)))
                std::printf("client message %u\n", unsigned(message->id));
            std::fflush(stdout);
        }
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
