#pragma once
// The pieces of the client's start-up and shutdown that every run of the client shares: the five UI
// fonts, the preload, the states made and registered with what they reach of the client, and the
// window, its device and the render system. main calls them in its numbered steps; a program that
// runs the client inside itself (the play benchmark) calls the same ones, so the two cannot drift
// apart.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "animation/animated_object_type.h"
#include "animation/effects/effect_pack.h"
#include "animation/particles/particle_effect.h"
#include "audio/sound_buffer.h"
#include "audio/sound_group.h"
#include "audio/stream.h"
#include "object_model/object_type.h"
#include "items/item.h"
#include "platform/window/window.h"
#include "resource/handle.h"

namespace Renderer
{
    class RenderSystem;
}

namespace UI
{
    class ImageDetails;
}

namespace States
{
    class AreaLoadingState;
    class ChangePasswordState;
    class CreateAccountState;
    class CreateCharacterState;
    class DeleteCharacterState;
    class EscapeState;
    class InGameState;
    class LoadingState;
    class LoginState;
    class PreGameHost;
    class SelectCharacterState;
    class WaitingState;
}

namespace Client
{
    class InGameSettingsAdapter;
    class LoginSettingsAdapter;

    // Adds the five UI fonts from the current pack for this process, appending each handle (0 for a
    // file FreeType cannot read, which is logged). A file the pack lacks throws File::FileNotFound.
    void AddUiFonts(std::vector<std::uint32_t>& handles);
    // Removes them in the order they were added and empties the list.
    void RemoveUiFonts(std::vector<std::uint32_t>& handles);

    // What the preload holds until the client ends.
    struct PreloadedResources
    {
        std::vector<Resource::Handle<Audio::SoundBuffer>> sounds;
        std::vector<Resource::Handle<Audio::SoundGroup>> soundGroups;
        std::vector<Animation::ParticleEffectHandle> particleEffects;
        std::vector<Items::ItemTypeHandle> itemTypes;
        std::vector<Resource::Handle<UI::ImageDetails>> imageDetails;
        std::vector<Game::GameObjectTypeHandle> objectTypes;
        std::vector<Animation::AnimatedObjectTypeHandle> animatedObjects;
        std::vector<Animation::EffectPackHandle> effectPacks;

        // The last loaded go first.
        void Clear();
    };

    // Loads the sounds, sound groups and particle effects of the preload lists, the item types with
    // their art, the misc objects' and projectiles' object types, the misc animated objects and the
    // buffs' effect packs, so that the first area plays them without a pause. A resource that fails
    // to load is reported through the error hook and the walk goes on.
    // `between` runs after each one (main pumps the window's messages there; it may throw to stop).
    void Preload(PreloadedResources& into, const std::function<void()>& between);

    // The front end's two ambient loops, made on each entry to the front end.
    struct FrontEndAmbience
    {
        std::unique_ptr<Audio::Stream> aboveDeck;
        std::unique_ptr<Audio::Stream> belowDeck;
    };

    // What the states reach of the client that makes them: its window (closed by the login screen's
    // exit and the escape menu; its back buffer sizes the ship's hold), its render system (the hold
    // stands in its scene) and the front end's ambient loops. The window and the render system are
    // asked for when needed: they are made after the states.
    struct ClientStateSources
    {
        std::function<Platform::Window*()> window;
        std::function<Renderer::RenderSystem*()> renderSystem;
        FrontEndAmbience* ambience = nullptr;
    };

    // The client's states and the settings adapters they read through.
    struct ClientStates
    {
        std::shared_ptr<States::AreaLoadingState> areaLoading;
        std::shared_ptr<States::LoadingState> loading;
        std::shared_ptr<States::WaitingState> waiting;
        std::shared_ptr<States::PreGameHost> preGame;
        std::shared_ptr<States::LoginState> login;
        std::shared_ptr<States::CreateAccountState> createAccount;
        std::shared_ptr<States::SelectCharacterState> selectCharacter;
        std::shared_ptr<States::ChangePasswordState> changePassword;
        std::shared_ptr<States::CreateCharacterState> createCharacter;
        std::shared_ptr<States::DeleteCharacterState> deleteCharacter;
        std::unique_ptr<LoginSettingsAdapter> loginSettings;
        std::shared_ptr<States::InGameState> inGame;
        std::shared_ptr<States::EscapeState> escape;
        std::unique_ptr<InGameSettingsAdapter> inGameSettings;

        ClientStates();
        ~ClientStates();
        ClientStates(const ClientStates&) = delete;
        ClientStates& operator=(const ClientStates&) = delete;
    };

    // Gives the client world its music, the areas' settings files their effect loaders, the options
    // panels their services and the screens their screenshot key, then makes the states, the front
    // end with the ship's hold, its music and ambient loops and its hand-over of the instance
    // details to the in-game state, and registers them by name in their order.
    void MakeClientStates(ClientStates& states, const ClientStateSources& sources);
    // Exits every state, releases the states in their order, then what MakeClientStates installed.
    void ReleaseClientStates(ClientStates& states);

    // Gives the window the client's frame callbacks and makes it the framework.
    void AttachClientWindow(Platform::Window& window);
    // The program's icon and pointer, pictures of the pack (the pointer's hot spot is its top-left
    // pixel). A picture that is missing or unreadable is logged and the window keeps its own.
    inline constexpr const wchar_t* ProgramIconPath = L"Art/2DArt/Window/Icon.png";
    inline constexpr const wchar_t* ProgramCursorPath = L"Art/2DArt/Window/Cursor.png";
    void SetWindowIcon(Platform::Window& window);
    void SetWindowCursor(Platform::Window& window);
    // The displays and modes the window's backend reports, logged, and the adapter it draws
    // through, which becomes the list the display settings name adapters from; false (logged as
    // critical) when it reports no display, or no display with a mode: there is nothing to draw on.
    bool EnumerateDisplays(const Platform::Window& window);
    // The render system, made the frame callbacks' and the in-game state's (when there is one), with
    // the settings' display record applied.
    std::unique_ptr<Renderer::RenderSystem> MakeRenderSystem(States::InGameState* inGame);
    // The device at the applied display record, the window styled for it before and after; the
    // device creation's result.
    Platform::HResult CreateClientDevice(Platform::Window& window);
    // The window's 3D environment is cleaned up, then the window and the render system go.
    void ReleaseWindowAndRenderer(std::unique_ptr<Platform::Window>& window, std::unique_ptr<Renderer::RenderSystem>& renderSystem);
}
