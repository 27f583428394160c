/*
 * Runs the client's side of an area: terrain, objects in the renderer's scene, environment, screen
 * fade and speech. GenerateArea builds the ground, SetLocalPlayer picks the environment, and
 * Attach puts ground, lights, effects and awake objects into a scene until Detach takes them out
 * again. A change of environment goes through LoadEnvironment, which swaps the settings and the
 * ambient loop, and then ApplyEnvironment, which does nothing without a scene. Update moves world
 * time and relocations, UpdateVisuals what follows the viewed object. Speech events open streams
 * that the world owns until they report their end.
 */
#include "client_world/client_world.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "animation/animated_object_type.h"
#include "animation/client/client_animation_controller.h"
#include "animation/client/render_component.h"
#include "animation/mesh/animated_skeleton.h"
#include "animation/particles/particle_camera.h"
#include "animation/particles/particle_effect.h"
#include "data/audio_environment_tables.h"
#include "data/character_tables.h"
#include "data/monster_world_tables.h"
#include "file/file_exceptions.h"
#include "file/file_system.h"
#include "game/components/animated.h"
#include "game/components/life.h"
#include "game/components/positioned.h"
#include "game/components/stats.h"
#include "object_model/object_type.h"
#include "renderer/device_resource_manager.h"
#include "renderer/light_kinds.h"
#include "renderer/matrix_maths.h"
#include "resource/manager.h"
#include "terrain/generation/generator.h"
#include "terrain/scene/area_decorations.h"
#include "terrain/scene/corner_materials.h"
#include "utility/log.h"
#include "utility/random.h"
#include "utility/string_conversion.h"

namespace Client
{
    namespace
    {
        constexpr float TwoPi = 2.0f * std::numbers::pi_v<float>;
        // The player light's colour at zero life, before intensity; UpdatePlayerLightFor blends
        // from it to the environment's colour.
        constexpr std::array<float, 3> LowLifeColour{1.0f, 0.3f, 0.2f};
        constexpr float LightRange = 1300.0f;
        // Equals the second cone angle of UpdatePlayerLightFor at full life without a stat bonus:
        // 0.2991993 + 0.5983986.
        constexpr float FullConeSecond = 0.8975979f;
        constexpr int LifeLightStat = 319;
        constexpr std::uint32_t CorruptedFlag = 89;
        constexpr std::uint32_t CleansedFlag = 86;

        // A zero vector comes back unchanged instead of being divided by zero.
        Renderer::Vector3 Normalised(Renderer::Vector3 v)
        {
            const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            if (length == 0.0f)
                return v;
            return {v[0] / length, v[1] / length, v[2] / length};
        }

        // Points steeply downwards, as up is negative z in the scene: (1, 1, 6) has length 6.16
        // and becomes about (0.16, 0.16, 0.97).
        Renderer::Vector3 PlayerLightDirection() { return Normalised({1.0f, 1.0f, 6.0f}); }

        Renderer::Colour3 Scaled(float r, float g, float b, float intensity) { return {r * intensity, g * intensity, b * intensity}; }

        // The translation of the object's "root" bone in its animated object's current pose; without
        // an animated skeleton that has one, the light sits at the ground point plus the offset.
        Renderer::Vector3 RootBonePosition(const Game::GameObject& object)
        {
            const auto* animated = object.GetComponent<Game::Components::Animated>("Animated");
            const Animation::AnimatedObject* animatedObject = animated != nullptr ? animated->GetAnimatedObject() : nullptr;
            const auto* controller =
                animatedObject != nullptr ? animatedObject->GetComponent<Animation::Components::ClientAnimationController>() : nullptr;
            if (controller == nullptr || !controller->GetType().GetSkeleton())
                return {0.0f, 0.0f, 0.0f};
            const Animation::AnimatedSkeleton& skeleton = *controller->GetType().GetSkeleton();
            const int bone = Animation::GetBoneIndex(skeleton, "root");
            // Covers both a skeleton without such a bone and an index beyond its bone list.
            if (bone < 0 || static_cast<std::size_t>(bone) >= skeleton.Bones().size())
                return {0.0f, 0.0f, 0.0f};
            Renderer::Matrix4 matrix;
            controller->GetBoneTransform(bone, matrix);
            // Elements 12 to 14 of the matrix hold its translation.
            return {matrix[12], matrix[13], matrix[14]};
        }

        // The global effect's control points in the followed object's frame (its ground point): the
        // origin and a unit step up, so that point, line and sphere emitters start at the object.
        const std::vector<Renderer::Vector3>& GlobalEffectPoints()
        {
            static const std::vector<Renderer::Vector3> points{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f}};
            return points;
        }

        // Leaves out area music only; the other calls keep the WorldAudio behaviour, so ambience
        // and speech still open real streams.
        class DefaultAudio : public WorldAudio
        {
        public:
            void PlayAreaMusic(const Data::Environments_Row&, bool) override {}
        };

        DefaultAudio defaultAudio;
        // Not owned and not null: it starts at the default, and SetWorldAudio(nullptr) returns to
        // it.
        WorldAudio* worldAudio = &defaultAudio;
        // Shared by all worlds of the process. SetLocalPlayer stores the class, and areas
        // generated after that place their critters by it.
        int critterPlayerClass = Terrain::Generation::kNoPlayerClass;

        // Ids ending in "1" continue with "2"; any other id gets "1" appended.
        std::wstring FirstVariantName(const std::wstring& id)
        {
            // "Greet1" leads to "Greet2" and "Greet" to "Greet1", so the id the search began with
            // is not looked up again.
            if (!id.empty() && id.back() == L'1')
                return id.substr(0, id.size() - 1) + L"2";
            return id + L"1";
        }

        // A reference without a row gives -1, the value PlayTextAudio also uses when there is no
        // player.
        std::int64_t ClassOf(const Data::RowReference& character)
        {
            const auto* row = character.Get<Data::Characters_Row>();
            return row == nullptr ? -1 : static_cast<std::int64_t>(row->ClassNumber());
        }
    }

    std::unique_ptr<Audio::Stream> WorldAudio::OpenStream(std::int32_t kind, const std::wstring& path, bool loop)
    {
        return std::make_unique<Audio::Stream>(kind, path, loop);
    }

    std::unique_ptr<Audio::Stream> WorldAudio::OpenPositionalStream(const std::wstring& path, const Game::SoundPosition& position)
    {
        return std::make_unique<Audio::Stream>(path, position.x, position.y, position.z, position.velocityX, position.velocityY,
                                               position.velocityZ);
    }

    bool WorldAudio::IsDirectory(const std::wstring& path) { return File::IsDirectory(path); }

    std::vector<std::wstring> WorldAudio::ListDirectory(const std::wstring& path)
    {
        std::vector<std::wstring> entries;
        File::ListDirectory(path, entries);
        return entries;
    }

    // The caller keeps ownership and must set another object, or null, before destroying this one.
    void SetWorldAudio(WorldAudio* audio) { worldAudio = audio != nullptr ? audio : &defaultAudio; }
    int GetCritterPlayerClass() { return critterPlayerClass; }
    WorldAudio& GetWorldAudio() { return *worldAudio; }

    // The first test comes before the one for zero, so 5 of 0 gives 100 while 0 of 0 gives 0. The
    // product is taken in 64 bits because 30000000 * 100 no longer fits into 32. Fractions are cut
    // off: 1 of 3 gives 33.
    std::int32_t LifePercent(std::int32_t current, std::int32_t maximum)
    {
        if (current > maximum)
            return 100;
        if (maximum == 0)
            return 0;
        return static_cast<std::int32_t>(static_cast<std::int64_t>(current) * 100 / maximum);
    }

    // Takes the displayed life in percent and returns how far the light is from its low-life look.
    // The colour blend climbs slowly at first and then fast: 16 gives 0.25, 32 gives 0.5 and 35
    // gives 0.8.
    PlayerLightShape ShapePlayerLight(float d)
    {
        PlayerLightShape shape;
        if (d <= 32.0f)
            shape.colourBlend = d * 0.015625f;
        else if (d < 38.0f)
            shape.colourBlend = (d - 27.0f) * 0.1f;
        else
            shape.colourBlend = 1.0f;
        // The cone narrows with falling life in two slopes that meet at 25 percent with 0.5: 10
        // gives 0.2, 50 gives 0.75, and from 75 on it is fully open.
        if (d < 25.0f)
            shape.coneFactor = d * 0.02f;
        else if (d < 75.0f)
            shape.coneFactor = std::min((d + 25.0f) * 0.01f, 1.0f);
        else
            shape.coneFactor = 1.0f;
        return shape;
    }

    // An empty loader falls back to the renderer's own. Each subscription made here is undone in
    // the destructor, as the events hold a pointer to this world; a new one needs its counterpart
    // there.
    ClientWorld::ClientWorld(SettingsLoader loader) : loader_(loader ? std::move(loader) : SettingsLoader(Renderer::LoadEnvironmentSettings))
    {
        GetRegistry().AddListener(&sceneLink_);
        ObjectPlacedEvent.Subscribe(this, &ClientWorld::OnRelocationDone);
        CorruptEnvironmentEvent.Subscribe(this, &ClientWorld::OnCorruptEnvironment);
        EnvironmentChangedEvent.Subscribe(this, &ClientWorld::OnEnvironmentChanged);
        PlayAudioEvent.Subscribe(this, &ClientWorld::PlayDialogueAudio);
        PlayTextAudioEvent.Subscribe(this, &ClientWorld::PlayTextAudio);
    }

    ClientWorld::~ClientWorld()
    {
        // The events are let go first, so that none of them calls into a world that is being taken
        // apart.
        ObjectPlacedEvent.Unsubscribe(this, &ClientWorld::OnRelocationDone);
        EnvironmentChangedEvent.Unsubscribe(this, &ClientWorld::OnEnvironmentChanged);
        PlayAudioEvent.Unsubscribe(this, &ClientWorld::PlayDialogueAudio);
        CorruptEnvironmentEvent.Unsubscribe(this, &ClientWorld::OnCorruptEnvironment);
        PlayTextAudioEvent.Unsubscribe(this, &ClientWorld::PlayTextAudio);
        SleepServerObjects();
        // Objects leave the tile map as they are deleted: they go before the map does.
        DestroyObjects();
        // The scene link stays registered while the objects are destroyed and is removed only
        // after that.
        GetRegistry().RemoveListener(&sceneLink_);
        // The streams hold a plain pointer to this world as their listener.
        for (auto& stream : dialogue_)
            stream->RemoveListener(this);
        dialogue_.clear();
        ambient_.reset();
        // A scene still holding this world lets it go before it is gone.
        if (scene_ != nullptr && scene_->GetContent() == this)
            scene_->SetContent(nullptr);
    }

    // ---- generation

    void ClientWorld::GenerateArea(const Data::RowReference& area, std::uint32_t seed, const Stats::SortedStatLookup& stats)
    {
        // Raised before anything changes, while the seed and area data of the previous area are
        // still in place.
        AreaRegenerating.Raise();
        seed_ = seed;
        // Cleared up front, so that a generation that fails leaves 0 and not the hashes of the
        // area before.
        tileHash_ = 0;
        doodadHash_ = 0;
        if (const auto* row = area.Get<Data::WorldAreas_Row>())
        {
            area_.id = row->Id();
            area_.name = row->Name();
            // Values below 1 are raised to 1, which also keeps a negative number from turning into
            // a huge unsigned one.
            area_.difficultyNumber = static_cast<std::uint32_t>(std::max(row->GetDifficultyNumber(), 1));
            // Byte 12 of the row: towns refuse drops, flasks and skills, and show no monster level.
            area_.isTown = row->HidesMonsterLevel();
        }
        GenerationInput input;
        input.area = area;
        input.seed = seed;
        input.stats = stats;
        WorldBase::GenerateArea(input);
        // Needs the finished tile map, so it comes after the base class has generated the area.
        tileHash_ = GetTileMap().ComputeTileHash();
    }

    // Hands the base result on unchanged and keeps its doodad hash and size percentage for this
    // world.
    Game::WorldBase::GenerationResult ClientWorld::RunGenerator(const Data::RowReference& area, std::uint32_t seed, std::uint32_t sizeIncreasePercent,
                                                          bool labyrinth)
    {
        GenerationResult result = WorldBase::RunGenerator(area, seed, sizeIncreasePercent, labyrinth);
        doodadHash_ = result.doodadHash;
        sizePercent_ = result.sizePercent;
        return result;
    }

    void ClientWorld::OnGenerated(const Terrain::Generation::Generator& generator, const GenerationResult& result)
    {
        // An environment named by the topology is only noted here. ChooseEnvironment with index -1
        // later keeps it instead of searching by area id.
        if (const auto* topology = result.topology.Get<Data::Topologies_Row>(); topology != nullptr && topology->Environment())
            environment_ = topology->Environment();
        Terrain::Generation::AssignCornerMaterials(generator, areaGrid_);
        Terrain::Generation::PlaceAreaDecals(generator, areaGrid_);
        Terrain::Generation::PlaceCritters(generator, areaGrid_, critterPlayerClass);
    }

    // A null object clears the local player, with id 0.
    void ClientWorld::SetLocalPlayer(Game::GameObject* object, Sessions::InstanceSession* session, std::int32_t environmentIndex)
    {
        session_ = session;
        WorldBase::SetLocalPlayer(object, object != nullptr ? object->GetId() : 0);
        if (object != nullptr)
            if (const auto* player = object->GetComponent<Game::Components::Player>("Player"))
                critterPlayerClass = player->GetClass();
        // Must follow the base call: whether the area is corrupted is read from the local player's
        // quest flags.
        ChooseEnvironment(environmentIndex);
        // A fade-in of length 0 replaces whatever fade the world had stored.
        StartScreenFade(0.0f, true);
    }

    std::pair<float, float> ClientWorld::Extent() const
    {
        return {static_cast<float>(areaGrid_.GetWidth()) * TileSize, static_cast<float>(areaGrid_.GetHeight()) * TileSize};
    }

    // ---- objects and the scene

    void ClientWorld::OnObjectAwake(Game::GameObject& object)
    {
        // Objects that wake before a scene is attached are not lost: Attach walks over all awake
        // objects and adds them then.
        if (scene_ == nullptr || sceneGrid_ == nullptr)
            return;
        if (auto* render = object.GetComponent<Animation::Components::RenderComponent>("Render"))
            render->AttachToScene(sceneGrid_, scene_, decalTarget_.get());
    }

    void ClientWorld::OnObjectAsleep(Game::GameObject& object)
    {
        if (scene_ == nullptr)
            return;
        if (auto* render = object.GetComponent<Animation::Components::RenderComponent>("Render"))
            render->DetachFromScene();
    }

    // Collects the awake objects and runs the operation on them under one registry lock, leaving
    // out those already being destroyed.
    void ClientWorld::ForEachAwakeObject(void (ClientWorld::*operation)(Game::GameObject&))
    {
        std::vector<Game::GameObject*> awake;
        {
            Game::ObjectRegistry::ScopedLock lock(GetRegistry());
            GetRegistry().CollectObjects(true, awake);
            for (Game::GameObject* object : awake)
                if (!object->IsBeingDestroyed())
                    (this->*operation)(*object);
        }
        // Comes after the lock's scope has closed, when the walk over the list is finished.
        GetRegistry().ProcessPendingSleeps();
    }

    // Sleep is only requested inside the loop and carried out after it. Client objects are left
    // awake; the destructor, which calls this, destroys them right afterwards.
    void ClientWorld::SleepServerObjects()
    {
        std::vector<Game::GameObject*> awake;
        {
            Game::ObjectRegistry::ScopedLock lock(GetRegistry());
            GetRegistry().CollectObjects(true, awake);
            for (Game::GameObject* object : awake)
                if (!object->IsBeingDestroyed() && !object->IsClientObject())
                    GetRegistry().RequestSleep(object->GetId());
        }
        GetRegistry().ProcessPendingSleeps();
    }

    void ClientWorld::Attach(Renderer::SceneGrid& drawCallGrid, Renderer::SceneGrid&, Renderer::Scene& scene)
    {
        // Set before the calls below, because the light and settings functions return at once
        // while scene_ is null.
        scene_ = &scene;
        sceneGrid_ = &drawCallGrid;
        UpdatePlayerLight();
        UpdateDirectionalLight();
        ApplySceneSettings();
        // The renderer takes the world's fade as it stands: an area entered after a fade-out shows.
        scene.fadeStarted.Raise(screenFade_.duration, screenFade_.fadingIn);
        // Without a device the ground is filed but its decal and doodad buffers wait for one.
        Platform::GraphicsDevice* device = scene.Device() != nullptr ? scene.Device() : Resource::GetDeviceResourceManager().GetDevice();
        areaGrid_.Attach(drawCallGrid, scene, device);
        // Made before the awake objects are attached, since OnObjectAwake hands this target to
        // their render components.
        decalTarget_ = std::make_unique<Terrain::DecalGridTarget>(areaGrid_.Decals());
        ForEachAwakeObject(&ClientWorld::OnObjectAwake);
    }

    // Takes out what Attach put in. settings_ stays loaded, so that a later Attach can apply it
    // again without reading the file.
    void ClientWorld::Detach(Renderer::SceneGrid&, Renderer::SceneGrid&, Renderer::Scene& scene)
    {
        areaGrid_.Detach();
        // Runs while scene_ is still set, as OnObjectAsleep does nothing without it, and before
        // the decal target given to the render components is destroyed.
        ForEachAwakeObject(&ClientWorld::OnObjectAsleep);
        decalTarget_.reset();
        if (directionalLight_)
        {
            // The scene lets go of each light before the light is freed.
            scene.SetDirectionalLight(nullptr);
            directionalLight_.reset();
        }
        if (playerLight_)
        {
            scene.RemoveLight(*playerLight_);
            playerLight_.reset();
        }
        globalEffectEntries_.clear();
        globalEffect_.reset();
        scene.SetEnvironmentTextures({}, {});
        if (settings_)
            Renderer::RemoveEnvironmentSettings(*settings_, scene);
        scene_ = nullptr;
        sceneGrid_ = nullptr;
    }

    // ---- update

    void ClientWorld::Update(float seconds)
    {
        // A record runs out with its placement: an object that is there is placed and its record
        // handled; one that never arrived leaves no record to be taken for its next relocation.
        for (Relocation& record : relocations_)
            record.seconds -= seconds;
        WorldBase::Update(seconds);
        // The negated comparison also drops a record whose time is not a number.
        std::erase_if(relocations_, [](const Relocation& record) { return !(record.seconds > 0.0f); });
        elapsed_ += seconds;
        // Only settings with lightning move this light after it was applied; it is worked out anew
        // from the total time the world has run.
        if (directionalLight_ && settings_ && settings_->lightning)
        {
            const Renderer::DirectionalLightState state = Renderer::ComputeDirectionalLight(settings_->directionalLight, elapsed_);
            directionalLight_->SetDirection(state.direction);
            directionalLight_->colourData.value = {state.colour[0], state.colour[1], state.colour[2], 0.0f};
        }
        // The decal and doodad blocks stream around the player and the roof fade runs.
        areaGrid_.Update(seconds);
    }

    void ClientWorld::UpdateVisuals(float seconds, Game::GameObject* followed)
    {
        if (followed == nullptr)
            return;
        const Utility::FloatPoint point = followed->GetPositioned().GetWorldPoint();
        const float x = point.x;
        const float y = point.y;
        // Terrain height counts upwards while up is negative z in the scene, so a height of 50
        // becomes z = -50.
        const float z = -GetTileMap().GetWorldHeight(point);
        if (playerLight_)
            UpdatePlayerLightFor(seconds, *followed, x, y, z);
        if (globalEffect_)
        {
            for (const std::unique_ptr<Renderer::DrawCall>& entry : globalEffectEntries_)
            {
                // A small box around the followed object. The entries were filed at the origin,
                // and without new cells the scene would go on looking for them there.
                entry->gridEntry.bounds = {x - 1.0f, y - 1.0f, z - 1.0f, x + 1.0f, y + 1.0f, z + 1.0f};
                if (entry->gridEntry.grid != nullptr)
                    entry->gridEntry.UpdateCells();
            }
            globalEffect_->Update(GlobalEffectPoints(), Renderer::Translation(x, y, z), seconds);
        }
        if (!spawnerTypes_.empty())
        {
            // At most one effect appears per frame, however long the frame was; SpawnEffect sets
            // the next countdown.
            spawnCountdown_ -= seconds;
            if (spawnCountdown_ <= 0.0f)
                SpawnEffect(*followed);
        }
    }

    // Moves the light with the followed object and shapes it by a life value that trails the real
    // one. An object without a Life component counts as 0 percent and gets the low-life look.
    void ClientWorld::UpdatePlayerLightFor(float seconds, Game::GameObject& followed, float x, float y, float z)
    {
        const Renderer::Vector3 root = RootBonePosition(followed);
        const float rx = root[0], ry = root[1], rz = root[2];
        std::int32_t percent = 0;
        if (const auto* life = followed.GetComponent<Game::Components::Life>("Life"))
            percent = LifePercent(life->GetLifePool().GetCurrent(), life->GetLifePool().GetMaximum());
        const float f = static_cast<float>(percent) + 0.0001f;
        // When another object is followed, the display jumps to its life at once instead of
        // sliding there from the old object's value.
        if (GetRegistry().Resolve(measuredObject_) != &followed)
        {
            displayedLife_ = f;
            measuredObject_ = followed.GetHandle();
        }
        // The display moves by at most 100 points per second and does not overshoot: a drop from
        // 100 to 40 takes 0.6 seconds.
        const float step = std::min(std::fabs(displayedLife_ - f), seconds * 100.0f);
        displayedLife_ = displayedLife_ <= f ? displayedLife_ + step : displayedLife_ - step;
        const PlayerLightShape shape = ShapePlayerLight(displayedLife_);
        // The stat is a percentage on top of the normal cone: 20 gives 1.2, which widens both
        // angles.
        float statFactor = 1.0f;
        if (const auto* stats = followed.GetComponent<Game::Components::Stats>("Stats"))
            statFactor = 1.0f + 0.01f * static_cast<float>(stats->GetLookup().GetStatValue(LifeLightStat));
        const Renderer::PlayerLightSettings& light = settings_->playerLight;
        // The settings' player light: a intensity, b cone angle, c d e colour.
        const std::array<float, 3> environmentColour{light.c, light.d, light.e};
        Renderer::Colour3 colour{};
        // Blends each channel and then applies the intensity: at a blend of 0.5, an environment
        // green of 0.9 against the low-life 0.3 gives 0.6 times the intensity.
        for (std::size_t i = 0; i < 3; ++i)
            colour[i] = ((environmentColour[i] - LowLifeColour[i]) * shape.colourBlend + LowLifeColour[i]) * light.a;
        // The light hangs 350 units above the bone, as up is negative z, and is set back by 80 on
        // x and y, the side its direction comes from.
        const Renderer::Vector3 position{rx + x - 80.0f, ry + y - 80.0f, rz + z - 350.0f};
        // Both cone angles shrink with life and grow with the stat. At a cone factor of 0.5 the
        // second one is 0.2991993 + 0.2991993 = 0.5983986 before the stat.
        playerLight_->UpdateProjection(position, PlayerLightDirection(), colour, LightRange, light.b * shape.coneFactor * statFactor,
                                       (0.2991993f + 0.5983986f * shape.coneFactor) * statFactor);
    }

    namespace
    {
        // Turns a failed load into a warning and an empty handle, so that one missing effect does
        // not cost the whole environment. Users of the handle have to expect it to be empty.
        template <typename Load>
        Resource::Handle<Resource::Resource> LoadForEnvironment(const wchar_t* what, const std::wstring& path, Load load)
        {
            try
            {
                return Resource::Handle<Resource::Resource>(load(path));
            }
            catch (const std::exception& error)
            {
                LOG_WARN(L"The environment's " << what << L" " << path << L" is not loaded: " << Utility::ToWideStringReplacingInvalid(error.what()));
                return {};
            }
        }
    }

    // The loaders return handles to the resource base type; RebuildGlobalEffect and
    // KeepSpawnerTypes cast them back to the types they need.
    void InstallEnvironmentResourceLoaders()
    {
        Renderer::EnvironmentResourceLoaders loaders;
        loaders.particleEffect = [](const std::wstring& path) {
            return LoadForEnvironment(L"particle effect", path, [](const std::wstring& p) { return Animation::GetParticleEffect(p); });
        };
        loaders.animatedObjectType = [](const std::wstring& path) {
            return LoadForEnvironment(L"effect type", path, [](const std::wstring& p) { return Animation::GetAnimatedObjectType(p); });
        };
        Renderer::SetEnvironmentResourceLoaders(std::move(loaders));
    }

    // Makes one effect object at a random cell near the followed object. It needs at least one
    // entry in spawnerTypes_, which UpdateVisuals checks before the call.
    void ClientWorld::SpawnEffect(Game::GameObject& followed)
    {
        const Game::GameObjectTypeHandle& effectType = EffectObjectType();
        Game::GameObject* effect = nullptr;
        // One effect that cannot be made costs that effect, never the frame.
        try
        {
            if (effectType)
                effect = ConstructGameObject(effectType);
        }
        catch (const std::exception& error)
        {
            LOG_WARN(L"An environment effect could not be made: " << Utility::ToWideStringReplacingInvalid(error.what()));
        }
        // The draw divided by 1024 stays below 1, so the angle lies from 0 up to just under a full
        // turn.
        const float rotation = std::fmod(static_cast<float>(Utility::RandomBelow(1024)) / 1024.0f * TwoPi, TwoPi);
        // Gives -60 to 59 cells on this axis.
        const std::int32_t dy = static_cast<std::int32_t>(Utility::RandomBelow(120)) - 60;
        const std::int32_t dx = static_cast<std::int32_t>(Utility::RandomBelow(120)) - 60;
        const std::uint32_t type = Utility::RandomBelow(static_cast<std::uint32_t>(spawnerTypes_.size()));
        // Set even when no effect could be made, so that a failure waits for the next turn and
        // does not repeat each frame. The wait runs from 0 to just under twice the setting: with 3
        // seconds, a draw of 512 gives 3.0 and 1023 gives 5.99.
        spawnCountdown_ = static_cast<float>(Utility::RandomBelow(1024)) / 512.0f * settings_->effectSpawners.value;
        if (effect == nullptr)
            return;
        try
        {
            effect->GetPositioned().SetRotation(rotation);
            const Utility::Point origin = followed.GetPositioned().GetCell();
            const Utility::Point cell{origin.x + dx, origin.y + dy};
            // The width of one cell in world units, about 10.87. The added half below aims at the
            // centre of the cell: cell 10 lies at 10.5 * 10.87, about 114.1.
            constexpr float SubTile = 250.0f / 23.0f;
            effect->GetPositioned().PlaceAt(0, cell, {(static_cast<float>(cell.x) + 0.5f) * SubTile, (static_cast<float>(cell.y) + 0.5f) * SubTile});
            if (auto* animated = effect->GetComponent<Game::Components::Animated>("Animated"))
                animated->SetAnimatedObject(spawnerTypes_[type], false);
            // The tile window wakes only objects with this client's counter ids: one of a serialised
            // type (a random id) would stay asleep, never animated and so never ended.
            GetRegistry().TryWake(effect->GetId());
        }
        catch (const std::exception& error)
        {
            LOG_WARN(L"An environment effect could not be placed: " << Utility::ToWideStringReplacingInvalid(error.what()));
            // A half-placed effect is deleted, unless its destruction is already under way.
            if (!effect->IsBeingDestroyed())
                effect->Delete();
        }
    }

    void ClientWorld::KeepSpawnerTypes()
    {
        spawnerTypes_.clear();
        if (!settings_)
            return;
        // Empty handles and resources of another type fail the cast and are left out. If none
        // remain, UpdateVisuals spawns nothing.
        for (const Resource::Handle<Resource::Resource>& loaded : settings_->effectSpawners.types)
            if (auto* type = dynamic_cast<Animation::AnimatedObjectType*>(loaded.Get()))
                spawnerTypes_.emplace_back(type);
    }

    const Game::GameObjectTypeHandle& ClientWorld::EffectObjectType()
    {
        if (effectTypeLookedUp_)
            return effectType_;
        // Set before the attempt, so that a failed lookup is neither repeated nor logged again;
        // the empty handle then stands for good and SpawnEffect makes no object.
        effectTypeLookedUp_ = true;
        try
        {
            effectType_ = Game::GetObjectType(L"Metadata/Effects/Effect");
        }
        catch (const std::exception& error)
        {
            LOG_WARN(L"The environment's effects are not shown: " << Utility::ToWideStringReplacingInvalid(error.what()));
        }
        return effectType_;
    }

    // ---- environment

    bool ClientWorld::IsAreaCorrupted() const
    {
        const Game::GameObject* player = GetLocalPlayer();
        if (player == nullptr)
            return false;
        const auto* component = player->GetComponent<Game::Components::Player>("Player");
        if (component == nullptr)
            return false;
        // The cleansed flag outweighs the corrupted one. Without a local player the area counts as
        // not corrupted.
        return component->HasQuestFlag(CorruptedFlag) && !component->HasQuestFlag(CleansedFlag);
    }

    // An index of 0 or more picks that row, -1 keeps the present environment, and any other
    // negative number drops it. If none is left, the area id decides.
    void ClientWorld::ChooseEnvironment(std::int32_t index)
    {
        const auto table = Data::GetEnvironmentsTable();
        if (index != -1)
            environment_ = index >= 0 ? Data::GetEnvironmentsRow(static_cast<std::uint32_t>(index), table) : Data::RowReference{};
        if (environment_.IsNull())
            environment_ = Data::FindEnvironment(table, -1, area_.id);
        // Only loads the settings; the scene receives them through Attach or ApplyEnvironment.
        LoadEnvironment(environment_, IsAreaCorrupted());
    }

    // Swaps the settings and, where the new environment has one, the ambient loop. The lights and
    // effects in an attached scene follow only when ApplyEnvironment is called after it.
    void ClientWorld::LoadEnvironment(const Data::RowReference& row, bool corrupted)
    {
        environment_ = row;
        const auto* environment = row.Get<Data::Environments_Row>();
        std::wstring ambientPath;
        if (environment != nullptr)
        {
            settingsPath_ = Data::EnvironmentSettingsPath(*environment, area_.id, corrupted);
            ambientPath = std::wstring(Data::AmbientSoundPath(*environment, corrupted));
        }
        else
        {
            // Without a row the file is named after the area, with the leading 2, 3 or 4 replaced
            // by 1: area "2_1_3" uses "Metadata/EnvironmentSettings/1_1_3.env".
            std::wstring name = area_.id;
            if (name.starts_with(L"2_") || name.starts_with(L"3_") || name.starts_with(L"4_"))
                name[0] = L'1';
            settingsPath_ = L"Metadata/EnvironmentSettings/" + name + L".env";
        }
        // Loaded before the old settings are let go, so a loader that throws leaves those in use.
        Resource::Handle<Renderer::EnvironmentSettings> loaded = loader_(settingsPath_);
        // The old settings' global effects leave the scene with them; the new ones join on apply.
        if (scene_ != nullptr && settings_ && settings_.Get() != loaded.Get())
            Renderer::RemoveEnvironmentSettings(*settings_, *scene_);
        settings_ = std::move(loaded);
        // Has to follow each change of settings_, as the spawner types are taken from it.
        KeepSpawnerTypes();
        // An environment without an ambient sound leaves the present loop as it is.
        if (ambientPath.empty())
            return;
        // A loop that cannot be played is no reason to leave the area: the previous one keeps playing.
        std::unique_ptr<Audio::Stream> stream =
            Audio::OpenStreamOrWarn(ambientPath, [&ambientPath] { return worldAudio->OpenStream(Audio::Stream::Effects, ambientPath, true); });
        if (!stream)
            return;
        // Destroys the previous stream, whose destructor stops it. The new one was opened before
        // that, so for a moment both hold an OpenAL source.
        ambient_ = std::move(stream);
        ambient_->Play(1.0f);
    }

    // Brings the scene in line with settings_. Without a scene there is nothing to do, as Attach
    // makes the same three calls.
    void ClientWorld::ApplyEnvironment()
    {
        if (scene_ == nullptr)
            return;
        UpdateDirectionalLight();
        UpdatePlayerLight();
        ApplySceneSettings();
    }

    void ClientWorld::ApplySceneSettings()
    {
        if (scene_ == nullptr)
            return;
        // Raises the scene's environment event, then cube maps, fog, shared values and global effects.
        if (settings_)
            Renderer::ApplyEnvironmentSettings(*settings_, *scene_);
        RebuildGlobalEffect();
    }

    std::array<Renderer::Vector3, 4> ClientWorld::SceneParticleCamera::FrustumPlanePoints() const
    {
        // Without a camera nothing is drawn, so where the particles start does not matter.
        const Renderer::CameraBase* camera = scene != nullptr ? scene->GetCamera() : nullptr;
        // An empty result is zero points throughout, not an error.
        if (camera == nullptr)
            return {};
        return Animation::CameraParticleView(*camera).FrustumPlanePoints();
    }

    void ClientWorld::RebuildGlobalEffect()
    {
        // The draw entries go before the effect set that made them, in the same order as in
        // Detach.
        globalEffectEntries_.clear();
        globalEffect_.reset();
        if (scene_ == nullptr || !settings_ || !settings_->particleEffect)
            return;
        // A resource that is no particle effect gives an empty handle and so no global effect.
        const Animation::ParticleEffectHandle effect(dynamic_cast<Animation::ParticleEffect*>(settings_->particleEffect.Get()));
        if (!effect)
            return;
        try
        {
            // The camera finds its view through this scene, so it is set before Create receives
            // the camera.
            globalEffectCamera_.scene = scene_;
            globalEffect_ = Animation::ParticleEffectSet::Create(effect, GlobalEffectPoints(), &globalEffectCamera_);
        }
        catch (const std::runtime_error& error)
        {
            // An emitter this set cannot run leaves the area without its effect, not without the area.
            LOG_WARN(L"No global effect from " << settings_->particleEffectPath << L": " << Utility::ToWideStringReplacingInvalid(error.what()));
            return;
        }
        // Filed at the origin; each frame moves the entries to the followed object.
        globalEffect_->AddToScene(globalEffectEntries_, {-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f}, sceneGrid_);
    }

    void ClientWorld::UpdateDirectionalLight()
    {
        if (scene_ != nullptr)
            Renderer::ApplyDirectionalLight(settings_.Get(), *scene_, directionalLight_);
    }

    // Brings the light in line with the settings: removed when unwanted, made when missing, and
    // otherwise kept, since UpdatePlayerLightFor renews its colour and cone on each visual update.
    void ClientWorld::UpdatePlayerLight()
    {
        if (scene_ == nullptr)
            return;
        const bool wanted = settings_ && settings_->playerLightPresent;
        // Whether the light casts shadows is given when it is constructed, so a change of that
        // flag means building a new one.
        if (playerLight_ && (!wanted || playerLight_->CastsShadows() != settings_->playerLight.flag))
        {
            scene_->RemoveLight(*playerLight_);
            playerLight_.reset();
        }
        if (!wanted || playerLight_)
            return;
        const Renderer::PlayerLightSettings& light = settings_->playerLight;
        // Starts at the origin with the full cone; the next UpdateVisuals with a followed object
        // moves it into place.
        playerLight_ = std::make_unique<Renderer::SpotLight>(Renderer::Vector3{0.0f, 0.0f, 0.0f}, PlayerLightDirection(),
                                                             Scaled(light.c, light.d, light.e, light.a), LightRange, light.b,
                                                             FullConeSecond, light.flag);
        scene_->AddLight(*playerLight_);
    }

    // A reference without a row changes nothing about the music.
    void ClientWorld::PlayAreaMusic(const Data::RowReference& environment, bool corrupted)
    {
        if (const auto* row = environment.Get<Data::Environments_Row>())
            worldAudio->PlayAreaMusic(*row, corrupted);
    }

    // Queues the placement and a record of what goes with it, both with the same time. Environment
    // and fade matter for the local player alone; any other object is just moved.
    void ClientWorld::ScheduleRelocation(std::uint32_t objectId, float seconds, Utility::Point position, float rotation,
                                         std::int32_t environmentIndex, bool fade)
    {
        AddDelayedPlacement({objectId, seconds, rotation, position});
        // The time is stored twice: one copy counts down in Update, the other keeps the full
        // length for the fade-in afterwards.
        relocations_.push_back({objectId, seconds, rotation, seconds, position, environmentIndex, fade});
        if (objectId != GetLocalPlayerId() || GetLocalPlayer() == nullptr)
            return;
        // -1 asks for no change. Another negative index gives a null reference, which
        // OnRelocationDone also treats as no change.
        if (environmentIndex != -1)
        {
            const auto table = Data::GetEnvironmentsTable();
            pendingEnvironment_ = environmentIndex >= 0 ? Data::GetEnvironmentsRow(static_cast<std::uint32_t>(environmentIndex), table)
                                                        : Data::RowReference{};
            // The old loop fades only if the new environment brings its own, because
            // LoadEnvironment would otherwise keep the old one playing.
            if (const auto* row = pendingEnvironment_.Get<Data::Environments_Row>(); row != nullptr && !row->AmbientSound().empty() && ambient_)
                ambient_->FadeOut(seconds * 0.8f);
        }
        // Sound and screen are faded out after 80 percent of the wait: for a relocation in 2
        // seconds after 1.6, so the move itself happens in the dark.
        if (fade)
            StartScreenFade(seconds * 0.8f, false);
    }

    void ClientWorld::OnRelocationDone(const DelayedPlacement& placement)
    {
        // The object's record that ran out with this placement (they count down together).
        const auto found = std::find_if(relocations_.begin(), relocations_.end(),
                                        [&](const Relocation& r) { return r.objectId == placement.objectId && !(r.seconds > 0.0f); });
        if (found == relocations_.end())
            return;
        // Copied, because erasing the record invalidates the iterator and its values are still
        // needed.
        const Relocation record = *found;
        relocations_.erase(found);
        if (record.objectId != GetLocalPlayerId() || GetLocalPlayer() == nullptr)
            return;
        if (!pendingEnvironment_.IsNull())
        {
            const bool corrupted = IsAreaCorrupted();
            // Moved into a local and cleared first, so that the change is made once and the calls
            // below do not depend on the member.
            const Data::RowReference pending = pendingEnvironment_;
            pendingEnvironment_ = {};
            PlayAreaMusic(pending, corrupted);
            LoadEnvironment(pending, corrupted);
            ApplyEnvironment();
        }
        // The screen comes back over the same 80 percent of the original time that it took to go
        // dark.
        if (record.fade)
            StartScreenFade(record.duration * 0.8f, true);
    }

    // The fade is remembered even without a scene; Attach raises it again for the scene that comes
    // later.
    void ClientWorld::StartScreenFade(float duration, bool fadingIn)
    {
        screenFade_ = {duration, 0.0f, fadingIn};
        if (scene_ != nullptr)
            scene_->fadeStarted.Raise(duration, fadingIn);
    }

    // Takes the state from the event and not from the quest flags, then reloads the same
    // environment in its corrupted or normal form.
    void ClientWorld::OnCorruptEnvironment(bool corrupted)
    {
        LoadEnvironment(environment_, corrupted);
        ApplyEnvironment();
        PlayAreaMusic(environment_, corrupted);
    }

    void ClientWorld::OnEnvironmentChanged(std::uint32_t index)
    {
        // The unsigned form of -1, standing for no environment.
        if (index == 0xFFFFFFFFu)
            return;
        // The environment already in use is not loaded again, so its ambient loop and music are
        // not started anew.
        if (!environment_.IsNull() && environment_.RowIndex() == index)
            return;
        const Data::RowReference row = Data::GetEnvironmentsRow(index, Data::GetEnvironmentsTable());
        const bool corrupted = IsAreaCorrupted();
        LoadEnvironment(row, corrupted);
        ApplyEnvironment();
        PlayAreaMusic(row, corrupted);
    }

    // ---- speech

    void ClientWorld::PlayTextAudio(const std::wstring& speaker, const std::wstring& id, const Game::SoundPosition* position,
                                    std::uint32_t delayMs, float volume)
    {
        const auto table = Data::GetNPCTextAudioTable();
        Data::RowReference row = Data::FindRowById(table, id);
        if (row.IsNull())
        {
            LOG_CRIT(L"No such NPCTextAudio found: " << id);
            return;
        }
        std::int64_t playerClass = -1;
        if (const Game::GameObject* player = GetLocalPlayer())
            if (const auto* component = player->GetComponent<Game::Components::Player>("Player"))
                playerClass = component->GetClass();
        const Data::RowReference character = row.Get<Data::NPCTextAudio_Row>()->Character();
        // A line without a character suits every class. For one that belongs to another class, the
        // numbered variants are searched.
        if (!character.IsNull() && ClassOf(character) != playerClass)
        {
            // From "Talk" the search goes to "Talk1", "Talk2" and so on. It ends silently, with
            // neither text nor sound, at the first id that does not exist or has no character.
            std::wstring name = FirstVariantName(id);
            for (;;)
            {
                const Data::RowReference variant = Data::FindRowById(table, name);
                if (variant.IsNull() || variant.Get<Data::NPCTextAudio_Row>()->Character().IsNull())
                    return;
                if (ClassOf(variant.Get<Data::NPCTextAudio_Row>()->Character()) == playerClass)
                {
                    row = variant;
                    break;
                }
                // Past the variants a real table holds, the names run out long before the code does.
                if (name.back() == static_cast<wchar_t>(0x10FFFF))
                    return;
                // Only the last character is counted up, so after "Talk9" comes "Talk:" and not
                // "Talk10".
                name.back() = static_cast<wchar_t>(name.back() + 1);
            }
        }
        const auto* chosen = row.Get<Data::NPCTextAudio_Row>();
        // A row may have only text or only audio; each is raised on its own.
        if (!chosen->Text().empty())
            TextEvent.Raise(std::wstring(chosen->Text()), speaker, 0);
        if (!chosen->Audio().empty())
            PlayAudioEvent.Raise(std::wstring(chosen->Audio()), position, delayMs, volume);
    }

    // Plays one file, or a random .ogg out of a directory. Failures are logged and leave the world
    // without this line of speech.
    void ClientWorld::PlayDialogueAudio(const std::wstring& path, const Game::SoundPosition* position, std::uint32_t delayMs, float volume)
    {
        std::wstring file = path;
        if (worldAudio->IsDirectory(path))
        {
            std::vector<std::wstring> kept;
            for (std::wstring& entry : worldAudio->ListDirectory(path))
                if (entry.size() >= 4 && entry.ends_with(L".ogg"))
                    kept.push_back(std::move(entry));
            if (kept.empty())
            {
                LOG_CRIT(L"No audio files found in " << path);
                return;
            }
            // The list holds at least one entry here, so the draw has a range to pick from.
            file = kept[Utility::RandomBelow(static_cast<std::uint32_t>(kept.size()))];
        }
        // Without a position the stream opens as plain dialogue, which places a mono file at the
        // listener; with one it is placed and moves in the world.
        std::unique_ptr<Audio::Stream> stream = Audio::OpenStreamOrWarn(file, [&file, position] {
            return position == nullptr ? worldAudio->OpenStream(Audio::Stream::Dialogue, file, false) : worldAudio->OpenPositionalStream(file, *position);
        });
        if (!stream)
            return;
        // Milliseconds become seconds, 1500 giving 1.5. It has to be set before Play, which starts
        // the source at once when there is no delay.
        stream->SetStartDelay(static_cast<float>(delayMs) * 0.001f);
        stream->AddListener(this);
        stream->Play(volume);
        // Kept until it has finished; one that cannot play (no sound device) never finishes.
        if (!stream->IsRegistered())
            return;
        dialogue_.push_back(std::move(stream));
    }

    // Looks the stream up by address, so one this world does not hold as dialogue is ignored.
    void ClientWorld::OnStreamFinished(Audio::Stream& stream)
    {
        const auto found = std::find_if(dialogue_.begin(), dialogue_.end(), [&](const auto& owned) { return owned.get() == &stream; });
        if (found == dialogue_.end())
            return;
        // Done before the erase, which destroys the stream and leaves the reference dangling.
        stream.RemoveListener(this);
        // The stream's walk over its listeners stops by itself once the stream is gone.
        dialogue_.erase(found);
    }
}
