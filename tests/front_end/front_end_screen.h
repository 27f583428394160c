#pragma once
// The screen the front-end dialog and account-screen tests run on: the UI renderer at the 2560 x
// 1600 reference on the recording null device, the test fonts and style values, a pack holding the
// sample content's front-end layouts, a UI root driven by window messages as the user gives them,
// a state stack, and a login session connected to the loopback login peer on demand.

#include "await_login_peer.h"
#include "pump_until.h"
#include "recording_state_stack.h"
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "file/pack_file.h"
#include "font_fixture.h"
#include "login_server.h"
#include "network/login_session.h"
#include "pack/pack_builder.h"
#include "platform/socket/socket.h"
#include "recording_device.h"
#include "renderer/device_resource_manager.h"
#include "state_stack/state_stack.h"
#include "ui/controls/element.h"
#include "ui/controls/standard/click_sounds.h"
#include "ui/controls/style_variables.h"
#include "ui/controls/ui_root.h"
#include "ui/image_library.h"
#include "ui/renderer_2d.h"

namespace FrontEndTest
{
    inline std::vector<std::uint8_t> ContentFile(const std::wstring& relative)
    {
        std::ifstream in(std::string(KESTRUNE_CONTENT_DIR) + "/" + std::string(relative.begin(), relative.end()), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    using Stack = Fixtures::RecordingStateStack;

    struct SilentClicks : UI::Controls::Standard::ClickSoundPlayer
    {
        std::shared_ptr<UI::Controls::Standard::ClickSound> Load(const std::wstring&) override { return nullptr; }
        void Play(const UI::Controls::Standard::ClickSound&) override {}
    };

    class ScreenTest : public ::testing::Test
    {
    protected:
        ScreenTest()
        {
            previousClicks_ = UI::Controls::Standard::SetClickSoundPlayer(&clicks_);
            EXPECT_TRUE(UITest::AddTestFonts());
            std::vector<Fixtures::PackEntry> files{{L"Metadata/UI/named_colours.txt", Fixtures::Utf16Text(L"")}};
            for (const wchar_t* layout : {L"Metadata/UI/PreGameState/CreateAccountScreen.ui", L"Metadata/UI/PreGameState/ChangePasswordScreen.ui"})
            {
                files.emplace_back(layout, ContentFile(layout));
                EXPECT_FALSE(files.back().bytes.empty()) << "missing sample layout";
            }
            pack_ = std::make_unique<Fixtures::TestPack>(files);
            reader_ = pack_->Open();
            File::CurrentPack = reader_.get();
            auto& manager = Resource::GetDeviceResourceManager();
            manager.OnDeviceCreated(device_);
            manager.OnDeviceReset(device_);
            UI::Renderer2D& r = UI::Renderer2D::Get();
            previous_ = {r.referenceWidth, r.referenceHeight, r.backBufferWidth, r.backBufferHeight, r.scaleX, r.scaleY};
            r.uiSettingsLoaded = true;
            r.referenceWidth = 2560;
            r.referenceHeight = 1600;
            r.uiScaleFactor = 1.0f;
            EXPECT_EQ(r.OnCreateDevice(device_), Platform::kOk);
            EXPECT_EQ(r.OnResetDevice(device_, device_.GetBackBufferDescription()), Platform::kOk);
            UI::Controls::AddStyleString(L"$fontName", L"DejaVu Sans");
            UI::Controls::AddStyleNumber(L"$globalFontSizeNormal", 16.0f);
            UI::Controls::AddStyleNumber(L"$globalFontSizeMediumNormal", 18.0f);
            UI::Controls::AddStyleNumber(L"$buttonHeight", 40.0f);
            UI::Controls::AddStyleNumber(L"$buttonWidth", 200.0f);
            UI::Controls::AddStyleColour(L"$inputTextColour", 0xFFE0D0B0u);
            UI::Controls::AddStyleColour(L"$globalTextColour", 0xFFE0E0E0u);
            UI::Controls::AddStyleColour(L"$globalBackgroundColour", 0xF0101010u);
            ui = std::make_unique<UI::Controls::UIRoot>();
        }
        ~ScreenTest() override
        {
            // The screens leave before the UI root they laid out in, as under the pre-game state.
            stack.PopStates(stack.GetStateCount());
            stack.registry.clear();
            session.reset();
            server.reset();
            ui.reset();
            UI::Renderer2D& r = UI::Renderer2D::Get();
            r.OnLostDevice();
            r.OnDestroyDevice();
            // The tests after this one see the screen they would have seen without it.
            r.referenceWidth = previous_.referenceWidth;
            r.referenceHeight = previous_.referenceHeight;
            r.backBufferWidth = previous_.backBufferWidth;
            r.backBufferHeight = previous_.backBufferHeight;
            r.scaleX = previous_.scaleX;
            r.scaleY = previous_.scaleY;
            UI::ImageLibrary::Get().Clear();
            UI::Controls::ClearStyleTables();
            auto& manager = Resource::GetDeviceResourceManager();
            manager.OnDeviceLost();
            manager.OnDeviceDestroyed();
            UITest::CollectUnusedResources();
            File::CurrentPack = nullptr;
            UI::Controls::Standard::SetClickSoundPlayer(previousClicks_);
        }

        UI::Controls::Element& Top() { return ui->GetRootControl(); }

        bool Message(std::uint32_t message, Platform::WParam w, Platform::LParam l = 0)
        {
            return ui->HandleWindowMessage(nullptr, message, w, l);
        }
        // A key as the keyboard gives it: down, its character when it has one, up.
        void Key(std::uint32_t key, wchar_t character = 0)
        {
            Message(Platform::Message::kKeyDown, key, 1);
            if (character != 0)
                Message(Platform::Message::kChar, static_cast<Platform::WParam>(character), 1);
            Message(Platform::Message::kKeyUp, key, static_cast<Platform::LParam>(0xC0000001u));
        }
        void Type(const std::wstring& text)
        {
            for (wchar_t c : text)
            {
                const wchar_t upper = (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : c;
                Key(static_cast<std::uint32_t>(upper), c);
            }
        }
        // A frame of the UI root (lazy layouts settle).
        void Frame() { ui->Update(16); }
        // A left click at the centre of the control, through the UI root's hit test.
        void Click(const UI::Controls::Element& control)
        {
            Frame();
            const UI::FloatRect r = control.GetScreenRect();
            const int x = static_cast<int>((r.left + r.right) / 2.0f), y = static_cast<int>((r.top + r.bottom) / 2.0f);
            const auto point = static_cast<Platform::LParam>((y & 0xFFFF) << 16 | (x & 0xFFFF));
            Message(Platform::Message::kMouseMove, 0, point);
            Message(Platform::Message::kLeftButtonDown, 1, point);
            Message(Platform::Message::kLeftButtonUp, 0, point);
        }

        // Starts the login peer and connects the session to it through the key exchange.
        void ConnectToPeer()
        {
            server = std::make_unique<Peers::LoginServer>();
            session->Connect(L"127.0.0.1", std::to_wstring(server->Port()));
            ASSERT_TRUE(Pump([&] { return session->GetState() == Sessions::LoginSession::State::Secured; }));
            const auto key = server->NextMessage();
            ASSERT_TRUE(key && key->id == 1);
        }
        bool Pump(const std::function<bool()>& done)
        {
            return Fixtures::PumpUntil(done, [this] {
                FrontEndTest::AwaitLoginPeer(session->GetStream(), std::chrono::milliseconds(1));
                session->Update();
            });
        }
        // The next client message the peer parsed, within a short wait when none is expected.
        std::optional<Peers::ClientMessage> Next(std::chrono::milliseconds wait = std::chrono::seconds(5))
        {
            return server->NextMessage(wait);
        }

        std::unique_ptr<UI::Controls::UIRoot> ui;
        Stack stack;
        std::unique_ptr<Peers::LoginServer> server;
        std::shared_ptr<Sessions::LoginSession> session = std::make_shared<Sessions::LoginSession>();

    private:
        SilentClicks clicks_;
        UI::Controls::Standard::ClickSoundPlayer* previousClicks_ = nullptr;
        UITest::RecordingDevice device_;
        std::unique_ptr<Fixtures::TestPack> pack_;
        std::unique_ptr<File::PackFile> reader_;
        struct Screen
        {
            std::uint32_t referenceWidth, referenceHeight, backBufferWidth, backBufferHeight;
            float scaleX, scaleY;
        } previous_{};
    };
}
