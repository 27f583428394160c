#pragma once
// AnimatedRender: the only way an animated object enters a scene. It owns the draw calls of the
// object's skinned and fixed mesh sections, its render transform and bounds, applies draw-call
// effects in two passes (the type's "Effect..." values and the run-time outline), and takes the
// attached objects, lights and trail in and out of the scene with it. Other components change
// what is drawn through ApplyChange, which leaves the scene, applies the change and comes back.

#include "animation/animated_object.h"
#include "animation/client/decal_target.h"
#include "animation/components/attached_animated_object.h"
#include "animation/particles/particle_effect.h"
#include "renderer/draw_call_effect.h"
#include "renderer/graphics_object.h"
#include "renderer/matrix_maths.h"
#include "renderer/mesh_draw_calls.h"
#include "renderer/mesh_material.h"
#include "renderer/scene.h"
#include "renderer/scene_grid.h"

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Animation::Components
{
    class BoneGroupTrail;
    class ClientAnimationController;

    // What AnimatedRender draws of the object's "ParticleEffects" component when it enters a scene:
    // the continuous sets (null entries are skipped).
    class ContinuousParticleSets
    {
    public:
        virtual const std::vector<std::unique_ptr<ParticleEffectSet>>& ContinuousSets() const = 0;

    protected:
        ~ContinuousParticleSets() = default;
    };

    class AnimatedRenderType : public AnimatedObjectComponentType
    {
    public:
        static constexpr const char* Name = "AnimatedRender";

        struct Effect
        {
            std::unique_ptr<Renderer::DrawCallEffectList> effect;
            std::string kind;
            bool secondPass = false;
        };

        using AnimatedObjectComponentType::AnimatedObjectComponentType;

        Game::Component* CreateComponent(Game::Object& owner) const override;
        // Keys beginning with "Effect": "<kind> <parameters>"; the effect goes to the second pass
        // when the key ends with "SecondPass". Resource::Exception "Could not construct effect with "
        // + value for a value without a blank or an unknown kind.
        bool SetString(const std::string& name, const std::wstring& value) override;
        // Nothing without effects.
        void WriteAsText(std::wostream& out) const override;

        const std::vector<Effect>& Effects() const { return effects_; }

    private:
        std::vector<Effect> effects_;
    };

    class AnimatedRender : public AnimatedObjectComponent, public AttachedAnimatedObject::AttachmentListener
    {
    public:
        static constexpr const char* Name = "AnimatedRender";
        static constexpr std::uint32_t kCullMirrored = 2;
        static constexpr std::uint32_t kCullNormal = 3;

        AnimatedRender(AnimatedObject& owner, const AnimatedRenderType& type);
        ~AnimatedRender() override;
        const AnimatedRenderType& GetType() const { return *type_; }

        // Finds the sibling components it reads every frame, then the bounds.
        void Initialise() override;
        // Places the attached objects and updates them.
        void Update(float dt) override;
        // Only an object that can hold attachments has anything to place.
        bool UpdatesEachFrame() override { return listeningTo_ != nullptr; }

        // Moves the bounds and draw calls with the transform; the same matrix again does nothing.
        void SetTransform(const Renderer::Matrix4& transform);
        const Renderer::Matrix4& GetTransform() const { return transform_.value; }
        // Local bounds from every skinned and fixed mesh (hidden ones too); zeros without any.
        void UpdateBounds();

        void AddToScene(Renderer::SceneGrid* grid, Renderer::Scene* scene, DecalTarget* decalTarget);
        void RemoveFromScene();
        bool InScene() const { return scene_ != nullptr; }
        // Leaves the scene around the change and enters it again (just the change when in none).
        void ApplyChange(const std::function<void()>& change);

        // A record for the set (not owned); its draw calls are made now when in a scene and each
        // time the object enters one.
        void AddParticleEffectSet(ParticleEffectSet& set);
        // Erases the first record of the set (or its retired one), destroying its draw calls.
        void RemoveParticleEffectSet(const ParticleEffectSet& set);
        // Takes the set's record out of the scene but keeps its draw calls for the set's next
        // start (AddParticleEffectSet files them again), so an effect played over and over makes
        // its draw calls once.
        void RetireParticleEffectSet(const ParticleEffectSet& set);
        // Room for the records of this many more sets than are held now, live or retired.
        void ReserveParticleSetRecords(std::size_t more);
        // Destroys the draw calls of the continuous sets (they come back at the next scene entry
        // only if the sets still exist).
        void ClearContinuousParticleDrawCalls() { continuousParticleDrawCalls_.clear(); }

        void AddEffect(Renderer::DrawCallEffectList& effect, bool secondPass);
        void RemoveEffect(Renderer::DrawCallEffectList& effect, bool secondPass);
        // Turns the outline on (or only recolours it); ClearOutline turns it off.
        void SetOutline(const std::array<float, 4>& colour);
        void ClearOutline();
        bool Outlined() const { return outlined_; }

        Renderer::Matrix4 GetAttachmentTransform(const AttachedAnimatedObject::Attachment& attachment) const;
        void OnObjectAttached(const AttachedAnimatedObject::Attachment& attachment) override;
        void OnObjectDetached(const AttachedAnimatedObject::Attachment& attachment) override;

        // The device's mesh buffers and sections go when it is destroyed: every render drops its
        // draw calls first, and those in a scene make them again once the device is created.
        static void DeviceDestroyedForAll();
        static void DeviceCreatedForAll();

        // Minimum corner then maximum corner.
        const std::array<float, 6>& LocalBounds() const { return localBounds_; }
        const std::array<float, 6>& WorldBounds() const { return worldBounds_; }
        std::uint32_t CullValue() const { return cull_.value; }
        float MirrorValue() const { return mirror_.value; }
        const std::vector<std::unique_ptr<Renderer::DrawCall>>& FirstPassDrawCalls() const { return firstPass_; }
        const std::vector<std::unique_ptr<Renderer::DrawCall>>& SecondPassDrawCalls() const { return secondPass_; }
        const std::vector<Renderer::DrawCallEffectList*>& FirstPassEffects() const { return firstEffects_; }
        const std::vector<Renderer::DrawCallEffectList*>& SecondPassEffects() const { return secondEffects_; }
        Renderer::SceneGrid* GetGrid() const { return grid_; }
        Renderer::Scene* GetScene() const { return scene_; }
        DecalTarget* GetDecalTarget() const { return decalTarget_; }
        const Renderer::OutlineEffect& GetOutlineEffect() const { return outline_; }
        const std::vector<std::unique_ptr<Renderer::DrawCall>>& ContinuousParticleDrawCalls() const { return continuousParticleDrawCalls_; }
        struct ParticleSetRecord
        {
            ParticleEffectSet* set;
            std::vector<std::unique_ptr<Renderer::DrawCall>> drawCalls;
        };
        const std::vector<ParticleSetRecord>& ParticleSetRecords() const { return particleSets_; }

    private:
        void MakeDrawCalls(bool secondPass);
        void FileDrawCall(Renderer::DrawCall& drawCall, Renderer::GraphicsObjectLink& material, const Renderer::MeshMaterial& source,
                          bool secondPass);
        void RefileDrawCalls();
        void ShiftWorldBounds();
        void DestroyDrawCalls();
        AttachedAnimatedObject* Attachments() const { return listeningTo_; }
        static AnimatedRender* RenderOf(const AttachedAnimatedObject::Attachment& attachment);

        // One attached object as a frame places it, copied from its record when attachments change
        // so that the frame does not go through the record.
        struct Placement
        {
            AnimatedRender* child;
            // The attached object when its update does anything; null otherwise.
            AnimatedObject* updated;
            int boneIndex;
            // Read through the record only when it has a matrix (which may be the record's own copy).
            const AttachedAnimatedObject::Attachment* withTransform;
        };
        void RebuildPlacements();
        // Asks for every line of the fields above that placing this render reads or writes, from
        // its transform to its trail: a parent asks for its children's before placing the first.
        void PrefetchPlacing() const
        {
            const auto* first = reinterpret_cast<const std::byte*>(&transform_);
            const auto* last = reinterpret_cast<const std::byte*>(&trail_ + 1);
            for (const std::byte* line = first; line < last; line += 64)
                __builtin_prefetch(line);
            __builtin_prefetch(last - 1);
        }
        // The attachment's transform from this object's transform and the bone model matrices.
        Renderer::Matrix4 PlacementTransform(int boneIndex, const AttachedAnimatedObject::Attachment* withTransform) const;

        const AnimatedRenderType* type_;
        // What a frame reads and writes, placing this object and its attachments, lies together
        // here: thousands of objects are placed a frame, and each cache line more is a miss each.
        Renderer::MatrixObject transform_;
        std::array<float, 6> worldBounds_{};
        std::array<float, 6> localBounds_{};
        Renderer::RenderStateObject cull_{Platform::kRsCullMode, 0};
        // The transform was set once: later settings of the same matrix change nothing.
        bool placed_ = false;
        // placements_ no longer matches the attachments.
        bool placementsStale_ = true;
        std::vector<std::unique_ptr<Renderer::DrawCall>> firstPass_;
        std::vector<std::unique_ptr<Renderer::DrawCall>> secondPass_;
        std::vector<std::unique_ptr<Renderer::DrawCall>> continuousParticleDrawCalls_;
        std::vector<ParticleSetRecord> particleSets_;
        BoneGroupTrail* trail_ = nullptr;
        // The owner's attachments (a server component, built before this one), listened to.
        AttachedAnimatedObject* listeningTo_ = nullptr;
        std::vector<Placement> placements_;
        // The model matrices of the bones of the owner's pose (null without a pose), found once the
        // owner has built every component: the pose never moves.
        const Renderer::Matrix4* boneModels_ = nullptr;

        std::vector<Renderer::DrawCallEffectList*> firstEffects_;
        std::vector<Renderer::DrawCallEffectList*> secondEffects_;
        Renderer::SceneGrid* grid_ = nullptr;
        Renderer::Scene* scene_ = nullptr;
        DecalTarget* decalTarget_ = nullptr;
        // Sets that finished and wait to start again, with the draw calls they had (none once the
        // object left its scene).
        std::vector<ParticleSetRecord> retiredParticleSets_;
        Renderer::FloatObject mirror_{0.0f};
        Renderer::OutlineEffect outline_;
        Renderer::DrawCallEffectList outlinedEffect_;
        bool outlined_ = false;
        // A vertex stream per skinned mesh instance, rebuilt with the draw calls.
        std::vector<std::unique_ptr<Renderer::StreamSourceObject>> skinStreams_;
    };
}
