#pragma once
// The "Render" client component: puts a game object on screen through the animated object its
// "Animated" component holds. Every frame it turns the object smoothly towards its facing, places it
// at its height, builds its world transform and keeps its selection box; it enters and leaves the
// scene with the object, carries the display text and the outline, and shows the hits its own
// actor deals on their targets.

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "game/client/hit_reactions.h"
#include "game/client/render_buff_visuals.h"
#include "game/client/render_dressing.h"
#include "object_model/component.h"
#include "animation/client/render_component.h"
#include "animation/components/animation_controller.h"
#include "game/components/life.h"
#include "game/components/player.h"
#include "game/components/positioned.h"
#include "animation/particles/particle_effect.h"
#include "renderer/matrix_maths.h"
#include "stats/stat_lookup.h"
#include "world/components/actor.h"

namespace Renderer
{
    class Scene;
    class SceneGrid;
    class SpotLight;
}

namespace Animation
{
    class AnimatedObject;
    class DecalTarget;
    namespace Components
    {
        class AnimatedRender;
    }
}

namespace Game::Components
{
    class Animated;

    // Gives the Animated component's per-frame call a name of its own: the component's frame
    // Update has the same signature, and one override would answer both, running the frame twice.
    class AnimatedFrameListener : public AnimatedListener
    {
    public:
        void Update(float seconds) final { UpdateFrame(seconds); }
        virtual void UpdateFrame(float seconds) = 0;
    };

    class RenderType : public ComponentType
    {
    public:
        using ComponentType::ComponentType;
        Component* CreateComponent(Object& owner) const override;
        bool SetBool(const std::string& name, bool value) override;
        bool SetFloat(const std::string& name, float value) override;
        bool SetString(const std::string& name, const std::wstring& value) override;
        bool SetInt(const std::string& name, std::int32_t value) override;
        void AddRequiredComponents(std::vector<std::string>& names) const override;
        void Validate() override;

        std::wstring displayText;
        float r = 1.0f, g = 1.0f, b = 1.0f, a = 1.0f;
        bool hasLight = false;
        bool dampenHeight = true;
        bool tiltToTarget = false;
        bool fadeArrows = false;
        bool allowAttachedArrows = true;
        std::wstring mainHand;
        std::wstring offHand;
        std::wstring segments;
        float heightOffset = 0.0f;
        float selectionHeightOverride = std::numeric_limits<float>::infinity();

        // From Validate.
        int positionedIndex = -1;
        int animatedIndex = -1;
        std::array<float, 3> lightColour{1.0f, 1.0f, 1.0f};
        // The random body variants (from "segments" or the monster's row) and extra meshes.
        RenderVariants variants;
    };

    class Render : public NetworkedComponent,
                   public LifeListener,
                   public PlayerListener,
                   public ActorListener,
                   public AnimatedFrameListener,
                   public PositionedListener,
                   public Animation::AnimationListener,
                   public Animation::Components::RenderComponent
    {
    public:
        Render(Object& owner, const RenderType& type);
        ~Render() override;

        void Initialise() override;

        // AnimatedListener
        void OnAnimatedObjectChanged(Animated& animated) override;
        void OnAnimatedObjectRemoved(Animated& animated) override;
        // Once a frame, from the Animated component, before the animated object's own update.
        void UpdateFrame(float seconds) override;
        // Snaps facing and height to the object's place (no smoothing).
        void OnPositionChanged();
        void OnPositionSet(GameObject&, std::int32_t, std::int32_t) override { OnPositionChanged(); }
        // Sound events (kind 1) stir the doodads at the object's place.
        void OnAnimationEvent(const Animation::AnimationEvent& event) override;

        // The client world's scene values: only stored and handed on to the AnimatedRender.
        void AttachToScene(Renderer::SceneGrid* grid, Renderer::Scene* scene, Animation::DecalTarget* decals) override;
        void DetachFromScene() override;
        // The selection box, in world units; none until the animated object has given its size.
        bool GetBounds(std::array<float, 3>& centre, std::array<float, 3>& halfExtents) const override
        {
            centre = selectionCentre;
            halfExtents = selectionHalfExtents;
            return selectionHalfExtents[0] > 0.0f;
        }
        void SetOrientation(const std::array<float, 4>& orientation) override
        {
            quaternion = orientation;
            useQuaternion = true;
            UpdateTransform();
        }
        Renderer::Scene* GetScene() const { return scene_; }
        bool InScene() const { return inScene_; }

        // The world matrix S x R x T of the AnimatedRender; nothing when none of its inputs changed
        // since this render last placed it.
        void UpdateTransform();
        Renderer::Matrix4 ComputeTransform() const;

        // Red, green, blue, intensity; kept while set and handed to the AnimatedRender's outline.
        void SetHighlight(const std::array<float, 4>& colour);
        void ClearHighlight();

        // The spot light of a rare or unique monster goes when it dies.
        void OnDeath(Life& life, std::uint32_t killer) override;
        // The level-up effect over the object, and its sound: heard everywhere for the local
        // player, at the object for the others.
        void OnLevelChanged(std::uint32_t level) override;
        // Null when the object has none.
        Renderer::SpotLight* GetLight() const { return light_.get(); }
        // The sounds the object makes know the armour its actor wears.
        void OnArmourSurfaceChanged() override { SetArmourContext(); }

        // The hit reactions of a hit the owner's actor dealt (see hit_reactions.h). Throws
        // std::runtime_error when the owner stuns or knocks back itself.
        void OnActorHit(const HitRecord& hit, const ::Stats::StatLookup* stats, const Renderer::Vector3* localPosition);

        const RenderType& GetType() const { return *type_; }
        // The object attached in a slot (2 x equipment slot type, + 1 for the second visual); null when none.
        Animation::AnimatedObject* GetAttachmentSlot(std::size_t slot) const
        {
            return slot < attachmentSlots_.size() ? attachmentSlots_[slot].get() : nullptr;
        }
        Animation::Components::AnimatedRender* GetAnimatedRender() const;
        Animation::AnimatedObject* GetAnimatedObject() const;

        // Dressing, buffs and arrows, for skill effects and the hit reactions.
        void AttachObjectAtBone(const std::wstring& path, const std::string& bone) { dressing_.AttachObjectAtBone(path, bone); }
        bool HideSegment(const std::wstring& name) { return dressing_.HideSegment(name); }
        void AttachArrow(std::shared_ptr<Animation::AnimatedObject> arrow) { buffVisuals_.AttachArrow(std::move(arrow)); }
        void RemoveArrow(const Animation::AnimatedObject* arrow) { buffVisuals_.RemoveArrow(arrow); }
        void RemoveAttachedArrows(const Animation::AnimatedObjectTypeHandle& type) { buffVisuals_.RemoveArrowsOfType(type); }
        void RemoveAllArrows() { buffVisuals_.RemoveAllArrows(); }
        RenderDressing& Dressing() { return dressing_; }
        RenderBuffVisuals& BuffVisuals() { return buffVisuals_; }

        // Read by the in-game state and the HUD.
        std::wstring displayText;
        std::array<float, 3> selectionCentre{};
        std::array<float, 3> selectionHalfExtents{};
        // Radians in [0, 2 pi).
        float facing = 0.0f;
        float lastTargetAngle = 0.0f;
        float turnSpeed = 0.0f;
        std::array<float, 4> quaternion{0.0f, 0.0f, 0.0f, 1.0f};
        bool useQuaternion = false;
        float renderHeight = 0.0f;
        // Written by other code.
        float liftOffset = 0.0f;
        float xScale = 1.0f;
        float yScale = 1.0f;
        float tilt = 0.0f;
        std::array<float, 4> highlight{};
        bool highlighted = false;
        // The weapons' hit effects, started at the target by the owner's hits; set by the
        // equipment, empty without one.
        Animation::ParticleEffectHandle mainHandHitEffect;
        Animation::ParticleEffectHandle offHandHitEffect;

    private:
        float GroundHeight() const;
        // Initialise's steps for a rare monster's light and an area transition's label.
        void CreateLight();
        void UpdateLight(Utility::FloatPoint point, float height);
        void AddLightToScene();
        void RemoveLightFromScene();
        void DestroyLight();
        void LabelAreaTransition();
        void SetArmourContext();
        Positioned& GetPositioned() const;

        const RenderType* type_;
        Animated* animated_ = nullptr;
        class ClientActor* actor_ = nullptr;
        // The last hit's plan, kept so that the next hit reuses its lists and strings.
        HitPlan hitPlan_;
        Renderer::SceneGrid* grid_ = nullptr;
        Renderer::Scene* scene_ = nullptr;
        Animation::DecalTarget* decals_ = nullptr;
        bool initialised_ = false;
        bool inScene_ = false;
        // The equipment dresses the object through the attachment slots below.
        friend class RenderDressing;
        RenderDressing dressing_{*this};
        RenderBuffVisuals buffVisuals_{*this};
        Animation::Components::AnimationController* controller_ = nullptr;
        // The AnimatedRender of the animated object renderOf_, found when the object changes.
        mutable const Animation::AnimatedObject* renderOf_ = nullptr;
        mutable Animation::Components::AnimatedRender* render_ = nullptr;
        // What the matrix last handed to placedRender_ was made of (bit patterns): most objects stand
        // or walk straight, and an unchanged key gives the same matrix, so the frame skips it.
        using TransformKey = std::array<std::uint32_t, 14>;
        TransformKey TransformInputs() const;
        const Animation::Components::AnimatedRender* placedRender_ = nullptr;
        TransformKey placedKey_{};
        std::vector<std::shared_ptr<Animation::AnimatedObject>> attachmentSlots_;
        Life* life_ = nullptr;
        Player* player_ = nullptr;
        std::unique_ptr<Renderer::SpotLight> light_;
        // The scene the light was added to; null while it is in none.
        Renderer::Scene* lightScene_ = nullptr;
    };
}
