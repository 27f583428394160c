#pragma once
// The application state of the game world. It owns the instance session and the client world of
// the area (and, while the next instance connects, the pending pair), the in-game UI root and UI
// object, the area's minimap and the game camera. While connecting it polls the sessions; in the
// world it runs the frame in a fixed order; on a failed or lost connection it returns the stack to
// the pre-game state with the session's reason.

#include <array>
#include <bitset>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "game/components/life.h"
#include "game/game_object.h"
#include "game/object_registry.h"
#include "renderer/camera.h"
#include "items/item_entry_list.h"
#include "session/instance_session.h"
#include "states/game/camera_follow.h"
#include "states/game/character_voices.h"
#include "audio/sound_buffer.h"
#include "state_stack/state_stack.h"
#include "ui/ingame/in_game_ui.h"
#include "ui/ingame/hud/performance_overlay.h"
#include "utility/event.h"
#include "world/components/actor.h"

namespace Client
{
    class ClientWorld;
    class Minimap;
}

namespace Sessions
{
    class LoginSession;
}

namespace Platform
{
    class Window;
}

namespace Renderer
{
    class Camera;
    class RenderSystem;
}

namespace UI::Controls
{
    class Element;
    class UIRoot;
    struct MouseEventArgs;
}

namespace States
{
    // The minimap file of an area instance: 64 lowercase hexadecimal digits of the SHA-256 of
    // "production" and "tags/0.10.1" (each with its zero byte), the area id in UTF-16LE and four
    // little-endian bytes, 14012727 for a town, else the seed.
    std::wstring MinimapFileName(const std::wstring& areaId, bool town, std::uint32_t seed);

    class InGameState : public State, private Game::GameObjectListener, private Game::PlayerListener, private Game::ActorListener,
                        private Game::LifeListener
    {
    public:
        static constexpr std::uint32_t NoButton = 32;
        static constexpr float DeathCountdownSeconds = 2.5f;
        static constexpr std::uint64_t SampleIntervalMs = 250;
        static constexpr std::size_t SampleCount = 80;

        struct QueuedChatMessage
        {
            std::wstring first;
            std::wstring second;
            Items::ItemEntryList entries;
            std::uint8_t channel = 0;
        };

        // renderer: whose scene shows the current world (null in tests without one). Sessions are
        // made with the clock given (the steady clock when empty).
        InGameState(Renderer::RenderSystem* renderer, StateStack& stack, Sessions::InstanceSession::Clock clock = {});
        ~InGameState() override;

        void FrameMove(std::uint64_t now, std::uint32_t elapsed) override;
        void FrameRender(Platform::GraphicsDevice& device, double time, double elapsed) override;
        Platform::HResult OnDeviceCreated(Platform::GraphicsDevice& device, const Platform::SurfaceDescription& surface) override;
        Platform::HResult OnDeviceReset(Platform::GraphicsDevice& device, const Platform::SurfaceDescription& surface) override;
        void OnDeviceLost() override;
        void OnDeviceDestroyed() override;
        bool HandleWindowMessage(Platform::WindowHandle window, std::uint32_t message, Platform::WParam wParam, Platform::LParam lParam) override;
        void Enter() override;
        void Exit() override;

        // A new instance to connect to: from the pre-game state's hand-over and from the server.
        void OnInstanceDetails(const Sessions::InstanceDetails& details);
        // The login server's connection, handed over with the first instance: kept and read every
        // frame while the game runs (the login server still talks during play), released by Exit.
        void SetLoginSession(std::shared_ptr<Sessions::LoginSession> session) { loginSession_ = std::move(session); }
        const std::shared_ptr<Sessions::LoginSession>& GetLoginSession() const { return loginSession_; }
        void OpenEscapeMenu();
        // A voice line of the player's character, by event id (all rows of the id).
        void PlayVoiceEvent(const std::wstring& id);
        CharacterVoices& GetVoices() { return voices_; }
        std::size_t GetPendingSoundCount() const { return pendingSounds_.Count(); }

        // The main window, where the logout countdown's close request goes (none in tests without
        // a window: the request then goes nowhere).
        void SetMainWindow(std::function<Platform::Window*()> window) { mainWindow_ = std::move(window); }
        // The renderer is made after the states; main hands it over then.
        void SetRenderer(Renderer::RenderSystem* renderer) { renderer_ = renderer; }
        // Whether the mouse wheel zooms (the UI setting, read when the wheel turns).
        void SetMouseWheelZoom(std::function<bool()> enabled) { wheelZoom_ = std::move(enabled); }
        const CameraFollow& GetCameraFollow() const { return follow_; }
        Renderer::Camera& GetCamera() const { return *camera_; }
        // The number of resource generations kept when an instance is entered (at least 1).
        void SetGarbageGenerations(int generations) { garbageGenerations_ = generations; }
        int GetGarbageGenerations() const { return garbageGenerations_; }

        Client::ClientWorld* GetCurrentWorld() const { return currentWorld_.get(); }
        Client::ClientWorld* GetPendingWorld() const { return pendingWorld_.get(); }
        Sessions::InstanceSession* GetCurrentSession() const { return currentSession_.get(); }
        Sessions::InstanceSession* GetPendingSession() const { return pendingSession_.get(); }
        UI::Controls::InGame::InGameUI* GetInGameUI() const { return inGameUi_.get(); }
        UI::Controls::UIRoot& GetUIRoot() const { return *uiRoot_; }
        Client::Minimap* GetMinimap() const { return minimap_.get(); }
        int GetDeathPhase() const { return deathPhase_; }
        float GetDeathCountdown() const { return deathCountdown_; }
        int GetInteractionBlockLevel() const { return blockLevel_; }
        std::int32_t GetBlockingWindow() const { return blockingWindow_; }
        int GetEntriesCount() const { return entries_; }
        bool IsPerformanceOverlayShown() const { return showOverlay_; }
        const std::array<float, SampleCount>& GetPerformanceHistory() const { return overlay_.Latency(); }
        const Client::PerformanceOverlay& GetPerformanceOverlay() const { return overlay_; }
        std::uint64_t GetLastSampleTime() const { return lastSample_; }
        const std::deque<QueuedChatMessage>& GetQueuedChatMessages() const { return chatQueue_; }
        std::size_t GetHeldInputCount() const { return heldInputs_.size(); }
        std::uint32_t GetHeldMouseButton() const { return heldButton_; }
        Game::GameObject* GetHoveredObject() const { return hovered_; }
        Game::GameObject* GetInteractionTarget() const { return interactionTarget_; }
        // Null once the object has ended, whatever is built in its memory after it.
        Game::GameObject* GetCameraFollowedObject() const;

        // The settings the pointer and the requests read, taken from the in-game UI's settings on
        // Enter and again on every change of them.
        struct PointerOptions
        {
            bool keyPickup = false;
            bool alwaysHighlight = false;
            bool filterWhiteItems = false;
            // "auto_equip": bit 3 of the requests' flags.
            bool autoEquip = false;
            // "screen_shake": the camera shakes.
            bool screenShake = true;
            // The key bound to each action (0: unbound), by action index.
            std::array<std::uint32_t, UI::Controls::InGame::kActionCount> keys{};
        };
        const PointerOptions& GetPointerOptions() const { return pointer_; }
        // Corpses may be hovered: "corpse_targeting" is not "key", or the "enable_corpse_targeting"
        // key is held (the in-game UI's key binding says so).
        bool IsCorpseTargeting() const { return corpseTargeting_; }
        const Utility::FloatPoint& GetGroundPoint() const { return groundPoint_; }
        void SetHoverTarget(Game::GameObject* object);
        bool IsHoverCandidate(const Game::GameObject* object, bool corpsesAllowed, bool ignoreItems) const;

        // Held buttons and skill keys (code: mouse button, or 32 with the action index of a key).
        using BoundSkill = UI::Controls::InGame::InGameUI::BoundSkill;
        static constexpr std::uint32_t MouseIndex = 30;
        void AddHeldInput(std::uint32_t code, std::uint32_t index, std::shared_ptr<BoundSkill> skill);
        void PerformHeldInput();
        void PerformHeldInputIfFree();
        void OnWorldMouseDown(UI::Controls::Element* element, UI::Controls::MouseEventArgs* args);
        void OnWorldMouseUp(UI::Controls::Element* element, UI::Controls::MouseEventArgs* args);

        // Raised with the newly hovered object, or null.
        Utility::Event<Game::GameObject*> HoverChanged;

    protected:
        // The steps of the in-world frame, in the order the frame runs them.
        virtual void UpdateGroundPoint();
        // The ground point and the ray under that pixel.
        void AimAt(std::int32_t x, std::int32_t y);
        virtual void UpdateCameraAndListener(float dt);
        virtual void UpdateEffects(float dt);
        virtual void RevealOrCountDown(float dt);
        virtual void UpdateUI(std::uint32_t elapsed);
        virtual void PlayPendingSounds();
        virtual void PruneHeldInputs();
        virtual void UpdateZoom(float dt);
        virtual void UpdateHover();
        virtual void TakePerformanceSample(std::uint64_t now, std::uint32_t elapsed);

        // A pressed mouse button or skill key that acts while it is held (the request side is the
        // input work's).
        struct HeldInput
        {
            std::uint32_t button = NoButton;
            std::uint32_t index = MouseIndex;
            std::shared_ptr<BoundSkill> skill;
            // The press has asked for its interaction: the actor ends an interaction at once and
            // is ready again, and holding the button must not ask the server again and again.
            bool interacted = false;
        };
        std::vector<HeldInput> heldInputs_;

    private:
        // The ground point and the hover target at a press's pixel, before the press acts.
        void PickAtPress(const UI::Controls::MouseEventArgs& args);
        void UpdateConnecting(std::uint64_t now, std::uint32_t elapsed);
        void UpdateInWorld(std::uint64_t now, std::uint32_t elapsed);
        // A login session whose update throws is disconnected and dropped; the game goes on.
        void UpdateLoginSession();
        // Runs a session update; a throw ends the connection with its text, as a disconnect does.
        bool UpdateSession(Sessions::InstanceSession& session, std::uint64_t now, std::uint32_t elapsed);
        // By value: the text may belong to the session that leaving deletes.
        void LeaveForPreGame(std::wstring text);
        void OnEnteredInstance();
        // Unbinds the UI and drops the minimap, the scene's world and the held inputs.
        void LetGoOfArea();
        void OnAreaRegenerating();
        void SubscribeSession(Sessions::InstanceSession& session);
        void UnsubscribeSession(Sessions::InstanceSession& session);
        void ClearHoverTarget();
        void OnHoverChanged(Game::GameObject* old);
        void HandWorldLabelsTheHover();
        bool HoldsCursorItem() const;
        bool HighlightKeyUnheld() const;
        bool KeyHeld(std::uint32_t key) const;
        // A corpse-using skill sits in one of the skills bar's three mouse or five key slots.
        bool CorpseSkillBound() const;
        // The usable corpse nearest the ground point, within 30 sub-tiles of it (plus the corpse's
        // own radius); null when none.
        Game::GameObject* FindCorpseNearGroundPoint() const;
        void ReadSettings();
        void OnSettingChanged(const std::wstring& section, const std::wstring& key);
        void ListenToSettings(UI::Controls::InGame::InGameSettings* settings);
        bool DropCursorItem();
        std::uint8_t BuildRequestFlags() const;
        void DropHeldInputs();

        void OnChatWhileConnecting(const std::wstring& first, const std::wstring& second, const Items::ItemEntryList& entries, std::uint8_t channel);
        void OnPlayerDied();
        void OnNpcTalkStarted(Game::GameObject& object, const Data::RowReference& second);
        void OnNpcTalkEnded() { blockLevel_ = 0; }
        void OnModalWindow() { blockLevel_ = 2; }
        void OnRewardWindow(std::uint32_t) { OnModalWindow(); }
        void OnPurchaseWindow(const std::vector<std::uint32_t>&) { OnModalWindow(); }
        void OnPvPMatchList(const std::vector<Sessions::PvPMatchRecord>&) { OnModalWindow(); }
        void OnTradeState(const Sessions::Server::TradeState& state);
        void OnTradeClosed(std::uint32_t id, std::uint8_t);
        void OnAreaChangeNotice(const Data::RowReference& area);
        void OnAreaChangeNoticeEnded();
        void OnInventoryFull() { PlayVoiceEvent(L"InvFull"); }
        void OnGemReady(const Items::Item& item, std::uint32_t, std::uint32_t);
        // Loads a sound (a missing file gives the replacement sound) and queues it for the frame.
        void QueueInterfaceSound(const std::wstring& path);
        // The chat's question for the name of the screenshot key.
        void OnKeyNameQuery(std::wstring& name);
        // The world gave an object new data (a portal's destination): its label is made again.
        void OnObjectChanged(Game::GameObject& object);
        void OnLevelChanged(std::uint32_t level) override;
        void OnPlayerStateChanged() override;
        CharacterVoices::Moment VoiceMoment() const;
        // The local player's Player and Actor hear from this state; the world may name another one.
        void FollowLocalPlayer();
        // The local player, or after its death in an area that spectates, the first living
        // teammate once the death animation has ended.
        Game::GameObject* ChooseFollowedObject() const;
        void StopFollowingPlayer();
        // The held input acts whenever the local player's actor is ready for a new action.
        void OnReadyForAction() override { PerformHeldInput(); }
        // Every object with Life in the current world is heard: a rare enemy dying near the player speaks.
        void ListenToLife(Game::GameObject& object);
        void ForgetLives();
        bool IsRareEnemy(const Game::GameObject& object) const;
        void OnDeath(Game::Components::Life& life, std::uint32_t killer) override;
        void OnObjectAdded(Game::GameObject& object) override { ListenToLife(object); }
        void OnServerFrameTime(std::uint16_t milliseconds) { overlay_.AddServerFrameTime(milliseconds); }
        void OnObjectRemoved(Game::GameObject& object) override;
        void OnObjectPlaced(const Game::World::DelayedPlacement& placement);
        void OnWorldMouseMove(UI::Controls::Element* element, UI::Controls::MouseEventArgs* args);
        void OnWorldMouseLeave(UI::Controls::Element* element, UI::Controls::MouseEventArgs* args);
        void OnWorldMouseWheel(UI::Controls::Element* element, UI::Controls::MouseEventArgs* args);
        void SubscribeWorldFrames(bool subscribe);
        // Objects' sound events (footsteps among them) stir the doodads of the current world's area.
        class DoodadLink;
        void LinkDoodads(bool link);

        StateStack& stack_;
        Sessions::InstanceSession::Clock clock_;
        Renderer::RenderSystem* renderer_;
        std::unique_ptr<Client::ClientWorld> currentWorld_;
        std::unique_ptr<Sessions::InstanceSession> currentSession_;
        std::unique_ptr<Client::ClientWorld> pendingWorld_;
        std::unique_ptr<Sessions::InstanceSession> pendingSession_;
        std::shared_ptr<Sessions::LoginSession> loginSession_;
        std::unique_ptr<UI::Controls::UIRoot> uiRoot_;
        std::unique_ptr<DoodadLink> doodadLink_;
        int deathPhase_ = 0;
        std::unique_ptr<Client::Minimap> minimap_;
        // Its latency series is the history of round-trip times the state samples.
        Client::PerformanceOverlay overlay_;
        bool showOverlay_ = false;
        std::uint64_t lastSample_ = 0;
        float deathCountdown_ = DeathCountdownSeconds;
        std::unique_ptr<UI::Controls::InGame::InGameUI> inGameUi_;
        int deviceState_ = 0;
        Platform::GraphicsDevice* device_ = nullptr;
        std::uint32_t screenHeight_ = 1;
        std::uint32_t heldButton_ = NoButton;
        Game::GameObject* hovered_ = nullptr;
        PointerOptions pointer_;
        bool corpseTargeting_ = true;
        // The settings followed since Enter (the in-game UI's), or none.
        UI::Controls::InGame::InGameSettings* settings_ = nullptr;
        Game::GameObject* interactionTarget_ = nullptr;
        Utility::FloatPoint groundPoint_;
        Renderer::Ray mouseRay_{};
        bool foreground_ = true;
        int blockLevel_ = 0;
        std::int32_t blockingWindow_ = -1;
        std::deque<QueuedChatMessage> chatQueue_;
        CameraFollow follow_;
        CharacterVoices voices_;
        InterfaceSounds pendingSounds_;
        std::unique_ptr<Renderer::Camera> camera_;
        std::function<bool()> wheelZoom_;
        std::function<Platform::Window*()> mainWindow_;
        std::int32_t mouseX_ = 0, mouseY_ = 0;
        std::uint32_t screenWidth_ = 1;
        float zoomSpeed_ = 0.0f;
        int garbageGenerations_ = 3;
        int entries_ = 0;
        // Frames run, and the frame in which an area was last entered: the next frame's time
        // holds the area's loading, which the UI's clock does not count.
        std::uint64_t frames_ = 0, enteredFrame_ = 0;
        bool uiClockHeld_ = false;
        Game::GameObject* followedPlayer_ = nullptr;
        // The object the camera followed last frame, by handle: an object made after it ended may
        // take its memory, and following it must count as a change.
        Game::ObjectHandle cameraFollowed_;
        std::vector<Game::Components::Life*> listenedLives_;
    };
}
