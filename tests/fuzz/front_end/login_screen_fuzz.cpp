// The front end as the player meets it (the pre-game state and the login screen on the sample
// layouts, no device) fed three untrusted inputs at once: a saved login file, a news body from the
// web host and whatever the login server sends after the key exchange. Each input logs in with an
// empty password (so the saved file is read) against the loopback login peer, which then sends the
// input's server bytes enciphered; the screen runs until the connection ends or a bounded number of
// frames passed. Input: byte 0 is the saved file's length (its bytes follow), then a 16-bit little-
// endian length and the news body, then the server's bytes.

#include "recording_state_stack.h"
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "data/sample_data.h"
#include "http_server.h"
#include "login_server.h"
#include "network/login_session.h"
#include "platform/socket/socket.h"
#include "state_stack/state_stack.h"
#include "states/front_end/login_screen_parts.h"
#include "states/front_end/login_state.h"
#include "states/front_end/pre_game_host.h"
#include "ui/controls/standard/combo_box.h"
#include "ui/controls/standard/text_box.h"
#include "ui/controls/ui_root.h"
#include "utility/string_conversion.h"
#include "utility/log.h"

namespace
{
    namespace fs = std::filesystem;

    struct FuzzStack : Fixtures::RecordingStateStack
    {
        FuzzStack() : RecordingStateStack(false) {}
    };

    struct FuzzSettings : States::LoginSettings
    {
        bool GetSaveLogin() const override { return true; }
        void SetUsername(const std::wstring&) override {}
        void SetGateway(const std::wstring&) override {}
        void RemoveHashedPasswordAndSave() override {}
        std::wstring GetUsername() const override { return L"sailor"; }
        std::wstring GetGateway() const override { return L""; }
        void SetSaveLogin(bool) override {}
        ChangedEvent* SettingChanged() override { return &changed; }
        ChangedEvent changed;
    };

    std::vector<std::uint8_t> SampleFile(const char* relative)
    {
        std::ifstream in(std::string(KESTRUNE_CONTENT_DIR) + "/" + relative, std::ios::binary);
        if (!in)
        {
            std::fprintf(stderr, "login_screen_fuzz: no sample file %s\n", relative);
            std::abort();
        }
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // What every input shares: the sample tables and layouts, the web host and a documents folder.
    struct Shared
    {
        Shared()
        {
            std::string pattern = (fs::temp_directory_path() / "login_screen_fuzz_XXXXXX").string();
            if (::mkdtemp(pattern.data()) == nullptr)
                std::abort();
            documents = pattern;
            ::setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
            saved = documents / "My Games" / "Kestrune" / "production_login.credentials";
            fs::create_directories(saved.parent_path());
            auto files = Data::Testing::SampleDataFiles();
            for (const char* path : {"Metadata/UI/PreGameState/PreGameState.ui", "Metadata/UI/PreGameState/LoginScreen.ui",
                                     "Metadata/UI/named_colours.txt"})
                files[std::wstring(path, path + std::strlen(path))] = SampleFile(path);
            pack = std::make_unique<Data::Testing::DataPack>(files);
            const std::wstring url = http.Url("/public/motd.txt");
            webHost = url.substr(7, url.size() - 7 - std::wstring(L"/public/motd.txt").size());
        }
        fs::path documents;
        fs::path saved;
        std::unique_ptr<Data::Testing::DataPack> pack;
        Peers::HttpServer http;
        std::wstring webHost;
    };

    Shared& Context()
    {
        static Shared shared;
        return shared;
    }

    struct Input
    {
        std::vector<std::uint8_t> savedFile;
        std::string news;
        std::vector<std::uint8_t> server;
    };

    Input Split(const std::uint8_t* data, std::size_t size)
    {
        Input input;
        std::size_t at = 0;
        const std::size_t savedLength = size > 0 ? data[at++] : 0;
        const std::size_t saved = std::min(savedLength, size - at);
        input.savedFile.assign(data + at, data + at + saved);
        at += saved;
        std::size_t newsLength = 0;
        if (size - at >= 2)
        {
            newsLength = std::size_t(data[at]) | std::size_t(data[at + 1]) << 8;
            at += 2;
        }
        const std::size_t news = std::min(newsLength, size - at);
        input.news.assign(reinterpret_cast<const char*>(data + at), news);
        at += news;
        input.server.assign(data + at, data + size);
        return input;
    }

    // Reads what the screen shows, so that the sanitizers see any bad text.
    volatile std::size_t sink = 0;
    void Look(const States::PreGameHost& host, const States::LoginState& login)
    {
        if (UI::Controls::Element* news = login.NewsText())
            if (auto* source = news->GetTextSource())
                sink = sink + source->GetText().size();
        sink = sink + host.queuedMessages.size();
    }
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Log lines of broken server messages are expected here; writing them would only slow the run.
    Utility::CurrentLog = nullptr;
    Context();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Shared& shared = Context();
    const Input input = Split(data, size);
    {
        std::ofstream out(shared.saved, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(input.savedFile.data()), std::streamsize(input.savedFile.size()));
    }
    shared.http.Route("/public/motd.txt", Peers::HttpServer::Response(200, input.news));
    Peers::LoginServer server;

    FuzzStack stack;
    FuzzSettings settings;
    auto host = std::make_shared<States::PreGameHost>(stack, nullptr);
    States::LoginState::Services services;
    services.tickCount = [] { return 1000u; };
    services.now = [] { return std::int64_t(1893456000); };
    services.openBrowser = [](const std::wstring&) {};
    services.closeWindow = [] {};
    services.sendStatus = [](const std::string&) {};
    auto login = std::make_shared<States::LoginState>(stack, settings, services);
    login->SetWebHost(shared.webHost);
    login->SetLoginPort(std::to_wstring(server.Port()));
    States::InstallLoginScreenParts(*login, [] { return std::int64_t(1893456000); });
    stack.registry = {{host->GetName(), host}, {login->GetName(), login}};
    stack.PushState(host);

    const auto frame = [&] {
        const auto states = stack.stack;
        for (auto it = states.rbegin(); it != states.rend(); ++it)
            (*it)->FrameMove(0, 16);
        Look(*host, *login);
    };
    // The news first: a bounded wait for the body (or its failure) to reach the screen.
    for (int i = 0; i < 400 && login->NewsText() != nullptr; ++i)
    {
        auto* source = login->NewsText()->GetTextSource();
        if (source != nullptr && source->GetText() != L"Downloading...")
            break;
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // An empty password with remember-login on: the saved file is read; a bad one stops here.
    if (login->GatewayBox() != nullptr && login->PasswordBox() != nullptr)
    {
        login->GatewayBox()->SetText(L"127.0.0.1");
        login->PasswordBox()->SetText(L"");
        UI::Controls::KeyEventArgs enter;
        enter.key = 13;
        host->GetUIRoot().unhandledInput.keyDown.Raise(&enter);
        const auto& session = host->GetLoginSession();
        // The connection starts on a later frame; a saved file that does not read ends it early.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        for (int i = 0; session && std::chrono::steady_clock::now() < deadline; ++i)
        {
            if (server.WaitSecured(std::chrono::milliseconds(0)) && session->GetState() == Sessions::LoginSession::State::Secured)
                break;
            if (i > 100 && session->GetState() == Sessions::LoginSession::State::NotConnected)
                break;
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (session && session->GetState() == Sessions::LoginSession::State::Secured)
        {
            server.Send(input.server);
            server.CloseClient();
            for (int i = 0; i < 200 && host->GetLoginSession() &&
                            host->GetLoginSession()->GetState() != Sessions::LoginSession::State::NotConnected;
                 ++i)
            {
                frame();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            frame();
        }
    }
    stack.PopStates(stack.GetStateCount());
    return 0;
}
