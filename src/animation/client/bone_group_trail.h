#pragma once
// BoneGroupTrail: the fading ribbon a skill draws behind the points of an object's first bone
// group. It lives in its render's scene: made when the object enters one while the trail emits,
// released when it leaves. Its buffers are in the device's default pool, so a lost device takes
// them and a reset builds them again while the trail still emits.

#include "animation/animated_object.h"
#include "animation/mesh/bone_group.h"
#include "renderer/scene.h"
#include "renderer/scene_grid.h"

#include <array>
#include <string>
#include <vector>

namespace Animation::Components
{
    class BoneGroupTrailType : public AnimatedObjectComponentType
    {
    public:
        static constexpr const char* Name = "BoneGroupTrail";
        using AnimatedObjectComponentType::AnimatedObjectComponentType;
        Game::Component* CreateComponent(Game::Object& owner) const override;
        void AddRequiredComponents(std::vector<std::string>& names) const override;
        // The section has no keys and is not written back.
    };

    class BoneGroupTrail : public AnimatedObjectComponent
    {
    public:
        static constexpr const char* Name = "BoneGroupTrail";
        static constexpr float kLifetime = 0.25f;
        static constexpr const wchar_t* kTexturePath = L"Art/2DArt/Trails/trailtest.png";

        explicit BoneGroupTrail(AnimatedObject& owner);
        ~BoneGroupTrail() override;

        // Follows the first group for 0.25 seconds of ribbon, built at once while in a scene.
        void Start();
        // The rows freeze; the ribbon goes once its lifetime has passed.
        void Stop() { group_ = -1; }
        bool Emitting() const { return group_ >= 0; }

        // By the scene's time: a new row every 0.1 seconds while emitting, release after stopping.
        void Update(float dt) override;

        // Called by the render as it enters and leaves a scene and moves.
        void AddToScene(Renderer::Scene* scene, Renderer::SceneGrid* grid, const std::array<float, 6>& worldBounds);
        void RemoveFromScene();
        void SetBounds(const std::array<float, 6>& worldBounds);

        // Default-pool buffers go with a lost device and come back after the reset while emitting.
        void OnDeviceLost();
        void OnDeviceReset(Platform::GraphicsDevice& device);
        // Every live trail of the process, for the application's device listener.
        static void DeviceLostForAll();
        static void DeviceResetForAll(Platform::GraphicsDevice& device);

        const TrailRibbon& Ribbon() const { return ribbon_; }
        Renderer::Scene* GetScene() const { return scene_; }

    private:
        void Build();
        std::vector<Renderer::Vector3> WorldPoints() const;
        double SceneTime() const;
        Platform::GraphicsDevice* Device() const;

        int group_ = -1;
        float lifetime_ = 0.0f;
        Renderer::Scene* scene_ = nullptr;
        Renderer::SceneGrid* grid_ = nullptr;
        std::array<float, 6> bounds_{};
        Platform::GraphicsDevice* device_ = nullptr;
        bool deviceLost_ = false;
        TrailRibbon ribbon_;
    };
}
