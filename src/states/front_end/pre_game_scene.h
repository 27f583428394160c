#pragma once
// The 3-D scene behind the front-end screens: the ship's hold with one character of every class,
// each holding its class's weapons, the ship's background and effects, and the environment the
// ship's animation calls for. It is the renderer scene's content while the front end runs, moves
// the characters through their intro animations (walk in when selected, walk back, idle and the
// alternate idles), takes the ship down to the lower deck and back up, and outlines the class the
// pointer is over.
//
// The pre-game state drives it through this interface:
//   Enter:   scene = std::make_unique<Client::PreGameScene>();      // throws on broken content
//            int bone = scene->GetCameraBone();                       // "Ship doesn't have a bone named camera_bone"
//            camera = scene->CreateBoneCamera(width, height);         // the bone camera on that bone
//            renderer scene.SetContent(scene.get()); renderer scene.SetCamera(camera.get());
//   Frame:   scene->Update(seconds); camera->UpdateBoneView();
//   Reset:   camera->SetViewport(height, width);
//   Exit:    renderer scene.SetCamera(nullptr); renderer scene.SetContent(nullptr); camera.reset(); scene.reset();
// The character-selection screen calls Descend and Ascend, character creation SelectClass,
// HighlightClass and GetHighlightedClass.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "animation/animated_object.h"
#include "animation/components/animation_controller.h"
#include "renderer/camera.h"
#include "renderer/environment_settings.h"
#include "renderer/light_kinds.h"
#include "renderer/scene.h"
#include "resource/handle.h"
#include "states/front_end/pre_game_choreography.h"

namespace Client
{
    class PreGameShipPose;

    class PreGameScene final : public Renderer::SceneContent, public Animation::AnimationListener
    {
    public:
        static constexpr const wchar_t* kShipType = L"Metadata/Terrain/CargoHold/cargohold.ao";
        static constexpr const wchar_t* kFirstEnvironment = L"Metadata/EnvironmentSettings/login_deck.env";
        static constexpr int kNoClass = 7;

        // What the scene takes from the program; tests give their own.
        struct Services
        {
            // The animated-object path of the class whose character-table id is given.
            std::function<std::wstring(const std::wstring& characterId)> characterPath;
            std::function<Resource::Handle<Renderer::EnvironmentSettings>(const std::wstring& path)> loadEnvironment;
            // The system tick count in milliseconds and the C library's generator.
            std::function<std::uint32_t()> tickCount;
            std::function<int()> random;
            // The style colour the highlighted class is outlined in (packed ARGB).
            std::function<std::uint32_t()> outlineColour;
        };

        // Builds the whole scene; std::runtime_error names a missing bone or animation, resource
        // errors name a missing file.
        explicit PreGameScene(Services services = {});
        ~PreGameScene() override;
        PreGameScene(const PreGameScene&) = delete;
        PreGameScene& operator=(const PreGameScene&) = delete;

        // The character-table id of each class (0 to 6).
        static const std::array<const wchar_t*, 7>& CharacterIds();

        // Renderer::SceneContent: 20000 by 20000 units centred on the origin, cells of 250.
        std::pair<float, float> Extent() const override { return {20000.0f, 20000.0f}; }
        std::pair<float, float> Origin() const override { return {-10000.0f, -10000.0f}; }
        float CellSize() const override { return 250.0f; }
        void CreateDeviceResources(Platform::GraphicsDevice&) override {}
        void ReleaseDeviceResources() override {}
        void Attach(Renderer::SceneGrid& drawCallGrid, Renderer::SceneGrid& lightGrid, Renderer::Scene& scene) override;
        void Detach(Renderer::SceneGrid& drawCallGrid, Renderer::SceneGrid& lightGrid, Renderer::Scene& scene) override;

        // The ship's "camera_bone"; std::runtime_error "Ship doesn't have a bone named camera_bone".
        int GetCameraBone() const;
        // The camera on that bone; it must go before the scene.
        std::unique_ptr<Renderer::BoneFollowingCamera> CreateBoneCamera(unsigned width, unsigned height) const;

        void Update(float seconds);
        void Descend();
        void Ascend();
        void SelectClass(int classId);
        void HighlightClass(int classId);
        int GetHighlightedClass() const { return highlightedClass_; }

        // Animation::AnimationListener
        void OnAnimationEvent(const Animation::AnimationEvent& event) override;
        void OnAnimationFinished(Animation::Components::AnimationController& controller, int animation) override;

        Animation::AnimatedObject& GetShip() const { return *ship_; }
        // Null for a class without a character.
        Animation::AnimatedObject* GetCharacter(int classId) const;
        Animation::AnimatedObject* GetClassExtra(int classId) const;
        Animation::AnimatedObject* GetSelectedCharacter() const { return selected_.get(); }
        Animation::AnimatedObject* GetHighlightedCharacter() const { return highlighted_.get(); }
        const std::wstring& GetEnvironmentPath() const { return environmentPath_; }
        const std::map<int, std::vector<PreGame::EnvironmentEntry>>& GetSchedule() const { return schedule_; }
        std::uint32_t GetNextAlternateTime() const { return nextAlternateTime_; }
        // The current animation's name, empty when none plays.
        static std::string CurrentAnimation(const Animation::AnimatedObject& object);

    private:
        void SetUpShip();
        void CreateCharacters();
        void StartAnimations();
        void PlayAnimation(Animation::AnimatedObject& object, const std::string& name, const std::string& from);
        bool IsIdle(const Animation::AnimatedObject& character) const;
        bool AllIdleExcept(const Animation::AnimatedObject* character) const;
        void StartWalkIn(const Animation::AnimatedObject& character);
        void ResetAlternateTimer();
        void UpdateEnvironment();
        void ApplyEnvironment();
        void UpdateDirectionalLight();

        Services services_;
        std::unique_ptr<Animation::AnimatedObject> ship_;
        std::map<int, std::shared_ptr<Animation::AnimatedObject>> characters_;
        std::map<int, std::shared_ptr<Animation::AnimatedObject>> classExtras_;
        std::shared_ptr<Animation::AnimatedObject> selected_;
        std::shared_ptr<Animation::AnimatedObject> highlighted_;
        int highlightedClass_ = kNoClass;
        std::uint32_t nextAlternateTime_ = 0;
        // Ship animation index to its environment entries, sorted by time.
        std::map<int, std::vector<PreGame::EnvironmentEntry>> schedule_;
        std::wstring environmentPath_ = kFirstEnvironment;
        Resource::Handle<Renderer::EnvironmentSettings> environment_;
        std::unique_ptr<Renderer::DirectionalLight> directionalLight_;
        Renderer::Scene* scene_ = nullptr;
        Renderer::SceneGrid* grid_ = nullptr;
        Renderer::SceneGrid* secondGrid_ = nullptr;
        // What the bone camera reads of the ship; outlives every camera made here.
        std::unique_ptr<PreGameShipPose> cameraSource_;
        // The controllers this listens to, left again on destruction.
        std::vector<Animation::Components::AnimationController*> listenedControllers_;
    };
}
