#pragma once
// The client's world of one area: it generates the area's terrain from its row, seed and stats into
// the drawn client area (ground materials, decals, critters), owns the area's objects, attaches the
// area and its awake objects to the renderer's scene while it is the scene's content,
// chooses and applies the area's environment (lights, fog, water, global effects, ambient loop,
// music), keeps the light and effects around the followed object and plays NPC speech.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "animation/animated_object_type.h"
#include "animation/particles/particle_emitter.h"
#include "audio/stream.h"
#include "data/row_reference.h"
#include "game/object_handle.h"
#include "object_model/object_type.h"
#include "renderer/environment_settings.h"
#include "renderer/scene.h"
#include "resource/resource.h"
#include "client_world/world_base.h"
#include "terrain/scene/client_area.h"
#include "terrain/scene/decal_grid_target.h"
#include "utility/event.h"

namespace Sessions
{
    class InstanceSession;
}

namespace Data
{
    struct Environments_Row;
}

namespace Renderer
{
    class DirectionalLight;
    class DrawCall;
    class SpotLight;
}

namespace Animation
{
    class ParticleEffectSet;
}

namespace Client
{
    // Where the client world's sound and music go. The application registers the real music player
    // and the audio device's streams at start-up; tests record what is asked.
    class WorldAudio
    {
    public:
        virtual ~WorldAudio() = default;
        virtual void PlayAreaMusic(const Data::Environments_Row& environment, bool corrupted) = 0;
        // A stream of this kind on the path (File::FileNotFound when the file is missing).
        virtual std::unique_ptr<Audio::Stream> OpenStream(std::int32_t kind, const std::wstring& path, bool loop);
        virtual std::unique_ptr<Audio::Stream> OpenPositionalStream(const std::wstring& path, const Game::SoundPosition& position);
        // Whether the path names a folder of the content (pack, else disk), and its entries' names.
        virtual bool IsDirectory(const std::wstring& path);
        virtual std::vector<std::wstring> ListDirectory(const std::wstring& path);
    };
    // Null restores the default, which opens streams and plays no music.
    void SetWorldAudio(WorldAudio* audio);
    WorldAudio& GetWorldAudio();

    // The screen fade the world asks of the renderer around relocations.
    struct ScreenFade
    {
        float duration = 0.0f;
        float elapsed = 0.0f;
        bool fadingIn = true;
    };

    // The player light's values for a life percent D (displayed, moving at 100 points a second).
    struct PlayerLightShape
    {
        float colourBlend = 1.0f; // t: 0 the low-life colour, 1 the environment's
        float coneFactor = 1.0f;  // s
    };
    PlayerLightShape ShapePlayerLight(float displayedPercent);
    // L of the light: 100 above the maximum, 0 for a maximum of 0, else current x 100 / maximum.
    std::int32_t LifePercent(std::int32_t current, std::int32_t maximum);

    // The character class the critters of a newly generated area are chosen for: the class of the
    // last local player a client world was given (none, 7, before the first).
    int GetCritterPlayerClass();

    // The animation layer's loaders for what environment settings name (their particle effect and
    // their spawners' animated-object types): a file that cannot be loaded is logged and left out,
    // and the settings are read on.
    void InstallEnvironmentResourceLoaders();

    class ClientWorld : public Game::WorldBase, public Renderer::SceneContent, private Audio::StreamListener
    {
    public:
        static constexpr float TileSize = 250.0f;

        // A timed relocation as the server schedules it; the base's delayed placement carries the
        // object, time and place, this the rest.
        struct Relocation
        {
            std::uint32_t objectId = 0;
            float seconds = 0.0f;
            float rotation = 0.0f;
            float duration = 0.0f;
            Utility::Point position;
            std::int32_t environmentIndex = -1;
            bool fade = false;
        };

        // environmentSettingsLoader: how settings files are loaded (null: the device resource
        // manager's cache).
        using SettingsLoader = std::function<Resource::Handle<Renderer::EnvironmentSettings>(const std::wstring&)>;
        explicit ClientWorld(SettingsLoader loader = {});
        ~ClientWorld() override;

        Terrain::TileMap& GetTileMap() override { return areaGrid_; }
        Terrain::ClientArea& GetAreaGrid() { return areaGrid_; }
        // Where the Render of awake objects lays its decals while the world is attached; none otherwise.
        Terrain::DecalGridTarget* GetDecalTarget() const { return decalTarget_.get(); }
        const AreaDescription* GetArea() const override { return &area_; }

        // Generates the area and keeps its stats; the environment of the topology the generator chose
        // becomes current. Generation errors leave it with the hashes unset.
        void GenerateArea(const Data::RowReference& area, std::uint32_t seed, const Stats::SortedStatLookup& stats);
        using WorldBase::GenerateArea;
        using WorldBase::SetLocalPlayer;
        // The player and its session; the player's class for the critters; the environment
        // (ChooseEnvironment) and an instant fade-in.
        void SetLocalPlayer(Game::GameObject* object, Sessions::InstanceSession* session, std::int32_t environmentIndex);
        void ScheduleRelocation(std::uint32_t objectId, float seconds, Utility::Point position, float rotation,
                                std::int32_t environmentIndex, bool fade);
        void Update(float seconds) override;
        // Once per frame: the player light, the global effect and the effect spawners follow the object.
        void UpdateVisuals(float seconds, Game::GameObject* followed);

        bool IsTown() const { return area_.isTown; }
        void SetTown(bool town) { area_.isTown = town; }
        std::uint32_t GetSeed() const { return seed_; }
        std::uint32_t GetTileHash() const { return tileHash_; }
        std::uint32_t GetDoodadHash() const { return doodadHash_; }
        // The generator's side-length percentage of the last generation.
        std::uint32_t GetSizePercent() const { return sizePercent_; }
        Sessions::InstanceSession* GetSession() const { return session_; }

        // ---- environment
        void ChooseEnvironment(std::int32_t index);
        void LoadEnvironment(const Data::RowReference& row, bool corrupted);
        void ApplyEnvironment();
        bool IsAreaCorrupted() const;
        const Data::RowReference& GetCurrentEnvironment() const { return environment_; }
        const Data::RowReference& GetPendingEnvironment() const { return pendingEnvironment_; }
        const Renderer::EnvironmentSettings* GetEnvironmentSettings() const { return settings_.Get(); }
        const std::wstring& GetEnvironmentSettingsPath() const { return settingsPath_; }
        Audio::Stream* GetAmbientStream() const { return ambient_.get(); }
        const ScreenFade& GetScreenFade() const { return screenFade_; }
        const Renderer::SpotLight* GetPlayerLight() const { return playerLight_.get(); }
        const Renderer::DirectionalLight* GetDirectionalLight() const { return directionalLight_.get(); }
        // The environment's particle effect, travelling with the followed object, and the draw
        // calls it files in the scene grid (one per emitter that draws).
        const Animation::ParticleEffectSet* GetGlobalEffect() const { return globalEffect_.get(); }
        const std::vector<std::unique_ptr<Renderer::DrawCall>>& GetGlobalEffectEntries() const { return globalEffectEntries_; }
        float GetDisplayedLifePercent() const { return displayedLife_; }
        float GetSpawnCountdown() const { return spawnCountdown_; }
        const std::vector<Relocation>& GetRelocations() const { return relocations_; }

        // ---- speech
        void PlayTextAudio(const std::wstring& speaker, const std::wstring& id, const Game::SoundPosition* position,
                           std::uint32_t delayMs, float volume);
        void PlayDialogueAudio(const std::wstring& path, const Game::SoundPosition* position, std::uint32_t delayMs, float volume);
        const std::vector<std::unique_ptr<Audio::Stream>>& GetDialogueStreams() const { return dialogue_; }

        // ---- the scene
        std::pair<float, float> Extent() const override;
        std::pair<float, float> Origin() const override { return {0.0f, 0.0f}; }
        float CellSize() const override { return TileSize; }
        void CreateDeviceResources(Platform::GraphicsDevice&) override {}
        void ReleaseDeviceResources() override {}
        void Attach(Renderer::SceneGrid& drawCallGrid, Renderer::SceneGrid& lightGrid, Renderer::Scene& scene) override;
        void Detach(Renderer::SceneGrid& drawCallGrid, Renderer::SceneGrid& lightGrid, Renderer::Scene& scene) override;
        Renderer::Scene* GetScene() const { return scene_; }

        // Set by skill actions while they run; the camera follows without smoothing otherwise.
        bool cameraSmoothing = false;
        // Raised when the area is about to be generated anew (the server may send the next area on
        // the same session): whoever drew or mapped the old one lets go of it here.
        Utility::Event<> AreaRegenerating;
        // Area-world event 2: text and speaker of a line to show, and its delay in milliseconds.
        Utility::Event<const std::wstring&, const std::wstring&, std::uint32_t> TextEvent;

    protected:
        void SetFocus(Utility::Point cell) override { areaGrid_.SetFocus(cell.x, cell.y); }
        GenerationResult RunGenerator(const Data::RowReference& area, std::uint32_t seed, std::uint32_t sizeIncreasePercent, bool labyrinth) override;
        // The topology's environment, then the area's corner materials and stream edges, decals and critters.
        void OnGenerated(const Terrain::Generation::Generator& generator, const GenerationResult& result) override;

    private:
        // The registry's wake and sleep reach the scene through this.
        class SceneLink : public Game::GameObjectListener
        {
        public:
            explicit SceneLink(ClientWorld& world) : world_(world) {}
            void OnObjectWoken(Game::GameObject& object) override { world_.OnObjectAwake(object); }
            void OnObjectSlept(Game::GameObject& object) override { world_.OnObjectAsleep(object); }

        private:
            ClientWorld& world_;
        };

        void OnObjectAwake(Game::GameObject& object);
        void OnObjectAsleep(Game::GameObject& object);
        void ForEachAwakeObject(void (ClientWorld::*operation)(Game::GameObject&));
        void SleepServerObjects();

        void UpdateDirectionalLight();
        void UpdatePlayerLight();
        void ApplySceneSettings();
        void RebuildGlobalEffect();
        void PlayAreaMusic(const Data::RowReference& environment, bool corrupted);
        void OnRelocationDone(const DelayedPlacement& placement);
        // Kept for the world's readers and handed to the attached scene's renderer.
        void StartScreenFade(float duration, bool fadingIn);
        void OnCorruptEnvironment(bool corrupted);
        void OnEnvironmentChanged(std::uint32_t index);
        void OnStreamFinished(Audio::Stream& stream) override;
        void UpdatePlayerLightFor(float seconds, Game::GameObject& followed, float x, float y, float z);
        void SpawnEffect(Game::GameObject& followed);
        // The spawners' animated-object types the settings loaded (a missing file was reported and
        // left out when they were read).
        void KeepSpawnerTypes();
        // "Metadata/Effects/Effect", looked up at the first spawn; a null handle (reported once)
        // when it cannot be loaded.
        const Game::GameObjectTypeHandle& EffectObjectType();

        SettingsLoader loader_;
        std::uint32_t seed_ = 0;
        std::uint32_t tileHash_ = 0;
        std::uint32_t doodadHash_ = 0;
        std::uint32_t sizePercent_ = 0;
        Data::RowReference environment_;
        Resource::Handle<Renderer::EnvironmentSettings> settings_;
        std::wstring settingsPath_;
        Renderer::SceneGrid* sceneGrid_ = nullptr;
        Terrain::ClientArea areaGrid_{this};
        std::unique_ptr<Terrain::DecalGridTarget> decalTarget_;
        AreaDescription area_;
        Renderer::Scene* scene_ = nullptr;
        std::unique_ptr<Renderer::DirectionalLight> directionalLight_;
        std::unique_ptr<Renderer::SpotLight> playerLight_;
        // The scene's camera, whichever it is when an emitter asks: the global effect's camera-plane
        // emitters spread their particles across its view. It outlives the set, whose emitters hold it.
        class SceneParticleCamera final : public Animation::ParticleCamera
        {
        public:
            std::array<Renderer::Vector3, 4> FrustumPlanePoints() const override;
            const Renderer::Scene* scene = nullptr;
        };
        SceneParticleCamera globalEffectCamera_;
        // The entries point into the set's emitters: declared after it, they go first.
        std::unique_ptr<Animation::ParticleEffectSet> globalEffect_;
        std::vector<std::unique_ptr<Renderer::DrawCall>> globalEffectEntries_;
        float displayedLife_ = 100.0f;
        // The object whose life the light last showed: by handle, since an object made after it
        // ended may be built in its memory and must start from its own life.
        Game::ObjectHandle measuredObject_;
        double elapsed_ = 0.0;
        float spawnCountdown_ = 0.0f;
        std::vector<Animation::AnimatedObjectTypeHandle> spawnerTypes_;
        Game::GameObjectTypeHandle effectType_;
        bool effectTypeLookedUp_ = false;
        Data::RowReference pendingEnvironment_;
        ScreenFade screenFade_;
        std::unique_ptr<Audio::Stream> ambient_;
        std::vector<std::unique_ptr<Audio::Stream>> dialogue_;
        std::vector<Relocation> relocations_;
        Sessions::InstanceSession* session_ = nullptr;
        SceneLink sceneLink_{*this};
    };
}
