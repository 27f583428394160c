/*
 * Runs play in an area: it drives the instance session, the world, the camera, the interface and
 * the pointer from one frame move. Server details first make a pending session and world; when
 * that session enters its area, OnEnteredInstance moves the pair into the current slots. Mouse and
 * key presses become held inputs, which PerformHeldInput turns into requests using the hovered
 * object and the ground point, so those two must be up to date beforehand. Sessions are destroyed
 * before the worlds they use, and whatever was made from an area is released before the area.
 */
#include "states/game/in_game_state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "data/audio_environment_tables.h"
#include "data/monster_world_tables.h"
#include "file/sha256.h"
#include "animation/animated_object_type.h"
#include "animation/client/render_component.h"
#include "animation/components/attached_animated_object.h"
#include "animation/particles/particle_emitter.h"
#include "game/components/animated.h"
#include "game/components/life.h"
#include "game/components/player.h"
#include "game/components/portal.h"
#include "game/components/stats.h"
#include "game/components/targetable.h"
#include "items/inventory.h"
#include "items/item_components.h"
#include "items/mods.h"
#include "items/sockets.h"
#include "actions/action.h"
#include "utility/hash_name.h"
#include "game/components/npc.h"
#include "world/components/actor.h"
#include "world/components/magic_properties.h"
#include "items/inventory_set.h"
#include "items/world_item.h"
#include "platform/input/input_queue.h"
#include "platform/window/window.h"
#include "states/game/world_input.h"
#include "states/game/world_pointer.h"
#include "game/components/positioned.h"
#include "audio/sound_system.h"
#include "platform/audio/openal_library.h"
#include "renderer/camera.h"
#include "renderer/render_system.h"
#include "renderer/scene.h"
#include "game/client/doodad_disturbances.h"
#include "resource/manager.h"
#include "client_world/client_world.h"
#include "states/game/pre_game_state.h"
#include "tile_map/tile_map.h"
#include "ui/controls/element.h"
#include "ui/controls/standard/picture.h"
#include "ui/controls/ui_root.h"
#include "ui/ingame/chat/chat_window.h"
#include "ui/ingame/in_game_ui.h"
#include "ui/ingame/hud/minimap.h"
#include "ui/ingame/hud/world_labels.h"
#include "network/login_session.h"
#include "utility/log.h"
#include "utility/string_conversion.h"

namespace States
{
    namespace
    {
        constexpr std::uint32_t WmClose = 0x10;
        constexpr std::uint32_t WmActivateApp = 0x1C;
        constexpr std::uint32_t WmKeyDown = 0x100;
        constexpr Platform::WParam VkF1 = 0x70;
        constexpr std::uint32_t TownMinimapValue = 14012727;
        // The tile window revealed around the player: three tiles before it, three after.
        constexpr std::int64_t RevealBefore = 3;
        constexpr std::int64_t RevealAfter = 4;
        constexpr float TileScale = 0.004f;

        // Positions from the server are untrusted: only finite values inside the 32-bit range become
        // tiles.
        // The listener in metres; nothing without a sound device.
        void PlaceListener(const CameraVector& position, const CameraVector& velocity)
        {
            Audio::SoundSystem* sound = Audio::SoundSystem::PeekInstance();
            if (sound == nullptr || !sound->HasDevice())
                return;
            const Platform::Audio::OpenAl& al = sound->Al();
            // OpenAL takes two vectors here: the first three numbers are the facing direction,
            // straight along negative z, and the last three are up, which lies along the ground
            // diagonal. They need not have length one.
            const float orientation[6] = {0.0f, 0.0f, -1.0f, 1.0f, 1.0f, 0.0f};
            al.alListener3f(AL_POSITION, position[0], position[1], position[2]);
            al.alListener3f(AL_VELOCITY, velocity[0], velocity[1], velocity[2]);
            al.alListenerfv(AL_ORIENTATION, orientation);
        }

        void ResetListener()
        {
            Audio::SoundSystem* sound = Audio::SoundSystem::PeekInstance();
            if (sound == nullptr || !sound->HasDevice())
                return;
            const Platform::Audio::OpenAl& al = sound->Al();
            // These are OpenAL's own starting values, so whatever runs next hears sounds as if no
            // game had moved the listener.
            const float orientation[6] = {0.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f};
            al.alListener3f(AL_POSITION, 0.0f, 0.0f, 0.0f);
            al.alListener3f(AL_VELOCITY, 0.0f, 0.0f, 0.0f);
            al.alListenerfv(AL_ORIENTATION, orientation);
        }

        // The upper bound is exclusive because 2147483647 has no exact float: the nearest one is
        // 2147483648, which would already overflow a 32-bit conversion. The lower bound is exact
        // and therefore included. A NaN or an infinity fails the first test.
        bool Representable(float value) { return std::isfinite(value) && value < 2147483648.0f && value >= -2147483648.0f; }

        // The range is tested after scaling, and tile is written on success only. The cast
        // truncates towards zero: 1100 * 0.004 = 4.4 gives tile 4, while -100 gives -0.4 and so
        // tile 0, not -1.
        bool ToTile(float world, std::int64_t& tile)
        {
            const float scaled = world * TileScale;
            if (!std::isfinite(scaled) || scaled >= 2147483648.0f || scaled < -2147483648.0f)
                return false;
            tile = static_cast<std::int64_t>(scaled);
            return true;
        }
    }

    // Builds the name by hashing what identifies a map: two fixed strings, the area id and a
    // number. A town feeds in the same number whatever its seed, so its name stays the same;
    // elsewhere another seed gives another name, and the explored tiles of one layout are not laid
    // over another. The result is 64 lower-case hexadecimal digits, two for each of the 32 digest
    // bytes.
    std::wstring MinimapFileName(const std::wstring& areaId, bool town, std::uint32_t seed)
    {
        std::vector<std::uint8_t> bytes;
        // The + 1 takes the terminating zero of each string into the hash. Changing a string, its
        // terminator or the order of the parts changes the names, and maps explored earlier are no
        // longer found.
        for (const char* text : {"production", "tags/0.10.1"})
            bytes.insert(bytes.end(), text, text + std::char_traits<char>::length(text) + 1);
        const std::vector<std::uint8_t> id = Utility::ToUtf16LE(areaId);
        bytes.insert(bytes.end(), id.begin(), id.end());
        const std::uint32_t value = town ? TownMinimapValue : seed;
        // Written byte by byte, low byte first, so the hash does not depend on the machine:
        // 0x01020304 goes in as 04 03 02 01.
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<std::uint8_t>(value >> shift));
        const Utility::Sha256Digest digest = Utility::ComputeSha256(bytes.data(), bytes.size());
        std::wstring name;
        for (std::uint8_t byte : digest)
        {
            wchar_t digits[3];
            std::swprintf(digits, 3, L"%02x", byte);
            name += digits;
        }
        return name;
    }

    InGameState::InGameState(Renderer::RenderSystem* renderer, StateStack& stack, Sessions::InstanceSession::Clock clock)
        : State(L"InGameState", true, true, true), stack_(stack), clock_(std::move(clock)), renderer_(renderer),
          uiRoot_(new UI::Controls::UIRoot())
    {
        camera_ = std::make_unique<Renderer::Camera>(Renderer::Vector3{CameraFollow::Offset[0], CameraFollow::Offset[1], CameraFollow::Offset[2]});
        try
        {
            voices_.StartCoolDowns(0.0f);
        }
        catch (const std::exception& error)
        {
            // Content without the voice table plays no lines; the game goes on.
            Utility::LogException(error);
        }
    }

    // Passes disturbances that arrive through the global hook to the doodads of the world current
    // at that moment. It reads currentWorld_ on each call, so it needs no relinking when a
    // transfer replaces the world, and it does nothing while there is no world.
    class InGameState::DoodadLink final : public Game::DoodadDisturbances
    {
    public:
        explicit DoodadLink(const InGameState& state) : state_(state) {}
        void Disturb(Utility::FloatPoint world) override
        {
            if (state_.currentWorld_)
                state_.currentWorld_->GetAreaGrid().Doodads().Disturb({world.x, world.y, 0.0f});
        }

    private:
        const InGameState& state_;
    };

    // The hook is one global pointer. When unlinking, it is cleared only if it still points to
    // this state's link, so that a link set by someone else since then stays in place.
    void InGameState::LinkDoodads(bool link)
    {
        if (link)
        {
            if (!doodadLink_)
                doodadLink_ = std::make_unique<DoodadLink>(*this);
            Game::SetDoodadDisturbances(doodadLink_.get());
        }
        else if (doodadLink_ && Game::GetDoodadDisturbances() == doodadLink_.get())
            Game::SetDoodadDisturbances(nullptr);
    }

    // The order matters. The global doodad pointer leads back here and goes first; the world
    // frames and settings belong to the interface, so their subscriptions are taken back while it
    // still exists. UnsubscribeSession compares with currentSession_ and reaches into
    // currentWorld_, so both must still be set when it runs, and each session is destroyed before
    // its world.
    InGameState::~InGameState()
    {
        LinkDoodads(false);
        SubscribeWorldFrames(false);
        ListenToSettings(nullptr);
        inGameUi_.reset();
        minimap_.reset();
        if (currentSession_)
            UnsubscribeSession(*currentSession_);
        currentSession_.reset();
        currentWorld_.reset();
        pendingSession_.reset();
        pendingWorld_.reset();
    }

    // ---- frame

    void InGameState::FrameMove(std::uint64_t now, std::uint32_t elapsed)
    {
        ++frames_;
        UpdateLoginSession();
        // While a pending session exists the in-world steps are skipped: the old session still
        // gets its network updates in UpdateConnecting, but the frame's camera, interface and
        // hover steps do not run.
        if (pendingSession_)
            UpdateConnecting(now, elapsed);
        else if (currentSession_)
            UpdateInWorld(now, elapsed);
    }

    void InGameState::UpdateLoginSession()
    {
        if (!loginSession_)
            return;
        try
        {
            loginSession_->Update();
        }
        catch (const std::exception& error)
        {
            // The game does not ride on the login server's connection: a message it cannot read
            // ends that connection, and play goes on.
            LOG_WARN(L"Login session failed during play: " << Utility::ToWideStringReplacingInvalid(error.what()));
            loginSession_->Disconnect();
            loginSession_.reset();
        }
    }

    // Runs one session update and tells the caller whether it may go on. On false the state has
    // already been told to leave through LeaveForPreGame, so the caller must return without using
    // the session or the world again.
    bool InGameState::UpdateSession(Sessions::InstanceSession& session, std::uint64_t now, std::uint32_t elapsed)
    {
        try
        {
            session.Update(now, elapsed);
            return true;
        }
        catch (const std::exception& error)
        {
            // No server may crash the client: a broken message, an unknown area or a failed
            // generation ends the connection with its text.
            const std::wstring text = Utility::ToWideStringReplacingInvalid(error.what());
            LOG_CRIT(text);
            LeaveForPreGame(text);
            return false;
        }
    }

    void InGameState::UpdateConnecting(std::uint64_t now, std::uint32_t elapsed)
    {
        // The update can raise EnteredArea, and OnEnteredInstance then moves this session to
        // currentSession_. The move hands over the pointer and leaves the object at its address,
        // so the update still running on it is undisturbed. pendingSession_ is empty afterwards,
        // which is why each later line tests it again.
        if (!UpdateSession(*pendingSession_, now, elapsed))
            return;
        // The entered event may have made the pending session current meanwhile.
        if (pendingSession_ && currentSession_ && !UpdateSession(*currentSession_, now, elapsed))
            return;
        if (pendingSession_ && pendingSession_->GetState() == Sessions::InstanceSession::State::Disconnected)
            LeaveForPreGame(pendingSession_->GetDisconnectText());
    }

    void InGameState::UpdateInWorld(std::uint64_t now, std::uint32_t elapsed)
    {
        const float dt = static_cast<float>(elapsed) * 0.001f;
        camera_->shakeEnabled = pointer_.screenShake;
        if (!pointer_.screenShake)
            camera_->ClearShakes();
        if (!UpdateSession(*currentSession_, now, elapsed))
            return;
        const auto state = currentSession_->GetState();
        if (state == Sessions::InstanceSession::State::Disconnected)
        {
            if (inGameUi_)
                inGameUi_->SetOptionsPanelOpen(false);
            LeaveForPreGame(currentSession_->GetDisconnectText());
            return;
        }
        if (state != Sessions::InstanceSession::State::InWorld)
            return;
        // Comes before the other steps because the session update may have created, replaced or
        // removed the player object.
        FollowLocalPlayer();
        if (currentWorld_->GetLocalPlayer() == nullptr)
            UpdateUI(elapsed);
        else
        {
            UpdateGroundPoint();
            UpdateCameraAndListener(dt);
            UpdateEffects(dt);
            RevealOrCountDown(dt);
            UpdateUI(elapsed);
            PlayPendingSounds();
            PruneHeldInputs();
            UpdateZoom(dt);
            // Computed a second time because the camera has moved since the first: the same mouse
            // pixel now looks at another spot, and UpdateHover needs the ray and the point of the
            // view about to be drawn.
            UpdateGroundPoint();
            // Objects are picked only while neither another state nor a panel lies under the
            // pointer's way to the world; otherwise the last hover target stays as it is.
            if (stack_.GetTopState().get() == this && inGameUi_ && inGameUi_->IsWorldFrame(uiRoot_->hovered))
                UpdateHover();
        }
        TakePerformanceSample(now, elapsed);
    }

    void InGameState::UpdateEffects(float dt) { currentWorld_->UpdateVisuals(dt, currentWorld_->GetLocalPlayer()); }

    void InGameState::RevealOrCountDown(float dt)
    {
        // Phase 1 runs the countdown after a death and turns into phase 2 when it ends; the
        // counter is refilled then for the next death. Held inputs are dropped on each of these
        // frames, so a key still held down cannot gather requests. Outside phase 0 nothing is
        // revealed on the map.
        if (deathPhase_ == 1)
        {
            DropHeldInputs();
            deathCountdown_ -= dt;
            if (deathCountdown_ <= 0.0f)
            {
                deathPhase_ = 2;
                deathCountdown_ = DeathCountdownSeconds;
            }
            return;
        }
        if (deathPhase_ != 0 || !minimap_)
            return;
        const Utility::FloatPoint position = currentWorld_->GetLocalPlayer()->GetPositioned().GetWorldPoint();
        std::int64_t tx = 0, ty = 0;
        if (!ToTile(position.x, tx) || !ToTile(position.y, ty))
            return;
        const auto width = static_cast<std::int64_t>(minimap_->GetWidth());
        const auto height = static_cast<std::int64_t>(minimap_->GetHeight());
        // The window is cut to the map and its upper end is exclusive: at tile 10 the columns 7 to
        // 13 are revealed, at tile 1 the columns 0 to 4.
        for (std::int64_t y = std::max<std::int64_t>(ty - RevealBefore, 0); y < std::min(ty + RevealAfter, height); ++y)
            for (std::int64_t x = std::max<std::int64_t>(tx - RevealBefore, 0); x < std::min(tx + RevealAfter, width); ++x)
                minimap_->Reveal(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
    }

    void InGameState::UpdateUI(std::uint32_t elapsed)
    {
        // The first frame after an area was entered lasts as long as the area took to load: the
        // UI's clock starts when the world is shown, so that request boxes, chat lines and
        // countdowns that came with the area keep their whole time.
        if (uiClockHeld_ && frames_ > enteredFrame_)
        {
            // If an area is entered in frame 100, an update in frame 100 keeps its own elapsed
            // time, and the one in frame 101, whose elapsed includes the loading, counts as 0.
            uiClockHeld_ = false;
            elapsed = 0;
        }
        uiRoot_->Update(elapsed);
    }

    void InGameState::PlayPendingSounds()
    {
        // Without a sound system the queue is still emptied, or the sounds would pile up and start
        // together once one existed.
        Audio::SoundSystem* sound = Audio::SoundSystem::PeekInstance();
        if (sound == nullptr)
            pendingSounds_.Clear();
        else
            pendingSounds_.PlayAll([sound](const InterfaceSounds::Buffer& buffer) { sound->Play(buffer); });
    }

    // Only loads and queues; PlayPendingSounds starts the sound when the in-world frame reaches
    // it. A sound that cannot be loaded is logged and left out, since a missing interface sound
    // must not end play.
    void InGameState::QueueInterfaceSound(const std::wstring& path)
    {
        Resource::Handle<Audio::SoundBuffer> buffer;
        try
        {
            Audio::GetSoundBuffer(buffer, path);
        }
        catch (const std::exception& error)
        {
            Utility::LogException(error);
            return;
        }
        pendingSounds_.Queue(std::move(buffer));
    }

    // One sound a frame however many gems level.
    void InGameState::OnGemReady(const Items::Item&, std::uint32_t, std::uint32_t) { QueueInterfaceSound(L"Audio/Sound Effects/Misc/Skill_Gem_Up.ogg"); }

    // Gathers the facts a voice line is judged by. Without a player object the class stays at -1,
    // for which there is no class recording, so the row's default path is used.
    CharacterVoices::Moment InGameState::VoiceMoment() const
    {
        CharacterVoices::Moment moment;
        moment.allowed = currentSession_ != nullptr && deathPhase_ == 0;
        moment.now = uiRoot_->totalTime;
        if (const Game::GameObject* player = currentWorld_ ? currentWorld_->GetLocalPlayer() : nullptr)
            if (const auto* component = player->GetComponent<Game::Components::Player>("Player"))
                moment.characterClass = component->GetClass();
        return moment;
    }

    void InGameState::PlayVoiceEvent(const std::wstring& id) { voices_.PlayEvent(id, VoiceMoment()); }

    void InGameState::OnLevelChanged(std::uint32_t level) { voices_.PlayLevelUp(level, VoiceMoment()); }

    void InGameState::OnPlayerStateChanged()
    {
        const Game::GameObject* player = currentWorld_ ? currentWorld_->GetLocalPlayer() : nullptr;
        const auto* component = player != nullptr ? player->GetComponent<Game::Components::Player>("Player") : nullptr;
        if (component == nullptr)
            return;
        // The area's difficulty selects both the flag set read from the player and the snapshot it
        // is compared with; mixing two difficulties would report old flags as new.
        const std::uint32_t difficulty = currentWorld_->GetArea()->difficultyNumber;
        voices_.OnQuestFlags(difficulty, ToQuestFlags(component->GetQuestFlags(difficulty)), VoiceMoment());
    }

    // Moves this state's listeners to the current player object. The compare makes it cheap to
    // call each frame, and the old object is let go first so that two players are not listened to
    // at once. An object being destroyed is not taken, and followedPlayer_ then stays null, so the
    // next frame looks again.
    void InGameState::FollowLocalPlayer()
    {
        Game::GameObject* player = currentWorld_ ? currentWorld_->GetLocalPlayer() : nullptr;
        if (player == followedPlayer_)
            return;
        StopFollowingPlayer();
        if (player == nullptr || player->IsBeingDestroyed())
            return;
        followedPlayer_ = player;
        if (auto* component = player->GetComponent<Game::Components::Player>("Player"))
            component->AddListener(this);
        if (auto* actor = player->GetComponent<Game::Components::Actor>("Actor"))
            actor->AddListener(this);
    }

    // Reaches into followedPlayer_, which must still be alive: OnObjectRemoved sets it to null
    // when the registry takes the object away.
    void InGameState::StopFollowingPlayer()
    {
        if (followedPlayer_ == nullptr)
            return;
        if (auto* component = followedPlayer_->GetComponent<Game::Components::Player>("Player"))
            component->RemoveListener(this);
        if (auto* actor = followedPlayer_->GetComponent<Game::Components::Actor>("Actor"))
            actor->RemoveListener(this);
        followedPlayer_ = nullptr;
    }

    // Adds this state to a Life component once. An object can come here repeatedly, and
    // listenedLives_ prevents a second subscription, which could make OnDeath run twice for one
    // death. The same list tells ForgetLives whom to leave.
    void InGameState::ListenToLife(Game::GameObject& object)
    {
        if (object.IsBeingDestroyed())
            return;
        auto* life = object.GetComponent<Game::Components::Life>("Life");
        if (life == nullptr || std::find(listenedLives_.begin(), listenedLives_.end(), life) != listenedLives_.end())
            return;
        life->AddListener(this);
        listenedLives_.push_back(life);
    }

    void InGameState::ForgetLives()
    {
        for (Game::Components::Life* life : listenedLives_)
            life->RemoveListener(this);
        listenedLives_.clear();
    }

    // A rare enemy has life, a rarity of Rare and another team than the player's. Teams are
    // compared by their low seven bits, so 0x81 and 0x01 are the same team; the top bit is a
    // separate mark.
    bool InGameState::IsRareEnemy(const Game::GameObject& object) const
    {
        const Game::GameObject* player = currentWorld_ ? currentWorld_->GetLocalPlayer() : nullptr;
        if (player == nullptr || object.IsBeingDestroyed() || object.GetComponent<Game::Components::Life>("Life") == nullptr)
            return false;
        if ((object.team & 0x7F) == (player->team & 0x7F))
            return false;
        const auto* magic = object.GetComponent<Game::Components::ObjectMagicProperties>("ObjectMagicProperties");
        return magic != nullptr && magic->GetMods().GetRarity() == Items::Rarity::Rare;
    }

    void InGameState::OnDeath(Game::Components::Life& life, std::uint32_t)
    {
        if (!currentSession_ || !currentWorld_)
            return;
        const Sessions::PartyInfo& party = currentSession_->GetCurrentParty();
        // A party id or a single member silences the line; it is for a player alone.
        if (party.partyId != 0 || !party.members.empty())
            return;
        const Game::GameObject& object = life.GetGameObject();
        const Game::GameObject* player = currentWorld_->GetLocalPlayer();
        if (player == nullptr || !IsRareEnemy(object))
            return;
        const Utility::Point a = player->GetPositioned().GetCell(), b = object.GetPositioned().GetCell();
        // Widened to 64 bits because the difference of two 32-bit cells, let alone its square, can
        // exceed 32 bits. The limit is 115 squared: an offset of (100, 50) gives 12500 and plays
        // the line, (100, 60) gives 13600 and does not.
        const std::int64_t dx = static_cast<std::int64_t>(a.x) - b.x, dy = static_cast<std::int64_t>(a.y) - b.y;
        if (dx * dx + dy * dy <= 13225)
            PlayVoiceEvent(L"KillRare");
    }

    void InGameState::UpdateZoom(float dt) { follow_.ApplyZoomSpeed(zoomSpeed_, dt); }

    // Picks whom the camera follows: the own player, unless the area allows spectating, the player
    // has no life left and the death animation has ended. Then it is the first other player of the
    // session on the same team who is still alive. With nobody left to watch it falls back to the
    // own player; null is returned only when there is no player object.
    Game::GameObject* InGameState::ChooseFollowedObject() const
    {
        Game::GameObject* player = currentWorld_ ? currentWorld_->GetLocalPlayer() : nullptr;
        const auto* area = currentWorld_ ? currentWorld_->GetAreaRow().Get<Data::WorldAreas_Row>() : nullptr;
        if (player == nullptr || !currentSession_ || area == nullptr || !area->SpectateAfterDeath())
            return player;
        const auto* life = player->GetComponent<Game::Components::Life>("Life");
        if (life == nullptr || life->GetCurrentLife() > 0)
            return player;
        // The death animation is watched to its end first.
        const auto* animated = player->GetComponent<Game::Components::Animated>("Animated");
        const Animation::Components::AnimationController* controller = animated != nullptr ? animated->GetController() : nullptr;
        if (controller != nullptr && controller->GetCurrentAnimation() != -1)
            return player;
        for (const Sessions::InstanceSession::OtherPlayer& other : currentSession_->GetOtherPlayers())
        {
            if (other.player == nullptr)
                continue;
            Game::GameObject& object = other.player->GetGameObject();
            if (&object == player || object.IsBeingDestroyed() || (object.team & 0x7F) != (player->team & 0x7F))
                continue;
            const auto* otherLife = object.GetComponent<Game::Components::Life>("Life");
            if (otherLife != nullptr && otherLife->GetCurrentLife() > 0)
                return &object;
        }
        return player;
    }

    // The followed object is kept as a handle and looked up on each use, so an object that has
    // gone meanwhile is not reached through an old pointer.
    Game::GameObject* InGameState::GetCameraFollowedObject() const
    {
        return currentWorld_ ? currentWorld_->GetRegistry().Resolve(cameraFollowed_) : nullptr;
    }

    void InGameState::UpdateCameraAndListener(float dt)
    {
        Game::GameObject* followed = ChooseFollowedObject();
        if (followed == nullptr)
            return;
        // The spectating picture is touched only when the followed object changes, and is shown
        // for anyone but the own player.
        if (followed != GetCameraFollowedObject())
        {
            cameraFollowed_ = followed->GetHandle();
            if (inGameUi_ && inGameUi_->GetPvpSpectatingPicture() != nullptr)
                inGameUi_->GetPvpSpectatingPicture()->SetVisible(followed != currentWorld_->GetLocalPlayer());
        }
        const Utility::FloatPoint point = followed->GetPositioned().GetWorldPoint();
        // A position the server made unusable leaves the camera and listener where they were.
        if (!Representable(point.x) || !Representable(point.y))
            return;
        const float h = currentWorld_->GetTileMap().GetWorldHeight(point);
        const CameraFollow::Step step = follow_.Follow(point.x, point.y, h, dt, currentWorld_->cameraSmoothing);
        camera_->Update({step.focus[0], step.focus[1], step.focus[2]}, {step.offset[0], step.offset[1], step.offset[2]}, dt);
        PlaceListener(step.listenerPosition, step.listenerVelocity);
    }

    void InGameState::OnObjectPlaced(const Game::World::DelayedPlacement& placement)
    {
        // Twenty seconds in one step let the camera arrive at once: the height factor min(10 * 20,
        // 1) is 1, the speed limit allows 2000 * 20 = 40000 units, and the zoom may move by 28,
        // more than its whole range. A normal step with smoothing on would chase the placed player
        // across the map.
        if (currentWorld_ && placement.objectId == currentWorld_->GetLocalPlayerId())
            UpdateCameraAndListener(20.0f);
    }

    // Adds or removes the mouse handlers as one set, so both branches must name the same events.
    // The life and mana orb frames take part so that a press on them counts as a press on the
    // world; the wheel is taken from the world frame alone. It needs the interface and must run
    // before inGameUi_ is reset.
    void InGameState::SubscribeWorldFrames(bool subscribe)
    {
        if (!inGameUi_)
            return;
        UI::Controls::Element& world = inGameUi_->GetWorldFrame();
        for (UI::Controls::Element* frame : {&world, &inGameUi_->GetLifeOrbFrame(), &inGameUi_->GetManaOrbFrame()})
        {
            if (subscribe)
            {
                frame->MouseMove.Subscribe(this, &InGameState::OnWorldMouseMove);
                frame->MouseDown.Subscribe(this, &InGameState::OnWorldMouseDown);
                frame->MouseUp.Subscribe(this, &InGameState::OnWorldMouseUp);
                frame->MouseLeave.Subscribe(this, &InGameState::OnWorldMouseLeave);
            }
            else
            {
                frame->MouseMove.Unsubscribe(this, &InGameState::OnWorldMouseMove);
                frame->MouseDown.Unsubscribe(this, &InGameState::OnWorldMouseDown);
                frame->MouseUp.Unsubscribe(this, &InGameState::OnWorldMouseUp);
                frame->MouseLeave.Unsubscribe(this, &InGameState::OnWorldMouseLeave);
            }
        }
        if (subscribe)
            world.MouseWheel.Subscribe(this, &InGameState::OnWorldMouseWheel);
        else
            world.MouseWheel.Unsubscribe(this, &InGameState::OnWorldMouseWheel);
    }

    void InGameState::OnWorldMouseMove(UI::Controls::Element*, UI::Controls::MouseEventArgs* args)
    {
        // Converting a float outside the 32-bit range to an integer is undefined in C++, so such a
        // position is dropped and the last one stays.
        if (Representable(args->screenX) && Representable(args->screenY))
        {
            mouseX_ = static_cast<std::int32_t>(args->screenX);
            mouseY_ = static_cast<std::int32_t>(args->screenY);
        }
    }

    void InGameState::OnWorldMouseLeave(UI::Controls::Element*, UI::Controls::MouseEventArgs*) { ClearHoverTarget(); }

    void InGameState::OnWorldMouseWheel(UI::Controls::Element*, UI::Controls::MouseEventArgs* args)
    {
        // The callback is asked at each wheel event, so a changed answer counts at once; without a
        // callback the wheel does nothing.
        if (wheelZoom_ && wheelZoom_())
            follow_.Wheel(args->wheelSteps);
    }

    void InGameState::TakePerformanceSample(std::uint64_t now, std::uint32_t elapsed)
    {
        if (now < lastSample_ + SampleIntervalMs)
            return;
        lastSample_ = now;
        overlay_.AddLatencySample(static_cast<float>(currentSession_->GetRoundTripTime()));
        overlay_.AddFrameSample(static_cast<float>(elapsed));
    }

    void InGameState::FrameRender(Platform::GraphicsDevice&, double, double)
    {
        if (currentWorld_ && currentSession_)
            uiRoot_->Render();
        // Last, over the world and the screen.
        if (showOverlay_)
            overlay_.Draw();
    }

    Platform::HResult InGameState::OnDeviceCreated(Platform::GraphicsDevice& device, const Platform::SurfaceDescription&)
    {
        // deviceState_ is 0 without a device, 1 when one exists but is lost or not yet reset, and
        // 2 after a reset. OnEnteredInstance reads it to bring a minimap made later to the same
        // point.
        deviceState_ = 1;
        device_ = &device;
        try
        {
            overlay_.OnDeviceCreated(device);
        }
        catch (const std::exception& e)
        {
            // The game runs on without its graphs.
            LOG_WARN(L"The performance overlay could not be made: " << Utility::ToWideString(e.what()));
        }
        if (minimap_)
            try
            {
                minimap_->OnDeviceCreated(device);
            }
            catch (const std::exception& e)
            {
                LOG_WARN(L"The minimap could not be made: " << Utility::ToWideString(e.what()));
            }
        return Platform::kOk;
    }

    void InGameState::OnDeviceLost()
    {
        deviceState_ = 1;
        overlay_.OnDeviceLost();
        if (minimap_)
            minimap_->OnDeviceLost();
    }

    void InGameState::OnDeviceDestroyed()
    {
        deviceState_ = 0;
        device_ = nullptr;
        overlay_.OnDeviceDestroyed();
        if (minimap_)
            minimap_->OnDeviceDestroyed();
    }

    Platform::HResult InGameState::OnDeviceReset(Platform::GraphicsDevice& device, const Platform::SurfaceDescription& surface)
    {
        deviceState_ = 2;
        overlay_.OnDeviceReset();
        // A size of zero becomes 1, so that the camera and the minimap are not given an empty
        // view.
        screenWidth_ = std::max<std::uint32_t>(surface.width, 1);
        screenHeight_ = std::max<std::uint32_t>(surface.height, 1);
        camera_->SetViewport(std::max<std::uint32_t>(surface.height, 1), screenWidth_);
        if (minimap_ && minimap_->HasDeviceObjects())
            minimap_->OnDeviceReset(screenWidth_, screenHeight_, device);
        const std::int32_t result = uiRoot_->OnResetDevice();
        if (result < 0)
            return result;
        return Platform::kOk;
    }

    bool InGameState::HandleWindowMessage(Platform::WindowHandle window, std::uint32_t message, Platform::WParam wParam, Platform::LParam lParam)
    {
        if (message == WmActivateApp)
            foreground_ = wParam != 0;
        // When the program loses the foreground, the releases of held buttons and keys go to
        // another window. They are let go here, or the character would act on after the switch.
        if (message == WmActivateApp && wParam == 0)
        {
            heldButton_ = NoButton;
            DropHeldInputs();
            ClearHoverTarget();
            return uiRoot_->HandleWindowMessage(window, message, wParam, lParam);
        }
        if (message == WmKeyDown && wParam == VkF1)
            showOverlay_ = !showOverlay_;
        if (uiRoot_->HandleWindowMessage(window, message, wParam, lParam))
            return true;
        // The quit timer's own close (wParam 1) always passes; otherwise a timed logout keeps the
        // window open until its countdown ends.
        if (message == WmClose && wParam != 1 && currentSession_ && currentSession_->NeedsLogoutCountdown() && inGameUi_)
        {
            // A countdown already running swallows further close requests, so repeated clicks
            // neither restart it nor send a second logout.
            if (inGameUi_->quitTimeRemaining != 0.0f)
                return true;
            // Marks this logout as one that ends the program, in contrast to the escape menu's,
            // which clears the flag.
            inGameUi_->exitAfterLogout = true;
            currentSession_->SendLogout();
            return true;
        }
        return false;
    }

    void InGameState::Enter()
    {
        entries_ = 0;
        if (!uiRoot_->LoadLayoutOnce(L"Metadata/UI/InGameState/InGameState.ui"))
            return;
        // Handlers on an interface left from an earlier entry are taken back while it still
        // exists; then a new one is built over the loaded layout.
        SubscribeWorldFrames(false);
        inGameUi_.reset();
        inGameUi_ = std::make_unique<UI::Controls::InGame::InGameUI>(uiRoot_->GetRootControl());
        inGameUi_->openEscapeMenu = [this] { OpenEscapeMenu(); };
        // The interface calls back through these hooks instead of knowing this state. They capture
        // this, so the interface must not outlive the state, which owns it and destroys it in Exit
        // and in the destructor.
        inGameUi_->stateHooks.useSkill = [this](std::uint32_t code, std::uint32_t index, std::shared_ptr<BoundSkill> skill) {
            AddHeldInput(code, index, std::move(skill));
        };
        inGameUi_->stateHooks.setZoomSpeed = [this](float speed) { zoomSpeed_ = speed; };
        inGameUi_->stateHooks.queueInterfaceSound = [this](const std::wstring& path) { QueueInterfaceSound(path); };
        // Pressing "attack_in_place" while a button is held turns a walk into the held skill at once.
        inGameUi_->stateHooks.attackInPlace = [this] { PerformHeldInputIfFree(); };
        inGameUi_->stateHooks.setCorpseTargeting = [this](bool on) { corpseTargeting_ = on; };
        inGameUi_->stateHooks.interactionTargetIsHovered = [this] { return interactionTarget_ == hovered_; };
        inGameUi_->stateHooks.hoveredObject = [this] { return hovered_; };
        inGameUi_->stateHooks.openTradeId = [this] { return blockingWindow_; };
        inGameUi_->stateHooks.playVoiceEvent = [this](const std::wstring& id) { PlayVoiceEvent(id); };
        ListenToSettings(&inGameUi_->GetSettings());
        // ListenToSettings has just set settings_, so it can be used here without a test. With the
        // key option on, corpse targeting starts off and the hook above switches it.
        corpseTargeting_ = !settings_->IsCorpseTargetingByKey();
        // The countdown of a timed logout ended: the close that skips the countdown (wParam 1).
        inGameUi_->postCloseRequest = [this] {
            if (Platform::Window* window = mainWindow_ ? mainWindow_() : nullptr)
                window->PostMessage(WmClose, 1, 0);
        };
        HandWorldLabelsTheHover();
        SubscribeWorldFrames(true);
        camera_->SetViewOffset(0.0f, static_cast<float>(screenWidth_));
        follow_.ResetHeight();
    }

    void InGameState::Exit()
    {
        // The logout goes out first, while the session still has its connection; one that is
        // already disconnected has nobody to tell.
        if (currentSession_ && currentSession_->GetState() != Sessions::InstanceSession::State::Disconnected)
            currentSession_->SendLogout();
        if (UI::Controls::Element* captured = uiRoot_->GetCapturedControl())
        {
            (void)captured;
            uiRoot_->ReleaseMouseCapture();
        }
        DropHeldInputs();
        heldButton_ = NoButton;
        ResetListener();
        // From here the order runs from user to used: subscriptions, the interface, its layout,
        // the renderer's pointers to world and camera, the minimap, and then the sessions, each
        // before its world. hovered_ and interactionTarget_ are plain pointers into that world and
        // would dangle if they were kept.
        SubscribeWorldFrames(false);
        ListenToSettings(nullptr);
        inGameUi_.reset();
        uiRoot_->Reset();
        hovered_ = nullptr;
        interactionTarget_ = nullptr;
        // Lines a failed connection queued belong to it, not to the next entry.
        chatQueue_.clear();
        LinkDoodads(false);
        if (renderer_ != nullptr)
        {
            renderer_->GetScene().SetContent(nullptr);
            renderer_->GetScene().SetCamera(nullptr);
        }
        minimap_.reset();
        if (currentSession_)
            UnsubscribeSession(*currentSession_);
        currentSession_.reset();
        currentWorld_.reset();
        pendingSession_.reset();
        pendingWorld_.reset();
        loginSession_.reset();
    }

    // Pops all states and returns to the pre-game state, which is looked up and held beforehand.
    // The text is taken by value because the session it came from may be destroyed while the
    // states are popped. An empty text queues no message; a state of another type under that name
    // is still pushed, but gets none.
    void InGameState::LeaveForPreGame(std::wstring text)
    {
        const std::shared_ptr<State> preGame = stack_.FindState(L"PreGameState");
        if (!text.empty())
            if (auto* queue = dynamic_cast<PreGameState*>(preGame.get()))
                queue->QueueMessage(text);
        stack_.PopStates(stack_.GetStateCount());
        if (preGame)
            stack_.PushState(preGame);
    }

    void InGameState::OpenEscapeMenu()
    {
        // Held inputs and the hover target are given up first, because a release made while the
        // menu is on top may reach the menu and not this state.
        heldButton_ = NoButton;
        DropHeldInputs();
        ClearHoverTarget();
        if (const std::shared_ptr<State> escape = stack_.FindState(L"EscapeState"))
            stack_.PushState(escape);
    }

    // hovered_ is cleared before OnHoverChanged runs, since that method reads the new target from
    // hovered_ and gets the old one only as its argument. SetHoverTarget and UpdateHover keep the
    // same order.
    void InGameState::ClearHoverTarget()
    {
        if (hovered_ == nullptr)
            return;
        Game::GameObject* old = hovered_;
        hovered_ = nullptr;
        OnHoverChanged(old);
    }

    // ---- ground point and hover target

    void InGameState::UpdateGroundPoint()
    {
        const UI::Controls::CursorPoint cursor = uiRoot_->GetCursorPosition();
        AimAt(cursor.x, cursor.y);
    }

    // Turns a pixel into the mouse ray and the ground point, and tells the session about the
    // point. Without a player, or when the ray meets no ground, a default point is used, so the
    // last one is not kept.
    void InGameState::AimAt(std::int32_t x, std::int32_t y)
    {
        mouseX_ = x;
        mouseY_ = y;
        const Game::GameObject* player = currentWorld_ ? currentWorld_->GetLocalPlayer() : nullptr;
        Utility::FloatPoint point;
        if (player != nullptr)
        {
            // The image is squeezed beside open panels: the ray goes through the pixel of the
            // unsqueezed view that is drawn under the mouse.
            const float scale = camera_->GetViewScale();
            // With an offset of 100 and a scale of 0.5, mouse pixel 500 stands for (500 - 100) /
            // 0.5 = 800 in the unsqueezed view. A scale of zero cannot be divided by, so the pixel
            // is then taken as it is.
            const float x = scale > 0.0f ? std::trunc((static_cast<float>(mouseX_) - camera_->GetViewOffset()) / scale) : static_cast<float>(mouseX_);
            mouseRay_ = camera_->ScreenRay(x, static_cast<float>(mouseY_));
            const Utility::FloatPoint at = player->GetPositioned().GetWorldPoint();
            const Terrain::TileMap& map = currentWorld_->GetTileMap();
            // A player the server put off any usable position gives no ground point of its own.
            const float h = Representable(at.x) && Representable(at.y) ? map.GetWorldHeight(at) : 0.0f;
            // The search may ask for heights at points whose coordinates fit no 32-bit integer;
            // such points count as height 0.
            auto height = [&map](float x, float y) { return Representable(x) && Representable(y) ? map.GetWorldHeight({x, y}) : 0.0f; };
            if (const auto found = FindGroundPoint(mouseRay_, h, height))
                point = *found;
        }
        groundPoint_ = point;
        if (currentSession_)
            currentSession_->SetGroundTarget(point.x, point.y);
    }

    bool InGameState::HoldsCursorItem() const
    {
        if (!currentSession_)
            return false;
        const std::shared_ptr<Items::Inventory> cursor = currentSession_->GetOwnInventories().GetInventoryInSlot(12);
        // Cell (0, 0) is read next, so an inventory without cells must be ruled out first.
        if (!cursor || cursor->GetWidth() == 0 || cursor->GetHeight() == 0)
            return false;
        const std::uint32_t id = cursor->GetItemIdAt(0, 0);
        return id != 0 && cursor->GetItem(id) != nullptr;
    }

    // False for an unbound key as well as for a held one: a player without a highlight key would
    // otherwise have items hidden or out of reach with no key to bring them back.
    bool InGameState::HighlightKeyUnheld() const
    {
        const std::uint32_t key = pointer_.keys[UI::Controls::InGame::kActionHighlight];
        return key != 0 && !Platform::GetKeyboardState().IsPressed(key);
    }

    bool InGameState::IsHoverCandidate(const Game::GameObject* object, bool corpsesAllowed, bool ignoreItems) const
    {
        const Game::GameObject* player = currentWorld_ ? currentWorld_->GetLocalPlayer() : nullptr;
        if (object == nullptr || object == player)
            return false;
        const auto* targetable = object->GetComponent<Game::Components::Targetable>("Targetable");
        if (targetable == nullptr || targetable->targetable == 0)
            return false;
        if (const auto* stats = object->GetComponent<Game::Components::Stats>("Stats"); stats != nullptr && stats->GetLookup().GetStatValue(889) != 0)
            return false;
        if (object->GetComponent<Game::Components::WorldItem>("WorldItem") != nullptr)
        {
            if (ignoreItems)
                return false;
            // Normal items hide behind the highlight key when the settings filter them.
            if (pointer_.alwaysHighlight && pointer_.filterWhiteItems && HighlightKeyUnheld())
                if (const auto* item = object->GetComponent<Game::Components::WorldItem>("WorldItem")->GetItem())
                    if (const auto* mods = item->GetComponent<Items::Mods>(); mods != nullptr && mods->state.GetRarity() == Items::Rarity::Normal)
                        return false;
        }
        // The top bit of the team excludes an object for its own side only: with the player on
        // team 1, 0x81 is passed over by the next test and 0x82 is not. Without a player, team 0
        // is compared.
        const std::uint8_t playerTeam = player != nullptr ? static_cast<std::uint8_t>(player->team & 0x7F) : 0;
        if ((object->team & 0x80) != 0 && (object->team & 0x7F) == playerTeam)
            return false;
        // Objects with life qualify while alive, and when dead only as usable corpses with corpses
        // allowed. Objects without life have passed the tests that concern them by now.
        if (const auto* life = object->GetComponent<Game::Components::Life>("Life"))
            return life->GetCurrentLife() > 0 || (life->corpseUsable && corpsesAllowed);
        return true;
    }

    // Chooses the object under the pointer. Nothing is hovered while the program is in the
    // background, outside the root control, or outside towns with an item on the cursor. While an
    // input is held the old target is kept as long as it qualifies, so a moving pointer does not
    // change whom an attack is aimed at. Otherwise the objects in the tiles around the ground
    // point are tested against the mouse ray, and HoverPicker chooses among those hit.
    void InGameState::UpdateHover()
    {
        Game::GameObject* old = hovered_;
        const UI::Controls::Element& root = uiRoot_->GetRootControl();
        const auto scale = root.GetScale();
        const auto position = root.GetScreenPosition();
        // The root's position and size are in its own units and are scaled to pixels to match the
        // mouse. The right and bottom edges are exclusive.
        const float left = position.x * scale.x, top = position.y * scale.y;
        const float right = (position.x + root.GetWidth()) * scale.x, bottom = (position.y + root.GetHeight()) * scale.y;
        const float mx = static_cast<float>(mouseX_), my = static_cast<float>(mouseY_);
        const bool inside = mx >= left && my >= top && mx < right && my < bottom;
        const bool town = currentWorld_ && currentWorld_->IsTown();
        if (!foreground_ || !inside || (!town && HoldsCursorItem()) || !currentWorld_)
            hovered_ = nullptr;
        else
        {
            const bool corpsesAllowed = corpseTargeting_ && CorpseSkillBound();
            bool ignoreItems = false, itemsPreferred = false;
            if (pointer_.keyPickup)
            {
                // With key pickup on, items are out of reach until the highlight key is held, and
                // are then preferred over other objects.
                if (HighlightKeyUnheld())
                    ignoreItems = true;
                else
                    itemsPreferred = true;
            }
            if (!heldInputs_.empty())
            {
                if (!IsHoverCandidate(hovered_, corpsesAllowed, ignoreItems))
                    hovered_ = nullptr;
            }
            else
            {
                hovered_ = nullptr;
                std::int32_t su = 0, sv = 0;
                Terrain::TileMap& map = currentWorld_->GetTileMap();
                if (ToSubTile(groundPoint_.x, su) && ToSubTile(groundPoint_.y, sv))
                {
                    // A tile is 23 sub-tiles wide, so sub-tile 50 lies in tile 2. The neighbouring
                    // tiles, 1 to 3 here, are searched too, because an object standing in the next
                    // tile can cover the pointer on screen.
                    const std::int32_t u = su / 23, v = sv / 23;
                    const auto width = static_cast<std::int32_t>(map.GetWidth()), height = static_cast<std::int32_t>(map.GetHeight());
                    if (u >= 0 && v >= 0 && u < width && v < height)
                    {
                        HoverPicker picker(town, itemsPreferred);
                        for (std::int32_t y = std::max(v - 1, 0); y <= std::min(v + 1, height - 1); ++y)
                            for (std::int32_t x = std::max(u - 1, 0); x <= std::min(u + 1, width - 1); ++x)
                                for (std::int32_t kind = 0; kind < 3; ++kind)
                                    map.ForEachInList(x, y, kind, [&](Game::Components::Positioned* positioned) {
                                        Game::GameObject& object = positioned->GetObject();
                                        if (!IsHoverCandidate(&object, corpsesAllowed, ignoreItems))
                                            return;
                                        const auto* render = object.GetComponent<Animation::Components::RenderComponent>("Render");
                                        std::array<float, 3> centre{}, half{};
                                        if (render == nullptr || !render->GetBounds(centre, half))
                                            return;
                                        // The box grows by 25 units on each side along the ground,
                                        // though not in height, which makes small or thin objects
                                        // easier to hit.
                                        half[0] += 25.0f;
                                        half[1] += 25.0f;
                                        if (!Animation::RayIntersectsBox(centre, half, mouseRay_.direction, mouseRay_.origin))
                                            return;
                                        HoverPicker::Candidate candidate;
                                        candidate.hasLife = object.GetComponent<Game::Components::Life>("Life") != nullptr;
                                        candidate.player = object.GetComponent<Game::Components::Player>("Player") != nullptr;
                                        candidate.portal = object.GetComponent<Game::Components::Portal>("Portal") != nullptr;
                                        candidate.worldItem = object.GetComponent<Game::Components::WorldItem>("WorldItem") != nullptr;
                                        candidate.distanceSquared = RayDistanceSquared(mouseRay_, centre);
                                        if (picker.Offer(candidate))
                                            hovered_ = &object;
                                    });
                    }
                }
            }
        }
        // The search above set hovered_ to null for a while, so the compare is with the target at
        // the start: finding the same object again raises nothing.
        if (hovered_ != old)
            OnHoverChanged(old);
        else if (hovered_ != nullptr)
            if (auto* targetable = hovered_->GetComponent<Game::Components::Targetable>("Targetable"); targetable != nullptr && targetable->highlighted)
            {
                // A team change (a monster turned to the player's side) recolours the outline.
                const Game::GameObject* player = currentWorld_ ? currentWorld_->GetLocalPlayer() : nullptr;
                const std::uint8_t ally = player != nullptr && (player->team & 0x7F) == (hovered_->team & 0x7F) ? 1 : 0;
                if (ally != targetable->allyHighlight)
                {
                    targetable->allyHighlight = ally;
                    targetable->RefreshHighlight();
                }
            }
    }

    // Lets a label or a chosen action set the target without a search. It refuses an object while
    // an item is on the cursor, and a world item while key pickup waits for its key, so a caller
    // cannot count on hovered_ being the object afterwards. Null is accepted at any time.
    void InGameState::SetHoverTarget(Game::GameObject* object)
    {
        if (object == hovered_)
            return;
        if (object != nullptr && HoldsCursorItem())
            return;
        if (object != nullptr && object->GetComponent<Game::Components::WorldItem>("WorldItem") != nullptr && pointer_.keyPickup && HighlightKeyUnheld())
            return;
        Game::GameObject* old = hovered_;
        hovered_ = object;
        OnHoverChanged(old);
    }

    // Expects hovered_ to hold the new target already. The old object loses its outline and the
    // new one gets it, marked by whether it shares the player's team. The target display is
    // emptied first and filled again only for an object with life, so it does not keep showing the
    // old one. Listeners, the world labels among them, are told last, when both objects are up to
    // date.
    void InGameState::OnHoverChanged(Game::GameObject* old)
    {
        if (inGameUi_)
            inGameUi_->ShowTarget(nullptr);
        if (old != nullptr)
            if (auto* targetable = old->GetComponent<Game::Components::Targetable>("Targetable"))
            {
                targetable->highlighted = 0;
                targetable->ClearHighlight();
            }
        if (hovered_ != nullptr)
        {
            if (auto* targetable = hovered_->GetComponent<Game::Components::Targetable>("Targetable"))
            {
                const Game::GameObject* player = currentWorld_ ? currentWorld_->GetLocalPlayer() : nullptr;
                targetable->highlighted = 1;
                targetable->allyHighlight = player != nullptr && (player->team & 0x7F) == (hovered_->team & 0x7F);
                targetable->RefreshHighlight();
            }
            if (inGameUi_ && hovered_->GetComponent<Game::Components::Life>("Life") != nullptr)
                inGameUi_->ShowTarget(hovered_);
        }
        HoverChanged.Raise(hovered_);
    }

    void InGameState::DropHeldInputs() { heldInputs_.clear(); }

    // ---- settings

    void InGameState::ListenToSettings(UI::Controls::InGame::InGameSettings* settings)
    {
        // Passing the settings already listened to changes nothing, so a second subscription
        // cannot arise. Null only lets go, and must be passed before the interface that owns the
        // settings is destroyed.
        if (settings_ == settings)
            return;
        if (settings_ != nullptr)
            settings_->SettingChanged.Unsubscribe(this, &InGameState::OnSettingChanged);
        settings_ = settings;
        if (settings_ == nullptr)
            return;
        settings_->SettingChanged.Subscribe(this, &InGameState::OnSettingChanged);
        ReadSettings();
    }

    void InGameState::ReadSettings()
    {
        // Starting from fresh options means that a binding which was removed falls back to the
        // default instead of keeping its old key.
        PointerOptions options;
        options.keyPickup = settings_->GetKeyPickup();
        options.alwaysHighlight = settings_->GetAlwaysHighlight();
        options.filterWhiteItems = settings_->GetFilterWhiteItems();
        options.autoEquip = settings_->GetAutoEquip();
        options.screenShake = settings_->GetScreenShake();
        for (int action = 0; action < UI::Controls::InGame::kActionCount; ++action)
        {
            std::int32_t code = 0;
            // An unreadable binding or a code no key has counts as unbound.
            if (settings_->GetActionKey(action, code) && code > 0)
                options.keys[static_cast<std::size_t>(action)] = static_cast<std::uint32_t>(code);
        }
        pointer_ = options;
    }

    void InGameState::OnSettingChanged(const std::wstring& section, const std::wstring& key)
    {
        ReadSettings();
        // The key hook can switch corpse targeting during play, so it is reset only when its own
        // option changes; doing it for each setting would undo the player's choice.
        if (section == L"UI" && key == L"corpse_targeting")
            corpseTargeting_ = !settings_->IsCorpseTargetingByKey();
    }

    bool InGameState::CorpseSkillBound() const
    {
        if (!inGameUi_)
            return false;
        for (const std::uint32_t button : {1u, 4u, 2u})
            if (const std::shared_ptr<BoundSkill> skill = inGameUi_->GetMouseSkill(button); skill && skill->type6)
                return true;
        for (std::size_t slot = 0; slot < 5; ++slot)
            if (const std::shared_ptr<BoundSkill> skill = inGameUi_->GetKeySkill(slot); skill && skill->type6)
                return true;
        return false;
    }

    // Finds the usable corpse nearest to the ground point, measured in sub-tiles. Squared
    // distances are compared, which needs no root, and of two equally near the first one met
    // stays. Null means that no corpse was found within reach or that the ground point fits no
    // sub-tile.
    Game::GameObject* InGameState::FindCorpseNearGroundPoint() const
    {
        constexpr std::int64_t Reach = 30;
        std::int32_t px = 0, py = 0;
        if (!currentWorld_ || !ToSubTile(groundPoint_.x, px) || !ToSubTile(groundPoint_.y, py))
            return nullptr;
        Terrain::TileMap& map = currentWorld_->GetTileMap();
        const auto width = static_cast<std::int64_t>(map.GetWidth()), height = static_cast<std::int64_t>(map.GetHeight());
        // Tile bounds truncate towards zero, as the server's do.
        const std::int64_t left = std::max<std::int64_t>((px - Reach) / 23, 0), right = std::min<std::int64_t>((px + Reach) / 23, width - 1);
        // For a coordinate of 100 the window runs from (100 - 30) / 23 = 3 to (100 + 30) / 23 = 5
        // and is then cut to the map.
        const std::int64_t top = std::max<std::int64_t>((py - Reach) / 23, 0), bottom = std::min<std::int64_t>((py + Reach) / 23, height - 1);
        Game::GameObject* best = nullptr;
        std::uint64_t bestDistance = UINT32_MAX;
        for (std::int64_t y = top; y <= bottom; ++y)
            for (std::int64_t x = left; x <= right; ++x)
                for (std::int32_t kind = 0; kind < 3; ++kind)
                    map.ForEachInList(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), kind, [&](Game::Components::Positioned* positioned) {
                        Game::GameObject& object = positioned->GetObject();
                        const Utility::Point cell = positioned->GetCell();
                        const std::int64_t dx = std::int64_t{cell.x} - px, dy = std::int64_t{cell.y} - py;
                        // The reach grows by the object's own size around its cell (in sub-tiles).
                        const std::int64_t reach = std::int64_t{positioned->GetSizeMinusOne()} + Reach;
                        const auto distance = static_cast<std::uint64_t>(dx * dx + dy * dy);
                        // With a size-minus-one of 2 the reach is 32 and its square 1024: an
                        // offset of (20, 24) gives 976 and counts, (24, 24) gives 1152 and does
                        // not.
                        if (distance > static_cast<std::uint64_t>(reach * reach) || object.IsBeingDestroyed())
                            return;
                        const auto* life = object.GetComponent<Game::Components::Life>("Life");
                        if (life == nullptr || life->GetCurrentLife() > 0 || !life->corpseUsable)
                            return;
                        if (distance < bestDistance)
                        {
                            bestDistance = distance;
                            best = &object;
                        }
                    });
        return best;
    }

    // ---- held input and requests

    bool InGameState::KeyHeld(std::uint32_t key) const { return key != 0 && Platform::GetKeyboardState().IsPressed(key); }

    std::uint8_t InGameState::BuildRequestFlags() const
    {
        return RequestFlags(KeyHeld(pointer_.keys[UI::Controls::InGame::kActionAttackInPlace]), inGameUi_ && inGameUi_->IsInventoryPanelOpen(),
                            UI::Controls::UIRoot::IsControlDown(), pointer_.autoEquip);
    }

    void InGameState::OnWorldMouseDown(UI::Controls::Element* element, UI::Controls::MouseEventArgs* args)
    {
        // A second button pressed while one is held is ignored, so at most one mouse button is
        // tracked at a time.
        if (!currentSession_ || !inGameUi_ || heldButton_ != NoButton || args->handled)
            return;
        // A press on the world acts on what lies under the pointer at the press: a move and a press
        // that arrive within one frame would otherwise act on what the last frame found under the
        // pointer before it moved. A press on a label (no element) stands for the label's object.
        if (element != nullptr)
            PickAtPress(*args);
        const auto button = static_cast<std::uint32_t>(args->button);
        // A left press with an item on the cursor drops it instead of acting. In towns that holds
        // only when nothing is hovered, because a press on an object there still goes to the
        // object.
        if (HoldsCursorItem() && button == 1 && (!currentWorld_->IsTown() || hovered_ == nullptr))
        {
            args->handled = true;
            DropCursorItem();
            return;
        }
        if (blockLevel_ < 2 && blockingWindow_ == -1 && currentWorld_->GetLocalPlayer() != nullptr)
        {
            heldButton_ = button;
            // Capture sends the release to the world frame even when the pointer has moved over a
            // panel by then; without it heldButton_ could stay set and block later presses.
            uiRoot_->SetMouseCapture(&inGameUi_->GetWorldFrame());
            AddHeldInput(button, MouseIndex, inGameUi_->GetMouseSkill(button));
        }
        // Tested after AddHeldInput, which may have interacted at once and set interactionTarget_:
        // a press on that same object keeps its windows open, a press elsewhere closes them.
        if (interactionTarget_ != hovered_)
            inGameUi_->CloseInteractionWindows();
    }

    void InGameState::PickAtPress(const UI::Controls::MouseEventArgs& args)
    {
        if (currentSession_->GetState() != Sessions::InstanceSession::State::InWorld || currentWorld_->GetLocalPlayer() == nullptr ||
            !Representable(args.screenX) || !Representable(args.screenY))
            return;
        AimAt(static_cast<std::int32_t>(args.screenX), static_cast<std::int32_t>(args.screenY));
        if (stack_.GetTopState().get() == this && inGameUi_->IsWorldFrame(uiRoot_->hovered))
            UpdateHover();
    }

    void InGameState::OnWorldMouseUp(UI::Controls::Element*, UI::Controls::MouseEventArgs* args)
    {
        // Only the button that began the hold ends it; releases of others are ignored.
        if (heldButton_ == NoButton || static_cast<std::uint32_t>(args->button) != heldButton_)
            return;
        uiRoot_->ReleaseMouseCapture();
        heldButton_ = NoButton;
        if (inGameUi_ && inGameUi_->IsWorldFrame(uiRoot_->hovered))
        {
            UpdateGroundPoint();
            UpdateHover();
        }
        else
            ClearHoverTarget();
        PruneHeldInputs();
    }

    // Adds an input and, if the actor is idle, performs it at once; a busy actor leaves it waiting
    // in the list. A code of NoButton marks a key, whose index then names the binding that
    // PruneHeldInputs checks; a mouse button is checked by its code.
    void InGameState::AddHeldInput(std::uint32_t code, std::uint32_t index, std::shared_ptr<BoundSkill> skill)
    {
        // In towns the SkillTown line is for skills on indices 5 to 9, and for mouse buttons other
        // than the left one pressed with nothing hovered.
        if (currentWorld_ && currentWorld_->IsTown() && skill)
            if ((index >= 5 && index <= 9) || (code != NoButton && code != 1 && hovered_ == nullptr))
                PlayVoiceEvent(L"SkillTown");
        heldInputs_.push_back({code, index, std::move(skill)});
        const Game::Components::Actor* actor = currentSession_ ? currentSession_->GetLocalActor() : nullptr;
        if (actor != nullptr && actor->IsIdle())
            PerformHeldInput();
    }

    // Like AddHeldInput it wants an idle actor, but it also breaks into a walk, which can be
    // replaced without cutting an attack short.
    void InGameState::PerformHeldInputIfFree()
    {
        const Game::Components::Actor* actor = currentSession_ ? currentSession_->GetLocalActor() : nullptr;
        if (actor == nullptr)
            return;
        const Actions::Action* action = actor->GetCurrentAction();
        if (actor->IsIdle() || (action != nullptr && action->actionKey == Actions::HashName("Move")))
            PerformHeldInput();
    }

    // Turns the newest held input into at most one request. It collects what is known about the
    // skill, the hovered object and nearby corpses in ActionFacts, lets DecideAction choose kind
    // and target, and carries the choice out. A new rule about what a press means belongs in
    // DecideAction; this method supplies facts and sends.
    void InGameState::PerformHeldInput()
    {
        if (deathPhase_ != 0 || heldInputs_.empty() || !inGameUi_ || !currentSession_ || !currentWorld_)
            return;
        Game::GameObject* player = currentWorld_->GetLocalPlayer();
        const bool standStill = KeyHeld(pointer_.keys[UI::Controls::InGame::kActionAttackInPlace]);
        const std::uint8_t flags = BuildRequestFlags();
        // The copy keeps the skill alive through its shared pointer even if the list changes
        // during the calls below.
        const HeldInput input = heldInputs_.back();
        const BoundSkill* skill = input.skill.get();

        ActionFacts facts;
        facts.ready = player != nullptr && foreground_ && !inGameUi_->IsNpcDialogueShown();
        facts.town = currentWorld_->IsTown();
        facts.leftButton = input.button == 1;
        facts.standStill = standStill;
        if (skill != nullptr)
        {
            facts.hasSkill = true;
            facts.hasSkillData = skill->hasData;
            facts.type1 = skill->type1, facts.type2 = skill->type2, facts.type3 = skill->type3, facts.type4 = skill->type4, facts.type6 = skill->type6;
            facts.deployed = skill->deployed;
        }
        Game::GameObject* target = hovered_;
        if (target != nullptr)
        {
            const auto* targetable = target->GetComponent<Game::Components::Targetable>("Targetable");
            const auto* life = target->GetComponent<Game::Components::Life>("Life");
            const auto* npc = target->GetComponent<Game::Components::NPC>("NPC");
            const bool npcInteraction = npc != nullptr && npc->available != 0;
            const bool actor = target->GetComponent<Game::Components::Actor>("Actor") != nullptr;
            // An NPC open for interaction does not count as hostile whatever its team, and so
            // falls under the friendly actors below.
            const bool hostile = actor && player != nullptr && (target->team & 0x7F) != (player->team & 0x7F) && !npcInteraction;
            facts.hoverTargetable = targetable != nullptr && targetable->targetable != 0;
            facts.hoverNpcInteraction = npcInteraction;
            facts.hoverHostileActor = hostile;
            facts.hoverFriendlyActor = actor && !hostile;
            facts.hoverWorldItem = target->GetComponent<Game::Components::WorldItem>("WorldItem") != nullptr;
            facts.hoverIsUsableCorpse = life != nullptr && life->GetCurrentLife() <= 0 && life->corpseUsable;
            facts.pickupNeedsHighlight = pointer_.keyPickup && HighlightKeyUnheld();
        }
        // The corpse search only matters to a corpse skill outside towns without a corpse hovered.
        Game::GameObject* corpse = nullptr;
        if (facts.type6 && !facts.town && !facts.hoverIsUsableCorpse)
        {
            corpse = FindCorpseNearGroundPoint();
            facts.corpseNearby = corpse != nullptr;
        }
        const ActionDecision decision = DecideAction(facts);
        if (decision.kind == ActionKind::None)
            return;
        Game::GameObject* decided = decision.target == ActionTarget::Hover ? target : decision.target == ActionTarget::Corpse ? corpse : nullptr;
        // The outline and target display follow the decision: a corpse found nearby becomes the
        // hover target, and an action that uses neither hover nor corpse clears it. Moves leave
        // the hover alone. SetHoverTarget may refuse, so the code below goes by decided and not by
        // hovered_.
        if (decision.kind != ActionKind::Move && decided != hovered_)
            SetHoverTarget(decided);

        const auto kind = decision.kind;
        if (skill != nullptr && (kind == ActionKind::SkillAtLocation || kind == ActionKind::SkillOnTarget || kind == ActionKind::SkillOnSelf))
            if (const auto* life = player->GetComponent<Game::Components::Life>("Life"))
            {
                const std::int64_t cost = SkillCost({skill->lifeCost, skill->baseCost, skill->percentageCost, skill->lifePercent, skill->manaPercent,
                                                     skill->reservation, skill->reservationReduction, skill->costReduction});
                // These tests only choose a voice line; the request below is sent either way. A
                // negative cost counts as one that cannot be paid.
                if (!skill->lifeCost && (cost < 0 || cost > life->GetManaPool().GetCurrent()))
                    PlayVoiceEvent(L"NoMana");
                if (skill->lifeCost && (cost < 0 || cost > life->GetCurrentLife()))
                    PlayVoiceEvent(L"NoLife");
            }

        std::int32_t sx = 0, sy = 0;
        // A ground point outside the sub-tile range stops the requests that need a place; those
        // aimed at an object still go out.
        const bool located = ToSubTile(groundPoint_.x, sx) && ToSubTile(groundPoint_.y, sy);
        switch (kind)
        {
        case ActionKind::Move:
            // Walking goes through the actor itself, with the skill id looked up by the Move
            // action, and not through the session's skill methods. SkillUsed is therefore raised
            // here, and only if the actor accepted.
            if (Game::Components::Actor* actor = currentSession_->GetLocalActor(); actor != nullptr && located)
            {
                std::uint16_t sequence = 0;
                if (actor->UseSkill(actor->FindSkillIdByActionKey(Actions::HashName("Move")), {sx, sy}, flags, sequence))
                    currentSession_->SkillUsed.Raise();
            }
            break;
        case ActionKind::Interact:
            // The mark is set on the entry in the list, as input is only a copy. It limits one
            // press to one interaction, however often the held input is performed.
            if (decided != nullptr && !heldInputs_.empty() && !heldInputs_.back().interacted)
            {
                heldInputs_.back().interacted = true;
                currentSession_->InteractWithObject(*decided, flags);
                interactionTarget_ = decided;
            }
            break;
        case ActionKind::SkillAtLocation:
            if (located)
                currentSession_->UseSkillAtLocation(skill->id, {sx, sy}, flags);
            break;
        case ActionKind::SkillOnTarget:
            if (decided != nullptr)
                currentSession_->UseSkillOnTarget(skill->id, *decided, flags);
            break;
        case ActionKind::SkillOnSelf:
            if (skill != nullptr && player != nullptr)
                currentSession_->UseSkillOnTarget(skill->id, *player, flags);
            break;
        case ActionKind::None:
            break;
        }
    }

    void InGameState::PruneHeldInputs()
    {
        // Keys and buttons are asked for their state now, not for past events, so a release that
        // went to another window or panel still ends the input.
        std::erase_if(heldInputs_, [this](const HeldInput& input) {
            if (input.button == NoButton)
            {
                // An index without a key counts as released.
                return input.index >= pointer_.keys.size() || !KeyHeld(pointer_.keys[input.index]);
            }
            return !UI::Controls::UIRoot::IsMouseButtonDown(input.button);
        });
    }

    // ---- the item on the cursor

    bool InGameState::DropCursorItem()
    {
        // The result tells whether an item was on the cursor, not whether it was dropped: a
        // refusal or an open question also gives true.
        const std::shared_ptr<Items::Inventory> cursor = currentSession_->GetOwnInventories().GetInventoryInSlot(12);
        const Items::Item* item = cursor ? cursor->GetItem(cursor->GetItemIdAt(0, 0)) : nullptr;
        if (item == nullptr)
            return false;
        CursorItemFacts facts;
        facts.town = currentWorld_->IsTown();
        facts.questItem = item->GetComponent<Items::Quest>() != nullptr;
        if (const auto* sockets = item->GetComponent<Items::Sockets>())
        {
            // A seventh socket and beyond count for nothing.
            const std::size_t count = std::min<std::size_t>(sockets->GetSocketCount(), Items::Sockets::MaxSockets);
            for (std::size_t i = 0; i < count; ++i)
                facts.gemmed = facts.gemmed || sockets->items[i] != nullptr;
        }
        facts.cosmetic = Items::HasCosmeticEffects(*item);
        using Confirmation = UI::Controls::InGame::InGameUI::Confirmation;
        // The actions read the session current when they run.
        switch (DecideCursorDrop(facts))
        {
        case CursorDrop::RefuseCosmetic:
            inGameUi_->ShowConfirmation(Confirmation{L"Items with cosmetic effects cannot be dropped.", L"", L"", L"Ok", false, [] {}});
            break;
        case CursorDrop::QuestItemVoice:
            PlayVoiceEvent(L"QuestItem");
            break;
        case CursorDrop::OfferDestroy:
            inGameUi_->ShowConfirmation(Confirmation{L"You can't drop items in town. Destroy it instead?",
                                                     facts.gemmed ? L"<red>{You will lose all gems socketed into this item.}" : L"", L"Destroy",
                                                     L"Keep", false, [this] {
                                                         if (currentSession_)
                                                             currentSession_->HandleChatCommand(L"/destroy", {});
                                                     }});
            break;
        case CursorDrop::ConfirmGemDrop:
            inGameUi_->ShowConfirmation(Confirmation{L"Drop item with gem in it?", L"", L"Drop", L"Keep", false, [this] {
                                                         if (currentSession_)
                                                             currentSession_->SendDropCursorItem();
                                                     }});
            break;
        case CursorDrop::DropNow:
            currentSession_->SendDropCursorItem();
            break;
        }
        return true;
    }

    // ---- entering an instance

    void InGameState::OnInstanceDetails(const Sessions::InstanceDetails& details)
    {
        LOG_DEBUG(L"Got Instance Details from login server");
        if (inGameUi_)
            inGameUi_->HideAreaEntering();
        Resource::Manager::NextGeneration();
        // The loading state is pushed only if it is not on top already, since OnEnteredInstance
        // pops just one state to uncover the game.
        if (const std::shared_ptr<State> loading = stack_.FindState(L"AreaLoadingState"); loading && stack_.GetTopState() != loading)
        {
            stack_.PushState(loading);
            if (auto* view = dynamic_cast<AreaView*>(loading.get()))
                view->ShowArea(details.area);
        }
        // The older pending pair goes, session first: it holds its world.
        pendingSession_.reset();
        // The world is made first because the session is built on it. The current session and
        // world stay in use until the new area is entered.
        pendingWorld_ = std::make_unique<Client::ClientWorld>();
        pendingWorld_->ObjectPlacedEvent.Subscribe(this, &InGameState::OnObjectPlaced);
        LOG_INFO(L"Just before calling client instance session");
        pendingSession_ = std::make_unique<Sessions::InstanceSession>(*pendingWorld_, details, clock_);
        pendingSession_->ChatReceived.Subscribe(this, &InGameState::OnChatWhileConnecting);
        // This subscription stays with the session when it becomes current, so a later area on the
        // same connection also arrives in OnEnteredInstance. UnsubscribeSession ends it.
        pendingSession_->EnteredArea.Subscribe(this, &InGameState::OnEnteredInstance);
    }

    void InGameState::OnChatWhileConnecting(const std::wstring& first, const std::wstring& second, const Items::ItemEntryList& entries,
                                            std::uint8_t channel)
    {
        // Chat can arrive before the interface is bound to the new session. The lines wait here
        // until OnEnteredInstance delivers them in order.
        chatQueue_.push_back({first, second, entries, channel});
    }

    // Cuts the interface, minimap and renderer loose from the present area, leaving session and
    // world alone. It must run while the world still exists, and the interface lets go of the
    // minimap before the minimap is destroyed. After a regeneration it runs a second time from
    // OnEnteredInstance, so each step must tolerate being repeated.
    void InGameState::LetGoOfArea()
    {
        if (inGameUi_)
        {
            inGameUi_->Unbind();
            inGameUi_->SetMinimapPath({});
            inGameUi_->SetMinimapSource(nullptr);
        }
        // The explored tiles go to the area's own file here.
        minimap_.reset();
        if (renderer_ != nullptr)
        {
            renderer_->GetScene().SetContent(nullptr);
            renderer_->GetScene().SetCamera(nullptr);
        }
        DropHeldInputs();
        heldButton_ = NoButton;
    }

    void InGameState::OnAreaRegenerating()
    {
        // The next area replaces this one in the same world: its objects, tile map and size go
        // now, and everything made from them goes first. The next entered event builds it all anew.
        ClearHoverTarget();
        interactionTarget_ = nullptr;
        // The component listeners must be taken back while the old objects live; the registry
        // listener itself stays, as the world is kept.
        StopFollowingPlayer();
        ForgetLives();
        LetGoOfArea();
    }

    void InGameState::OnEnteredInstance()
    {
        // The pending session names its player when its instance is entered; the current one names
        // a new player after the server sent it the next area on the same connection.
        const bool transfer = pendingSession_ && pendingSession_->GetState() == Sessions::InstanceSession::State::InWorld;
        // A pending session that has not entered yet does not count, as the current session may be
        // handed a new area meanwhile. With neither there is nothing to enter.
        if (!transfer && !currentSession_)
            return;
        ++entries_;
        enteredFrame_ = frames_;
        uiClockHeld_ = true;
        // Set to null directly: ClearHoverTarget would reach into an object of the old area to
        // remove its outline, and that area is on its way out.
        hovered_ = nullptr;
        interactionTarget_ = nullptr;
        LetGoOfArea();
        if (transfer)
        {
            pendingSession_->ChatReceived.Unsubscribe(this, &InGameState::OnChatWhileConnecting);
            // Must run before the move below: UnsubscribeSession recognises the current session by
            // its pointer and then also leaves the old world's registry, player and lives.
            if (currentSession_)
                UnsubscribeSession(*currentSession_);
            // The old session goes before its world; the new pair takes their places.
            currentSession_ = std::move(pendingSession_);
            currentWorld_ = std::move(pendingWorld_);
            SubscribeSession(*currentSession_);
            // World events are subscribed only on a transfer; a regenerated area keeps the same
            // world and with it these subscriptions.
            currentWorld_->GetRegistry().AddListener(this);
            currentWorld_->PortalChangedEvent.Subscribe(this, &InGameState::OnObjectChanged);
            currentWorld_->AreaRegenerating.Subscribe(this, &InGameState::OnAreaRegenerating);
        }
        // Emptied so that the next camera update treats its object as new and sets the spectating
        // picture again.
        cameraFollowed_ = {};
        blockLevel_ = 0;
        blockingWindow_ = -1;
        deathPhase_ = 0;
        FollowLocalPlayer();
        {
            // Objects the server sent before the player was named are heard as well.
            for (const bool awake : {true, false})
            {
                std::vector<Game::GameObject*> objects;
                // The registry is asked twice, once for each value of awake, to reach both groups;
                // ListenToLife skips objects already known.
                currentWorld_->GetRegistry().CollectObjects(awake, objects);
                for (Game::GameObject* object : objects)
                    ListenToLife(*object);
            }
        }
        if (const Game::GameObject* player = currentWorld_->GetLocalPlayer())
            if (const auto* component = player->GetComponent<Game::Components::Player>("Player"))
            {
                // Other difficulties' snapshots only on the first entry; the area's on every one.
                if (entries_ == 1)
                {
                    for (std::uint32_t d = 1; d <= 3; ++d)
                        voices_.TakeSnapshot(d, ToQuestFlags(component->GetQuestFlags(d)));
                    OnPlayerStateChanged();
                }
                const std::uint32_t d = currentWorld_->GetArea()->difficultyNumber;
                // The present flags become the baseline, so quests done earlier stay silent and
                // only flags set from now on speak.
                voices_.TakeSnapshot(d, ToQuestFlags(component->GetQuestFlags(d)));
                // Both must hold: level 5 still clears the cool-downs, level 6 does not, and
                // neither does a second area since Enter.
                if (entries_ < 2 && component->GetLevel() <= 5)
                    voices_.ClearCoolDowns();
            }
        if (inGameUi_)
        {
            // Bound after the swap, so the interface gets the new session and world; LetGoOfArea
            // unbound it from the old ones before they were destroyed.
            inGameUi_->Bind(currentSession_.get(), currentWorld_.get(), camera_.get());
            inGameUi_->SetHudShown(true);
            inGameUi_->SetDeathScreenShown(false);
            inGameUi_->SetTargetFrameShown(false);
        }
        while (!chatQueue_.empty())
        {
            // The reference points into the front entry, so the pop must come after delivery.
            // Without a chat window the lines are dropped.
            const QueuedChatMessage& message = chatQueue_.front();
            if (inGameUi_ && inGameUi_->GetChatWindow() != nullptr)
                inGameUi_->GetChatWindow()->ReceiveMessage(message.first, message.second, message.entries, message.channel);
            chatQueue_.pop_front();
        }
        if (const Renderer::EnvironmentSettings* settings = currentWorld_->GetEnvironmentSettings())
        {
            // A settings file whose distances make no view volume keeps the camera's own.
            const float nearDistance = settings->camera.first, farDistance = settings->camera.second;
            if (std::isfinite(nearDistance) && std::isfinite(farDistance) && nearDistance > 0.0f && farDistance > nearDistance)
                camera_->SetClipDistances(nearDistance, farDistance);
        }
        if (renderer_ != nullptr)
        {
            renderer_->GetScene().SetCamera(camera_.get());
            renderer_->GetScene().SetContent(currentWorld_.get());
        }
        LinkDoodads(true);
        // A step of zero time puts the focus on the player when smoothing is off and gives the
        // listener no velocity; a real dt would turn the jump from the last area into a burst of
        // speed.
        UpdateCameraAndListener(0.0f);

        const Client::ClientWorld& world = *currentWorld_;
        const Game::World::AreaDescription* area = world.GetArea();
        const std::wstring name = MinimapFileName(area != nullptr ? area->id : std::wstring(), world.IsTown(), world.GetSeed());
        minimap_ = std::make_unique<Client::Minimap>(std::make_shared<Client::TileMapMinimapGrid>(currentWorld_->GetTileMap()),
                                                     Client::MinimapStatePath(name));
        if (device_ != nullptr)
            try
            {
                minimap_->OnDeviceCreated(*device_);
                // A device that has already been reset sends no new reset for a minimap made now,
                // so it is brought up to date here.
                if (deviceState_ == 2)
                    minimap_->OnDeviceReset(screenWidth_, screenHeight_, *device_);
            }
            catch (const std::exception& e)
            {
                // The area stays playable without its map.
                LOG_WARN(L"The minimap could not be made: " << Utility::ToWideString(e.what()));
            }
        if (inGameUi_)
        {
            inGameUi_->SetMinimapPath(minimap_->GetPath());
            inGameUi_->SetMinimapSource(minimap_.get());
        }
        if (const auto* row = world.GetCurrentEnvironment().Get<Data::Environments_Row>())
            Client::GetWorldAudio().PlayAreaMusic(*row, world.IsAreaCorrupted());
        Resource::Manager::CollectGarbage(static_cast<unsigned>(garbageGenerations_));
        // heldButton_ was cleared with the old area, so OnWorldMouseUp would ignore the release
        // and a capture taken before would go on holding the mouse.
        if (uiRoot_->GetCapturedControl() != nullptr)
            uiRoot_->ReleaseMouseCapture();
        // Popped only when on top, as PopStates counts from the top whatever lies there.
        if (const std::shared_ptr<State> loading = stack_.FindState(L"AreaLoadingState"); loading && stack_.GetTopState() == loading)
            stack_.PopStates(1);
        SendStatus(L"EnteredInstance", L"");
    }

    // Pairs line by line with UnsubscribeSession: an event added to one must be added to the
    // other, or the session would go on calling a state that has let it go. ChatReceived and
    // EnteredArea are not here, because OnInstanceDetails subscribes them while the session is
    // still pending.
    void InGameState::SubscribeSession(Sessions::InstanceSession& session)
    {
        session.InstanceTransfer.Subscribe(this, &InGameState::OnInstanceDetails);
        session.PlayerDiedReceived.Subscribe(this, &InGameState::OnPlayerDied);
        session.NpcTalkStarted.Subscribe(this, &InGameState::OnNpcTalkStarted);
        session.NpcTalkEnded.Subscribe(this, &InGameState::OnNpcTalkEnded);
        session.OpenRewardWindowReceived.Subscribe(this, &InGameState::OnRewardWindow);
        session.OpenPurchaseWindowReceived.Subscribe(this, &InGameState::OnPurchaseWindow);
        session.PvPMatchList.Subscribe(this, &InGameState::OnPvPMatchList);
        session.TradeState.Subscribe(this, &InGameState::OnTradeState);
        session.TradeClosed.Subscribe(this, &InGameState::OnTradeClosed);
        session.AreaChangeNoticeReceived.Subscribe(this, &InGameState::OnAreaChangeNotice);
        session.Message113Received.Subscribe(this, &InGameState::OnAreaChangeNoticeEnded);
        session.Message101Received.Subscribe(this, &InGameState::OnInventoryFull);
        session.ServerFrameTimeReceived.Subscribe(this, &InGameState::OnServerFrameTime);
        session.GemReadyToLevel.Subscribe(this, &InGameState::OnGemReady);
        session.BugReportKeyRequested.Subscribe(this, &InGameState::OnKeyNameQuery);
    }

    void InGameState::UnsubscribeSession(Sessions::InstanceSession& session)
    {
        session.InstanceTransfer.Unsubscribe(this, &InGameState::OnInstanceDetails);
        session.PlayerDiedReceived.Unsubscribe(this, &InGameState::OnPlayerDied);
        session.NpcTalkStarted.Unsubscribe(this, &InGameState::OnNpcTalkStarted);
        session.NpcTalkEnded.Unsubscribe(this, &InGameState::OnNpcTalkEnded);
        session.OpenRewardWindowReceived.Unsubscribe(this, &InGameState::OnRewardWindow);
        session.OpenPurchaseWindowReceived.Unsubscribe(this, &InGameState::OnPurchaseWindow);
        session.PvPMatchList.Unsubscribe(this, &InGameState::OnPvPMatchList);
        session.TradeState.Unsubscribe(this, &InGameState::OnTradeState);
        session.TradeClosed.Unsubscribe(this, &InGameState::OnTradeClosed);
        session.AreaChangeNoticeReceived.Unsubscribe(this, &InGameState::OnAreaChangeNotice);
        session.Message113Received.Unsubscribe(this, &InGameState::OnAreaChangeNoticeEnded);
        session.Message101Received.Unsubscribe(this, &InGameState::OnInventoryFull);
        session.ServerFrameTimeReceived.Unsubscribe(this, &InGameState::OnServerFrameTime);
        session.GemReadyToLevel.Unsubscribe(this, &InGameState::OnGemReady);
        session.BugReportKeyRequested.Unsubscribe(this, &InGameState::OnKeyNameQuery);
        session.EnteredArea.Unsubscribe(this, &InGameState::OnEnteredInstance);
        // The world listeners belong to the current pair alone, so letting go of another session
        // must leave them in place.
        if (currentWorld_ && &session == currentSession_.get())
        {
            currentWorld_->AreaRegenerating.Unsubscribe(this, &InGameState::OnAreaRegenerating);
            currentWorld_->GetRegistry().RemoveListener(this);
            currentWorld_->PortalChangedEvent.Unsubscribe(this, &InGameState::OnObjectChanged);
            StopFollowingPlayer();
            ForgetLives();
        }
    }

    // ---- session events

    void InGameState::OnPlayerDied()
    {
        // Stops the line already playing; from phase 1 on VoiceMoment allows no new one.
        voices_.StopLine();
        deathPhase_ = 1;
        if (inGameUi_)
        {
            inGameUi_->SetDeathScreenShown(true);
        }
        DropHeldInputs();
    }

    // Level 2 stops presses on the world in OnWorldMouseDown, level 1 does not.
    void InGameState::OnNpcTalkStarted(Game::GameObject&, const Data::RowReference& second) { blockLevel_ = second.IsNull() ? 1 : 2; }

    // The window record: its id is the first field, its flags the first byte of the four-byte block.
    void InGameState::OnTradeState(const Sessions::Server::TradeState& state)
    {
        const auto id = static_cast<std::int32_t>(state.Get<0>());
        if (id == 0)
            blockLevel_ = 2;
        // If window 7 blocks, a record for 3 without the flag changes nothing, one for 3 with the
        // flag takes over, and one for 7 without it frees the world. None is written as -1, since
        // 0 is a possible id.
        if ((state.Get<3>()[0] & 1) != 0)
            blockingWindow_ = id;
        else if (id == blockingWindow_)
            blockingWindow_ = -1;
    }

    void InGameState::OnTradeClosed(std::uint32_t id, std::uint8_t)
    {
        if (static_cast<std::int32_t>(id) == blockingWindow_)
            blockingWindow_ = -1;
    }

    void InGameState::OnAreaChangeNotice(const Data::RowReference& area)
    {
        if (inGameUi_)
            inGameUi_->ShowAreaEntering(area);
    }

    void InGameState::OnAreaChangeNoticeEnded()
    {
        if (inGameUi_)
            inGameUi_->HideAreaEntering();
    }

    void InGameState::HandWorldLabelsTheHover()
    {
        // A label under the mouse stands for its object: hovering it hovers the object, pressing it
        // acts on the object as a press on the world does.
        UI::Controls::InGame::WorldLabelHost host;
        // The host holds the address of this state's event and callbacks that capture this, so the
        // labels must not outlive the state; they go with inGameUi_.
        host.hoverChanged = &HoverChanged;
        host.labelHovered = [this](Game::GameObject* object, UI::FloatPoint) { SetHoverTarget(object); };
        host.labelMouseDown = [this](UI::Controls::MouseEventArgs* args) { OnWorldMouseDown(nullptr, args); };
        inGameUi_->GetWorldLabels()->SetHost(host);
        // A gem ready to level up shows its effect on the player; content without it shows none.
        inGameUi_->attachGemEffect = [](Game::GameObject& player, int miscAnimated) {
            const auto* animated = player.GetComponent<Game::Components::Animated>("Animated");
            Animation::AnimatedObject* object = animated != nullptr ? animated->GetAnimatedObject() : nullptr;
            auto* attached = object != nullptr ? object->GetComponent<Animation::Components::AttachedAnimatedObject>() : nullptr;
            if (attached == nullptr)
                return;
            try
            {
                attached->AttachAndPlay(Animation::GetMiscAnimatedObjectType(miscAnimated), 0, 1.0f);
            }
            catch (const std::exception& error)
            {
                LOG_WARN(L"No gem level-up effect " << miscAnimated << L": " << Utility::ToWideStringReplacingInvalid(error.what()));
            }
        };
    }

    void InGameState::OnKeyNameQuery(std::wstring& name)
    {
        // The key that takes screenshots, by the name the key bindings give it.
        if (settings_ == nullptr || !settings_->GetActionKeyName(UI::Controls::InGame::kActionScreenshot, name))
            name.clear();
    }

    void InGameState::OnObjectChanged(Game::GameObject& object)
    {
        if (!inGameUi_ || inGameUi_->GetWorldLabels() == nullptr)
            return;
        if (object.IsBeingDestroyed())
            inGameUi_->GetWorldLabels()->RemoveObject(object);
        else
            inGameUi_->GetWorldLabels()->RequeueObject(object);
    }

    void InGameState::OnObjectRemoved(Game::GameObject& object)
    {
        // The object's components go with it: nothing to take back from them.
        if (&object == followedPlayer_)
            followedPlayer_ = nullptr;
        // The pointer is dropped without calling RemoveListener; left in the list, it would make
        // ForgetLives call into a destroyed component later.
        if (auto* life = object.GetComponent<Game::Components::Life>("Life"))
            std::erase(listenedLives_, life);
        // The hover goes through ClearHoverTarget, not a plain null, so that the target display
        // and the listeners of HoverChanged let go of the object as well.
        if (&object == hovered_)
            ClearHoverTarget();
        if (&object == interactionTarget_)
            interactionTarget_ = nullptr;
    }
}
