/*
 * Keeps a ribbon following the world positions of a bone group while the object is in a scene.
 * Start, entering a scene and a device reset all lead to Build, which needs a usable device and a
 * group index of 0 or more. From then on Update moves the bounds and either emits or expires by
 * the scene's clock. Trails also list themselves in one process-wide list, through which device
 * loss and reset reach them all.
 */
#include "animation/client/bone_group_trail.h"

#include "animation/client/animated_render.h"
#include "animation/client/mesh_components.h"
#include "renderer/device_resource_manager.h"
#include "renderer/texture_resource.h"

#include <algorithm>
#include <exception>

namespace Animation::Components
{
    namespace
    {
        // The pointers are not owned: the constructor adds a trail and the destructor takes it
        // out, so the device loops don't reach a destroyed one.
        std::vector<BoneGroupTrail*>& LiveTrails()
        {
            static std::vector<BoneGroupTrail*> trails;
            return trails;
        }

        ::Resource::Handle<::Resource::TextureResource> TrailTexture()
        {
            // A trail without its texture still shows its ribbon; a missing file must not stop
            // the skill that started it.
            try
            {
                return ::Resource::Handle<::Resource::TextureResource>::Load(BoneGroupTrail::kTexturePath, ::Resource::GetDeviceResourceManager());
            }
            catch (const std::exception&)
            {
                return {};
            }
        }
    }

    Game::Component* BoneGroupTrailType::CreateComponent(Game::Object& owner) const
    {
        return new BoneGroupTrail(static_cast<AnimatedObject&>(owner));
    }

    void BoneGroupTrailType::AddRequiredComponents(std::vector<std::string>& names) const { names.push_back(BoneGroups::Name); }

    BoneGroupTrail::BoneGroupTrail(AnimatedObject& owner) : AnimatedObjectComponent(owner) { LiveTrails().push_back(this); }

    BoneGroupTrail::~BoneGroupTrail()
    {
        ribbon_.Release();
        auto& trails = LiveTrails();
        trails.erase(std::remove(trails.begin(), trails.end(), this), trails.end());
    }

    void BoneGroupTrail::DeviceLostForAll()
    {
        for (BoneGroupTrail* trail : LiveTrails())
            trail->OnDeviceLost();
    }

    void BoneGroupTrail::DeviceResetForAll(Platform::GraphicsDevice& device)
    {
        for (BoneGroupTrail* trail : LiveTrails())
            trail->OnDeviceReset(device);
    }

    Platform::GraphicsDevice* BoneGroupTrail::Device() const
    {
        // Loss outranks the scene's device, so a Start between loss and reset builds nothing. The
        // group index stays 0, and the reset then builds the ribbon.
        if (deviceLost_)
            return nullptr;
        if (scene_ && scene_->Device())
            return scene_->Device();
        return device_;
    }

    double BoneGroupTrail::SceneTime() const { return scene_ ? double(scene_->time.value) : 0.0; }

    std::vector<Renderer::Vector3> BoneGroupTrail::WorldPoints() const
    {
        const auto* groups = GetAnimatedObject().GetComponent<BoneGroups>();
        const auto* render = GetAnimatedObject().GetComponent<AnimatedRender>();
        if (!groups || !render)
            return {};
        std::vector<Renderer::Vector3> points = groups->GetGroupPoints(group_);
        const Renderer::Matrix4& m = render->GetTransform();
        // Row-vector convention, with the translation in m[12] to m[14]: with no rotation or scale
        // and a translation of (10, 0, 0), the point (1, 2, 3) becomes (11, 2, 3).
        for (Renderer::Vector3& p : points)
            p = {p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + m[12], p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + m[13],
                 p[0] * m[2] + p[1] * m[6] + p[2] * m[10] + m[14]};
        return points;
    }

    void BoneGroupTrail::Start()
    {
        ribbon_.Release();
        group_ = 0;
        lifetime_ = kLifetime;
        if (scene_)
            Build();
    }

    void BoneGroupTrail::Build()
    {
        ribbon_.Release();
        Platform::GraphicsDevice* device = Device();
        if (!device || group_ < 0)
            return;
        // On failure it must stop here, because the grid insertion below dereferences the draw
        // call.
        if (!ribbon_.Build(WorldPoints(), lifetime_, SceneTime(), *device, TrailTexture()))
            return;
        // Gives the new draw call the stored box before it enters the grid.
        SetBounds(bounds_);
        if (grid_)
            ribbon_.DrawCall()->gridEntry.Insert(*grid_);
    }

    void BoneGroupTrail::SetBounds(const std::array<float, 6>& worldBounds)
    {
        bounds_ = worldBounds;
        if (auto* drawCall = ribbon_.DrawCall())
        {
            drawCall->gridEntry.bounds = {worldBounds[0], worldBounds[1], worldBounds[2], worldBounds[3], worldBounds[4], worldBounds[5]};
            // Build calls this before inserting the entry, when there are no cells to update yet.
            if (drawCall->gridEntry.grid)
                drawCall->gridEntry.UpdateCells();
        }
    }

    void BoneGroupTrail::AddToScene(Renderer::Scene* scene, Renderer::SceneGrid* grid, const std::array<float, 6>& worldBounds)
    {
        scene_ = scene;
        grid_ = grid;
        bounds_ = worldBounds;
        if (group_ >= 0 && scene_)
            Build();
    }

    // The group index is left alone, so a trail still emitting gets a new ribbon in the next
    // scene, while a stopped one does not come back.
    void BoneGroupTrail::RemoveFromScene()
    {
        ribbon_.Release();
        scene_ = nullptr;
        grid_ = nullptr;
    }

    void BoneGroupTrail::Update(float)
    {
        if (!scene_)
            return;
        if (const auto* render = GetAnimatedObject().GetComponent<AnimatedRender>())
            SetBounds(render->WorldBounds());
        const double t = SceneTime();
        if (group_ >= 0)
        {
            // Emitting without a ribbon is possible, for instance after a device loss. Update does
            // not retry the build.
            if (ribbon_.Built())
                ribbon_.Emit(WorldPoints(), t);
        }
        else if (ribbon_.Built())
            ribbon_.Expire(t);
    }

    void BoneGroupTrail::OnDeviceLost()
    {
        // Set before the release and kept until the reset, so that Device returns null in between.
        deviceLost_ = true;
        ribbon_.Release();
    }

    void BoneGroupTrail::OnDeviceReset(Platform::GraphicsDevice& device)
    {
        deviceLost_ = false;
        device_ = &device;
        // A stopped trail's frozen rows are not worth rebuilding: it would only fade away.
        if (group_ >= 0 && scene_)
            Build();
    }
}
