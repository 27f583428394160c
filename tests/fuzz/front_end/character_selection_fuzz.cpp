// The character-selection state and its account panel fed arbitrary lists and events: each input is
// a run of operations read from the bytes (character lists with any counts, names, leagues, levels,
// class ids up to 255 and last-played indexes; league lists; play results; keys; league choices;
// frames). The state runs on the pre-game state with a session secured with a quiet login peer, so
// that the lists arrive through the session's events exactly as the server's would.

#include "recording_state_stack.h"
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "data/sample_data.h"
#include "file/input_file_stream.h"
#include "font_fixture.h"
#include "login_server.h"
#include "network/login_session.h"
#include "recording_device.h"
#include "renderer/device_resource_manager.h"
#include "state_stack/state_stack.h"
#include "states/front_end/account_panel.h"
#include "states/front_end/pre_game_host.h"
#include "states/front_end/select_character_state.h"
#include "ui/controls/standard/combo_box.h"
#include "ui/controls/ui_root.h"
#include "ui/image_library.h"
#include "ui/renderer_2d.h"

namespace
{
    using SelectionStack = Fixtures::RecordingStateStack;

    // A state that adds nothing to the base but its name. World registers one for each of six
    // other screens, so that a name can be registered without building the real screen.
    class Named : public States::State
    {
    public:
        explicit Named(const std::wstring& name) : State(name, false, false, false) {}
    };

    // Hands out the input's bytes in order without owning them. A read past the end gives zeros
    // instead of failing, so an operation cut short by the end of the input still completes.
    class Reader
    {
    public:
        Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
        bool Done() const { return at_ >= size_; }
        std::uint8_t U8() { return at_ < size_ ? data_[at_++] : 0; }
        // The first byte is the highest: 01 02 03 04 reads as 0x01020304. If only 01 02 are left,
        // the missing bytes count as zero and the result is 0x01020000.
        std::uint32_t U32()
        {
            std::uint32_t v = 0;
            for (int i = 0; i < 4; ++i)
                v = (v << 8) | U8();
            return v;
        }
        // Up to 40 characters, any code units a wire string could carry.
        std::wstring Text()
        {
            const std::size_t length = U8() % 41;
            std::wstring text;
            // The remainder keeps each unit below 0xD800, so no surrogate ever appears: 0xFFFF
            // becomes 0x27FF. The text ends early when the bytes run out, whatever length was
            // asked for.
            for (std::size_t i = 0; i < length && !Done(); ++i)
                text.push_back(static_cast<wchar_t>((U8() << 8 | U8()) % 0xD800));
            return text;
        }

    private:
        const std::uint8_t* data_;
        std::size_t size_;
        std::size_t at_ = 0;
    };

    std::vector<std::uint8_t> ContentFile(const char* relative)
    {
        // A file that cannot be opened gives an empty vector, not an error.
        std::ifstream in(std::string(KESTRUNE_CONTENT_DIR) + "/" + relative, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    struct World
    {
        World()
        {
            UITest::AddTestFonts();
            auto files = Data::Testing::SampleDataFiles();
            for (const char* path : {"Metadata/UI/PreGameState/PreGameState.ui", "Metadata/UI/PreGameState/CharacterSelectionScreen.ui",
                                     "Metadata/UI/named_colours.txt", "Metadata/UI/ImageDefinitions.txt", "Art/2DArt/UIImages/AccountPanel.png"})
                files[std::wstring(path, path + std::strlen(path))] = ContentFile(path);
            pack = std::make_unique<Data::Testing::DataPack>(files);
            auto& manager = Resource::GetDeviceResourceManager();
            manager.OnDeviceCreated(device);
            manager.OnDeviceReset(device);
            UI::Renderer2D& r = UI::Renderer2D::Get();
            r.uiSettingsLoaded = true;
            r.referenceWidth = 2560;
            r.referenceHeight = 1600;
            r.OnCreateDevice(device);
            r.OnResetDevice(device, device.GetBackBufferDescription());
            File::InputFileStream definitions(L"Metadata/UI/ImageDefinitions.txt", File::CurrentPack);
            UI::ImageLibrary::Get().ReadDefinitions(definitions);

            host = std::make_shared<States::PreGameHost>(stack, nullptr);
            selection = std::make_shared<States::SelectCharacterState>(stack);
            for (const wchar_t* name : {L"LoginState", L"WaitingState", L"CreateCharacterState", L"DeleteCharacterState", L"ChangePasswordState",
                                        L"InGameState"})
                stack.Register(std::make_shared<Named>(name));
            stack.Register(host);
            stack.Register(selection);
            // Pushed before Connect, which dereferences the host's login session. Reset leaves
            // this bottom state in place.
            stack.PushState(host);
            Connect();
        }

        void Connect()
        {
            auto& session = *host->GetLoginSession();
            session.Connect(L"127.0.0.1", std::to_wstring(server.Port()));
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            // Update must be called again and again for the session to move on to Secured. After
            // ten seconds the loop just gives up, and the next Reset sees the unsecured state and
            // tries again.
            while (session.GetState() != Sessions::LoginSession::State::Secured && std::chrono::steady_clock::now() < deadline)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                session.Update();
            }
        }

        // The screen entered afresh over the pre-game state; a session lost by a logout is
        // connected again.
        void Reset()
        {
            // Pops everything above the bottom state: with three states, two go. The test also
            // keeps the unsigned subtraction from wrapping on an empty stack.
            if (stack.stack.size() > 1)
                stack.PopStates(stack.stack.size() - 1);
            if (host->GetLoginSession()->GetState() != Sessions::LoginSession::State::Secured)
            {
                // Return to login made a fresh Enter necessary only for the session: connect again.
                Connect();
            }
            // Comes last, so that the old entry is gone and any reconnection has been tried before
            // the screen is entered.
            stack.PushState(selection);
        }

        void Frame()
        {
            // Walks a copy, because a FrameMove may change the stack. The search skips a state
            // that an earlier one removed in this frame, and a state pushed meanwhile waits for
            // the next frame.
            const auto states = stack.stack;
            for (const auto& state : states)
                if (std::find(stack.stack.begin(), stack.stack.end(), state) != stack.stack.end())
                    state->FrameMove(0, 16);
        }

        UITest::RecordingDevice device;
        std::unique_ptr<Data::Testing::DataPack> pack;
        // As a member it exists before the constructor's body runs, so Connect can ask for its
        // port, and later reconnections reach the same peer.
        Peers::LoginServer server;
        SelectionStack stack;
        std::shared_ptr<States::PreGameHost> host;
        std::shared_ptr<States::SelectCharacterState> selection;
    };
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Built on the first input and never freed, so the costly setup happens once. The same state
    // objects serve every input; only Reset separates one run from the next.
    static World* world = new World();
    World& w = *world;
    w.Reset();
    Reader in(data, size);
    Sessions::LoginSession& session = *w.host->GetLoginSession();
    // At most 64 operations, which bounds the time a long input can take.
    for (int step = 0; step < 64 && !in.Done(); ++step)
    {
        switch (in.U8() % 7)
        {
        case 0:
        {
            Sessions::CharacterList list;
            const std::size_t count = in.U8() % 24;
            // Stops with the bytes, so the list can be shorter than count. A record begun on the
            // last bytes is filled up with zeros and empty text.
            for (std::size_t i = 0; i < count && !in.Done(); ++i)
            {
                Network::CharacterRecord c;
                c.name = in.Text();
                c.league = in.Text();
                c.level = in.U32();
                c.classIndex = in.U8();
                list.characters.push_back(c);
            }
            // Any 32-bit value, not limited by the number of characters just read.
            list.trailing = in.U32();
            session.OnCharacterList.Raise(list);
            break;
        }
        case 1:
        {
            // Unlike the characters, the count of up to seven stands even when the bytes run out:
            // the remaining leagues get empty names and a zero flag.
            std::vector<Network::LeagueRecord> leagues(in.U8() % 8);
            for (auto& league : leagues)
            {
                league.name = in.Text();
                league.flags[0] = in.U8();
            }
            session.OnLeagueList.Raise(leagues);
            break;
        }
        case 2:
            session.OnSelectCharacterResult.Raise(in.U8());
            break;
        case 3:
        {
            static constexpr std::int32_t kKeys[] = {0x26, 0x28, 13, 27, 0x41};
            UI::Controls::KeyEventArgs args;
            args.key = kKeys[in.U8() % 5];
            w.host->GetUIRoot().unhandledInput.keyDown.Raise(&args);
            break;
        }
        case 4:
            // Without a panel the pick byte is not consumed, and the next step reads it as its
            // operation.
            if (auto* panel = w.selection->GetAccountPanel())
            {
                auto* box = panel->GetLeagueBox();
                const std::uint8_t pick = in.U8();
                // The empty test comes first because the remainder would divide by zero. With
                // three leagues a pick of 200 selects index 2. The event is raised only if the box
                // accepts the index.
                if (!box->items.empty() && box->SetSelectedIndex(pick % static_cast<std::int32_t>(box->items.size())))
                    box->RaiseSelectionChanged();
            }
            break;
        case 5:
            // Closes one state lying over the selection. More than two are required, so the pop
            // cannot take away the bottom two.
            if (w.stack.GetTopState() != w.selection && w.stack.stack.size() > 2)
                w.stack.PopStates(1);
            break;
        default:
            w.Frame();
            break;
        }
        // If an operation left the pre-game state alone, or nothing, the screen is entered again
        // so that the remaining bytes still reach it. A state lying on top is left for operation
        // 5.
        if (w.stack.GetTopState() != w.selection && w.stack.stack.size() <= 1)
            w.Reset();
    }
    // Events raised by the last operations get a frame even if the input held no frame operation.
    w.Frame();
    return 0;
}
