#pragma once
// The state at the bottom of the front end ("PreGameState"): it owns the one UI root every
// front-end screen draws into (two areas the screens lay out into, the message list, an overlay
// behind the modal panels, the options panel and the confirmation window), the one login session
// every screen shares, and the scenery behind the screens. It hands the session and its UI to the
// screens on Enter, shows queued lines in its message list, goes back to the login screen when the
// session closes, and hands the session and the instance details to "InGameState" when the login
// server sends them.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "session/instance_session.h"
#include "state_stack/state_stack.h"
#include "states/game/pre_game_state.h"
#include "ui/ui_geometry.h"

namespace Audio
{
    class Stream;
}

namespace Sessions
{
    class LoginSession;
}

namespace UI::Controls
{
    class Element;
    class UIRoot;
    struct KeyEventArgs;
    namespace Standard
    {
        class Frame;
        class Label;
    }
    namespace InGame
    {
        class MessageList;
    }
}

namespace Client
{
    class Settings;
}

namespace UI::Controls::InGame
{
    class ConfirmationWindow;
}

namespace States
{
    class InGameState;
    class PreGameHost;

    // A front-end screen that works through the shared login session and draws into one of the
    // pre-game state's areas.
    class FrontEndScreen
    {
    public:
        virtual ~FrontEndScreen() = default;
        virtual void SetLoginSession(std::shared_ptr<Sessions::LoginSession> session) = 0;
        // The pre-game state and the area of its UI root the screen lays out into.
        virtual void SetScreenArea(PreGameHost*, UI::Controls::Element*) {}
    };

    // What is drawn behind the front end's screens (the ship's hold with its camera and the class
    // characters). Made on every Enter and dropped on Exit; the front end runs without one.
    class PreGameScenery
    {
    public:
        virtual ~PreGameScenery() = default;
        virtual void Update(float elapsedSeconds) = 0;
        // The back buffer's new size after a device reset.
        virtual void OnViewportChanged(unsigned /*width*/, unsigned /*height*/) {}
        // The ship goes down to the lower deck for character selection, and back up.
        virtual void Descend() {}
        virtual void Ascend() {}
    };

    class PreGameHost : public PreGameState
    {
    public:
        using MessageSink = std::function<void(const std::wstring& line)>;
        using SessionFactory = std::function<std::shared_ptr<Sessions::LoginSession>()>;
        // InGameStateHandOver gives the in-game state the session and the details; the application
        // passes one that calls InGameState, tests one that records.
        using HandOver = std::function<void(const std::shared_ptr<State>& inGame, std::shared_ptr<Sessions::LoginSession> session,
                                            const Sessions::InstanceDetails& details)>;
        // Makes the scenery; it may throw (a ship without its camera bone), which Enter passes on.
        using SceneryFactory = std::function<std::unique_ptr<PreGameScenery>()>;

        // What the application adds on Enter and Exit: the menu music and the ambient loops.
        struct Audio
        {
            std::function<void()> enter;
            std::function<void()> exit;
        };
        // What the application does when the view changes deck: the ambience of the deck left
        // fades out and that of the deck reached fades in.
        using DeckAudio = std::function<void(bool toLowerDeck)>;
        static constexpr float DeckFadeSeconds = 3.0f;
        // The cross-fade a DeckAudio makes: either loop may be missing (its file was not found).
        static void CrossFadeDeckLoops(::Audio::Stream* leaving, ::Audio::Stream* reached);

        static constexpr const wchar_t* LayoutPath = L"Metadata/UI/PreGameState/PreGameState.ui";
        static constexpr std::uint32_t OverlayColour = 0xB4000000u;
        static constexpr float MessageListWidth = 502.0f;
        static constexpr float MessageListX = 10.0f;
        static constexpr const wchar_t* OceanWaterWarning =
            L"Ocean water can not be rendered on your graphics card. This will be fixed in a later version.";

        PreGameHost(StateStack& stack, HandOver handOver, SessionFactory makeSession = {});
        ~PreGameHost() override;

        // What the screenshot hotkey runs (the application's screenshot); empty does nothing.
        static void SetScreenshotTaker(std::function<void()> take);
        // Binds the key of "take_screenshot" to the screenshot, replacing the table's bindings.
        void RebuildHotkeys();

        void Enter() override;
        void Exit() override;
        void FrameMove(std::uint64_t now, std::uint32_t elapsed) override;
        void FrameRender(Platform::GraphicsDevice& device, double time, double elapsed) override;
        Platform::HResult OnDeviceReset(Platform::GraphicsDevice& device, const Platform::SurfaceDescription& surface) override;
        bool HandleWindowMessage(Platform::WindowHandle window, std::uint32_t message, Platform::WParam wParam,
                                 Platform::LParam lParam) override;

        // Ends the session's connection and brings the login screen back on top of this state.
        void ReturnToLogin();
        // The view of character selection (the lower deck) or of the login (the upper deck): the
        // ship moves and the ambient loops cross-fade.
        void ChangeDeck(bool toLowerDeck);

        void SetMessageSink(MessageSink sink) { sink_ = std::move(sink); }
        void SetSceneryFactory(SceneryFactory factory) { makeScenery_ = std::move(factory); }
        void SetAudio(Audio audio) { audio_ = std::move(audio); }
        void SetDeckAudio(DeckAudio deckAudio) { deckAudio_ = std::move(deckAudio); }
        const std::shared_ptr<Sessions::LoginSession>& GetLoginSession() const { return session_; }

        UI::Controls::UIRoot& GetUIRoot() { return *uiRoot_; }
        // Null outside Enter .. Exit.
        UI::Controls::Element* GetArea(int index) const { return index == 0 ? firstArea_ : index == 1 ? secondArea_ : nullptr; }
        UI::Controls::Element* GetVisibleArea() const { return visibleArea_; }
        UI::Controls::Standard::Frame* GetOverlay() const { return overlay_; }
        UI::Controls::InGame::MessageList* GetMessageList() const { return messageList_; }
        UI::Controls::Standard::Label* GetWarningLabel() const { return warningLabel_; }
        UI::Controls::Element* GetOptionsPanel() const { return optionsPanel_; }
        UI::Controls::InGame::ConfirmationWindow* GetConfirmationWindow() const { return confirmation_; }
        // The modal panel shown now (options panel, confirmation window or a dialog), or null.
        UI::Controls::Element* GetShownPanel() const { return shownPanel_; }
        PreGameScenery* GetScenery() const { return scenery_.get(); }

        // A one-button message box ("Ok") whose button does nothing more than close it.
        void ShowMessageBox(const std::wstring& title, const std::wstring& message);
        // Dims the screen behind a panel that became visible and parks the keyboard focus; gives
        // the focus back when it hides. Screens subscribe their own dialogs to it.
        void OnModalVisibilityChanged(UI::Controls::Element* control);

        // The screen in the units of a control of scale mode 3: a frame this size covers it.
        static UI::FloatSize ScreenSize();

        // The names of the front-end states that share the session, in the order they get it.
        static const std::vector<std::wstring>& ScreenNames();
        // The names of the screens drawn into the second area; the others use the first.
        static bool UsesSecondArea(const std::wstring& name);

    private:
        void SetUpUI();
        // False only when the adapter in use is known and cannot draw ocean water; asked on every
        // Enter, so a device changed since the last visit counts.
        static bool CanDrawOceanWater();
        void OnSettingsChanged(const std::wstring& section, const std::wstring& key);
        Client::Settings* hotkeySettings_ = nullptr;
        void WireScreens();
        void Layout(UI::Controls::Element* = nullptr);
        void OnOptionsClose(UI::Controls::Element*);
        void OnInstanceDetails(const std::vector<Network::SocketAddressRecord>& addresses, std::uint32_t ticket,
                               const std::wstring& characterName, const Data::RowReference& area, const Network::KeyBlock& keyBlock);
        void OnSessionClosed(std::uint8_t code);
        void Unsubscribe();
        void HandOverToGame();
        void UpdateUI(std::uint32_t elapsed);

        StateStack& stack_;
        HandOver handOver_;
        SessionFactory makeSession_;
        SceneryFactory makeScenery_;
        Audio audio_;
        DeckAudio deckAudio_;
        MessageSink sink_;
        std::shared_ptr<Sessions::LoginSession> session_;
        std::optional<Sessions::InstanceDetails> pendingDetails_;
        std::unique_ptr<PreGameScenery> scenery_;
        std::unique_ptr<UI::Controls::UIRoot> uiRoot_;
        UI::Controls::Element* visibleArea_ = nullptr;
        UI::Controls::Element* firstArea_ = nullptr;
        UI::Controls::Element* secondArea_ = nullptr;
        UI::Controls::Standard::Frame* overlay_ = nullptr;
        UI::Controls::InGame::MessageList* messageList_ = nullptr;
        UI::Controls::Standard::Label* warningLabel_ = nullptr;
        UI::Controls::Element* optionsPanel_ = nullptr;
        UI::Controls::InGame::ConfirmationWindow* confirmation_ = nullptr;
        UI::Controls::Element* shownPanel_ = nullptr;
        UI::Controls::Element* savedFocus_ = nullptr;
        bool uiBroken_ = false;
    };
}
