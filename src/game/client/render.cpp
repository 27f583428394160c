/*
 * Turns an object's simulated state into what is drawn. A RenderType gathers settings by name, and
 * Validate then settles text, colours, weapons and variants from the data rows; each Render built
 * from it reads those results. The constructor subscribes to the neighbouring components, and
 * Initialise must follow to snap the pose and listen to position changes. After that UpdateFrame
 * eases facing and height and ends in UpdateTransform, which hands over a matrix only when an
 * input has changed. The animated object can be swapped at any time, so OnAnimatedObjectRemoved
 * and OnAnimatedObjectChanged move the scene membership, dressing and listeners across.
 */
#include "game/client/render.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "animation/animated_object.h"
#include "animation/client/animated_render.h"
#include "game/client/client_actor.h"
#include "game/client/doodad_disturbances.h"
#include "data/monster_world_tables.h"
#include "game/components/animated.h"
#include "game/components/chest.h"
#include "game/components/player.h"
#include "world/components/monster.h"
#include "game/game_object.h"
#include "object_model/object_type.h"
#include "renderer/affine_product.h"
#include "renderer/light_kinds.h"

namespace Game
{
    namespace
    {
        // One pointer shared by every Render, not owned here; null means that animation events
        // stir nothing.
        DoodadDisturbances* doodadDisturbances = nullptr;
    }

    // The object passed in must stay alive while it is set, because OnAnimationEvent calls it at
    // any later time; pass null before destroying it.
    void SetDoodadDisturbances(DoodadDisturbances* disturbances)
    {
        doodadDisturbances = disturbances;
    }

    DoodadDisturbances* GetDoodadDisturbances()
    {
        return doodadDisturbances;
    }
}

namespace Game::Components
{
    namespace
    {
        constexpr float TwoPi = 2.0f * std::numbers::pi_v<float>;

        // Row-vector rotation about z (Direct3D's convention).
        Renderer::Matrix4 RotationZ(float angle)
        {
            const float c = std::cos(angle), s = std::sin(angle);
            // Row-major with row vectors: (1, 0, 0) becomes (c, s, 0), so a quarter turn takes +x
            // to +y.
            return {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        }

        Renderer::Matrix4 RotationX(float angle)
        {
            const float c = std::cos(angle), s = std::sin(angle);
            return {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1};
        }

        // Expects x, y, z, w of unit length, as nothing here normalises it. For (0, 0, sin(a/2),
        // cos(a/2)) the first row becomes (cos a, sin a, 0), the same as RotationZ(a).
        Renderer::Matrix4 RotationQuaternion(const std::array<float, 4>& q)
        {
            const float x = q[0], y = q[1], z = q[2], w = q[3];
            return {1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), 0,
                    2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), 0,
                    2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y), 0,
                    0, 0, 0, 1};
        }
    }

    Component* RenderType::CreateComponent(Object& owner) const
    {
        // The new component keeps a pointer to this type, so the type must outlive it.
        return new Render(owner, *this);
    }

    bool RenderType::SetBool(const std::string& name, bool value)
    {
        // Paired with names by index: a new setting goes into both arrays at the same position. An
        // unknown name changes nothing and returns false.
        bool* fields[] = {&hasLight, &dampenHeight, &tiltToTarget, &fadeArrows, &allowAttachedArrows};
        const char* names[] = {"has_light", "dampen_height", "tilt_to_target", "fade_arrows", "allow_attached_arrows"};
        for (std::size_t i = 0; i < std::size(names); ++i)
            if (name == names[i])
            {
                *fields[i] = value;
                return true;
            }
        return false;
    }

    bool RenderType::SetFloat(const std::string& name, float value)
    {
        float* fields[] = {&r, &g, &b, &a, &heightOffset, &selectionHeightOverride};
        const char* names[] = {"r", "g", "b", "a", "height_offset", "selection_height_override"};
        for (std::size_t i = 0; i < std::size(names); ++i)
            if (name == names[i])
            {
                *fields[i] = value;
                return true;
            }
        return false;
    }

    bool RenderType::SetInt(const std::string& name, std::int32_t value)
    {
        // Only the height offset may be written without a point.
        if (name != "height_offset")
            return false;
        // A whole number written for the offset arrives here rather than in SetFloat, and ends in
        // the same field.
        heightOffset = static_cast<float>(value);
        return true;
    }

    bool RenderType::SetString(const std::string& name, const std::wstring& value)
    {
        std::wstring* fields[] = {&displayText, &mainHand, &offHand, &segments};
        const char* names[] = {"display_text", "main_hand", "off_hand", "segments"};
        for (std::size_t i = 0; i < std::size(names); ++i)
            if (name == names[i])
            {
                *fields[i] = value;
                return true;
            }
        return false;
    }

    void RenderType::AddRequiredComponents(std::vector<std::string>& names) const
    {
        // Render relies on both: its constructor indexes the owner's components with animatedIndex
        // without checking for -1.
        names.emplace_back("Positioned");
        names.emplace_back("Animated");
    }

    // Later blocks win: the monster row's name replaces the file's display text, then a configured
    // chest's name, then the player's class name. The indices found here are read by each Render,
    // so this must run before one is created.
    void RenderType::Validate()
    {
        const ObjectType& owner = GetOwnerType();
        positionedIndex = owner.FindComponent("Positioned");
        animatedIndex = owner.FindComponent("Animated");
        // Without a monster row the light takes the type's own colour.
        lightColour = {r, g, b};
        // Works on a copy, so the segments field keeps the file's text even when a monster row
        // supplies its own list.
        std::wstring segmentText = segments;
        variants.attachmentGroups.clear();
        variants.attachmentChance = 0;
        if (const int monster = owner.FindComponent("Monster"); monster >= 0)
        {
            const auto* type = dynamic_cast<const MonsterType*>(&owner.GetComponentType(static_cast<std::size_t>(monster)));
            // The table id is checked first because the static_cast below trusts the address to be
            // a MonsterVarieties row; a row of another table would be misread.
            if (type != nullptr && type->variety && type->variety.Table()->Id() == Data::TableId::MonsterVarieties)
            {
                const auto* row = static_cast<const Data::MonsterVarieties_Row*>(type->variety.Address());
                displayText = row->Name();
                mainHand = row->ClientText52();
                offHand = row->ClientText56();
                segmentText = row->ClientItemList60();
                variants.SetAttachmentGroups(row->ClientTokens84());
                variants.attachmentChance = row->ClientValue88();
                // Thousandths of full colour, capped at 1000: 500 gives 0.5, and 1500 is cut to
                // 1000 and gives 1.0.
                const std::int32_t colour[] = {row->TimeAtMostOneSecond136(), row->TimeAtMostOneSecond140(), row->TimeAtLeastOneSecond144()};
                for (std::size_t i = 0; i < 3; ++i)
                    lightColour[i] = static_cast<float>(std::min(colour[i], 1000)) * 0.001f;
            }
        }
        // Parsed only after the monster block, which may have replaced the text.
        variants.segmentGroups = ParseSegmentGroups(segmentText);
        // A chest's own name only when its row gave one: a file's chest keeps the type's text.
        if (const int chest = owner.FindComponent("Chest"); chest >= 0)
            if (const auto* type = dynamic_cast<const ChestType*>(&owner.GetComponentType(static_cast<std::size_t>(chest))); type != nullptr && type->configuredFromDataRow)
                displayText = type->displayName;
        if (const int player = owner.FindComponent("Player"); player >= 0)
            if (const auto* type = dynamic_cast<const PlayerType*>(&owner.GetComponentType(static_cast<std::size_t>(player))))
                displayText = type->className;
    }

    Render::Render(Object& owner, const RenderType& type) : NetworkedComponent(owner), displayText(type.displayText), type_(&type)
    {
        // Optional, like the actor below: an owner without the component leaves the pointer null,
        // and the destructor then skips it.
        life_ = owner.GetComponent<Life>("Life");
        if (life_ != nullptr)
            life_->AddListener(this);
        animated_ = dynamic_cast<Animated*>(&owner.GetComponent(static_cast<std::size_t>(type.animatedIndex)));
        if (animated_ != nullptr)
            animated_->AddListener(this);
        buffVisuals_.ListenTo(owner.GetComponent<Life>("Life"));
        dressing_.ListenTo(owner.GetComponent<Inventories>("Inventories"));
        if (!type.mainHand.empty())
            dressing_.AttachObjectAtBone(type.mainHand, "R_Weapon");
        if (!type.offHand.empty())
            dressing_.AttachObjectAtBone(type.offHand, "L_Weapon");
        dressing_.ApplyVariants(type.variants);
        dressing_.SizeHideCounters();
        if (auto* actor = owner.GetComponent<ClientActor>("Actor"))
        {
            // Kept so that the destructor can undo both subscriptions, the listener and the hit
            // event.
            actor_ = actor;
            actor->AddListener(this);
            actor->hitEvent.Subscribe(this, &Render::OnActorHit);
        }
    }

    // Takes back every subscription made here, in the constructor or in Initialise; one left
    // behind would call into a destroyed object. The scene is left first, while animated_ can
    // still lead to the AnimatedRender.
    Render::~Render()
    {
        if (InScene())
            DetachFromScene();
        if (actor_ != nullptr)
        {
            actor_->RemoveListener(this);
            actor_->hitEvent.Unsubscribe(this, &Render::OnActorHit);
        }
        if (animated_ != nullptr)
            animated_->RemoveListener(this);
        if (controller_ != nullptr)
            controller_->RemoveListener(this);
        // Positioned is listened to only from Initialise on, so a component destroyed before that
        // has nothing to remove.
        if (initialised_)
            GetPositioned().RemoveListener(this);
        if (player_ != nullptr)
            player_->RemoveListener(this);
        if (life_ != nullptr)
            life_->RemoveListener(this);
        DestroyLight();
    }

    Positioned& Render::GetPositioned() const
    {
        return GetGameObject().GetPositioned();
    }

    Animation::Components::AnimatedRender* Render::GetAnimatedRender() const
    {
        // Read every frame: found by name only when the animated object is another one (a removed
        // object forgets it first, so a new one at the same address is looked up too).
        const Animation::AnimatedObject* object = GetAnimatedObject();
        if (object != renderOf_)
        {
            renderOf_ = object;
            render_ = object != nullptr ? object->GetComponent<Animation::Components::AnimatedRender>() : nullptr;
        }
        return render_;
    }

    Animation::AnimatedObject* Render::GetAnimatedObject() const
    {
        return animated_ != nullptr ? animated_->GetAnimatedObject() : nullptr;
    }

    void Render::Initialise()
    {
        CreateLight();
        LabelAreaTransition();
        OnPositionChanged();
        // The animated object may have arrived before this component was initialised. As
        // initialised_ is still false, this call sets up the selection box and the controller but
        // skips equipment and buffs.
        if (animated_ != nullptr && animated_->GetAnimatedObject() != nullptr)
            OnAnimatedObjectChanged(*animated_);
        player_ = GetGameObject().GetComponent<Player>("Player");
        if (player_ != nullptr)
            player_->AddListener(this);
        GetPositioned().AddListener(this);
        // Set last: from now on a new animated object is dressed and given its buffs, and the
        // destructor removes the Positioned listener.
        initialised_ = true;
    }

    // Both offsets are subtracted: a height of 100 with a heightOffset of 20 and a liftOffset of 5
    // gives 75.
    float Render::GroundHeight() const
    {
        return GetPositioned().GetHeight() - type_->heightOffset - liftOffset;
    }

    void Render::OnPositionChanged()
    {
        // lastTargetAngle keeps the raw rotation, since UpdateFrame compares it with the raw
        // value; only facing is wrapped. One added turn is enough for rotations from -2 pi up.
        facing = lastTargetAngle = GetPositioned().GetRotation();
        if (facing < 0.0f)
            facing += TwoPi;
        renderHeight = GroundHeight();
    }

    // The transform comes last because it reads the facing and renderHeight worked out above it.
    void Render::UpdateFrame(float seconds)
    {
        const Positioned& positioned = GetPositioned();
        const float target = positioned.GetRotation();
        // Brings the difference into (-pi, pi] so that the turn takes the shorter way. Facing 6.0
        // with target 0.2 gives -5.8 + 6.28 = 0.48, a small step forward instead of nearly a full
        // turn back. The added turn covers targets less than 3 pi below facing.
        float diff = target - facing + TwoPi;
        while (diff > std::numbers::pi_v<float>)
            diff -= TwoPi;
        if (target != lastTargetAngle)
        {
            lastTargetAngle = target;
            // Fixed when the target changes and not each frame, so a turn runs at constant speed
            // and takes about a fifth of a second whatever its angle: 1.5 radians go at 7.5 a
            // second.
            turnSpeed = std::fabs(5.0f * diff);
        }
        // Capped at what is left, so a long frame lands on the target instead of swinging past it.
        // The step is thus at most pi, and one wrap below is enough.
        const float step = std::min(turnSpeed * seconds, std::fabs(diff));
        facing += diff >= 0.0f ? step : -step;
        if (facing >= TwoPi)
            facing -= TwoPi;
        else if (facing < 0.0f)
            facing += TwoPi;

        buffVisuals_.UpdateOrbs(seconds);
        if (type_->fadeArrows)
            buffVisuals_.UpdateArrows(seconds);

        float h = GroundHeight();
        // Closes a share of the gap each frame: 0.3 of it at 60 frames a second. The cap at 1
        // makes frames longer than 1/18 second land on the ground height rather than overshoot.
        if (type_->dampenHeight)
            h = renderHeight + (h - renderHeight) * std::min(18.0f * seconds, 1.0f);
        renderHeight = h;
        const Utility::FloatPoint point = positioned.GetWorldPoint();
        UpdateLight(point, h);
        // The box runs from h to h minus twice the half height, so the object's own height is one
        // end of it, not its middle.
        selectionCentre = {point.x, point.y, h - selectionHalfExtents[2]};
        UpdateTransform();
    }

    Renderer::Matrix4 Render::ComputeTransform() const
    {
        const Positioned& positioned = GetPositioned();
        const float s = positioned.scale * positioned.GetType().scale;
        Renderer::Matrix4 scaling = Renderer::Scaling(xScale * s, yScale * s, s);
        // Negating the x scale mirrors the object along its own x axis, before any rotation is
        // applied.
        if ((positioned.GetFlags() & Positioned::Mirrored) != 0)
            scaling[0] = -scaling[0];
        // Once SetOrientation has given a quaternion it replaces facing in the matrix, although
        // UpdateFrame goes on turning facing.
        Renderer::Matrix4 rotation = useQuaternion ? RotationQuaternion(quaternion) : RotationZ(facing);
        if (tilt != 0.0f)
            rotation = Renderer::MultiplyAffine(RotationX(tilt), rotation);
        const Utility::FloatPoint point = positioned.GetWorldPoint();
        // Scale, then rotate, then move: translating any earlier would swing the object around the
        // world origin.
        return Renderer::MultiplyAffine(Renderer::MultiplyAffine(scaling, rotation), Renderer::Translation(point.x, point.y, renderHeight));
    }

    Render::TransformKey Render::TransformInputs() const
    {
        // Everything ComputeTransform reads.
        const Positioned& positioned = GetPositioned();
        const Utility::FloatPoint point = positioned.GetWorldPoint();
        // Only the mirror bit is taken from the flags, so a change of any other flag does not
        // force a new matrix.
        const std::uint32_t flags = ((positioned.GetFlags() & Positioned::Mirrored) != 0 ? 1u : 0u) | (useQuaternion ? 2u : 0u);
        // A new input of ComputeTransform must be added here and the array length of 14 raised, or
        // the object keeps a stale matrix when only that input changes. Comparing bits makes 0.0
        // and -0.0 differ, which costs just one extra SetTransform.
        return {std::bit_cast<std::uint32_t>(positioned.scale), std::bit_cast<std::uint32_t>(positioned.GetType().scale),
                std::bit_cast<std::uint32_t>(xScale), std::bit_cast<std::uint32_t>(yScale), std::bit_cast<std::uint32_t>(facing),
                std::bit_cast<std::uint32_t>(tilt), std::bit_cast<std::uint32_t>(point.x), std::bit_cast<std::uint32_t>(point.y),
                std::bit_cast<std::uint32_t>(renderHeight), std::bit_cast<std::uint32_t>(quaternion[0]),
                std::bit_cast<std::uint32_t>(quaternion[1]), std::bit_cast<std::uint32_t>(quaternion[2]),
                std::bit_cast<std::uint32_t>(quaternion[3]), flags};
    }

    void Render::UpdateTransform()
    {
        Animation::Components::AnimatedRender* render = GetAnimatedRender();
        if (render == nullptr)
            return;
        const TransformKey key = TransformInputs();
        // The render is compared as well as the key, because a new AnimatedRender has not received
        // the matrix even if the object has not moved.
        if (render == placedRender_ && key == placedKey_)
            return;
        render->SetTransform(ComputeTransform());
        placedRender_ = render;
        placedKey_ = key;
    }

    void Render::OnAnimatedObjectChanged(Animated& /*animated*/)
    {
        Animation::Components::AnimatedRender* render = GetAnimatedRender();
        const Positioned& positioned = GetPositioned();
        // The half width follows from the object's size: a GetSizeMinusOne of 0 gives 1.5 x 250 /
        // 23, about 16.3, and 2 gives 3.5 x 250 / 23, about 38.
        const float half = (static_cast<float>(positioned.GetSizeMinusOne() + 1) + 0.5f) * 250.0f / 23.0f;
        selectionHalfExtents[0] = selectionHalfExtents[1] = half;
        // Infinity, the default, means no override. A finite value is taken as the half height
        // itself, so the box becomes twice as tall.
        if (std::isfinite(type_->selectionHeightOverride))
            selectionHalfExtents[2] = type_->selectionHeightOverride;
        else if (render != nullptr)
        {
            const auto& bounds = render->LocalBounds();
            // Half the depth of the model's bounds, scaled as in ComputeTransform: 120 units at a
            // combined scale of 1.1 give 66. It is measured here and not every frame.
            selectionHalfExtents[2] = 0.5f * std::fabs(bounds[5] - bounds[2]) * positioned.scale * positioned.GetType().scale;
        }
        // An object that arrives while its owner is already on screen joins with the values kept
        // by AttachToScene.
        if (render != nullptr && InScene())
            render->AddToScene(grid_, scene_, decals_);
        // What the owner wears and the buffs it has, on the new object.
        if (initialised_)
        {
            dressing_.ApplyAllEquipment();
            buffVisuals_.AddAllBuffs();
        }
        // Told again from Initialise when the object was already there: listen once.
        if (controller_ != nullptr)
            controller_->RemoveListener(this);
        Animation::AnimatedObject* object = animated_ != nullptr ? animated_->GetAnimatedObject() : nullptr;
        controller_ = object != nullptr ? object->GetComponent<Animation::Components::AnimationController>() : nullptr;
        if (controller_ != nullptr)
            controller_->AddListener(this);
        SetArmourContext();
    }

    void Render::OnAnimatedObjectRemoved(Animated& /*animated*/)
    {
        // The next object may be built where this one was.
        struct Forget
        {
            Render& render;
            ~Forget()
            {
                render.renderOf_ = nullptr;
                // Otherwise a new render at the same address, with an unchanged key, would pass
                // for already placed and never get its matrix. Being in a destructor, this runs
                // after the calls below.
                render.placedRender_ = nullptr;
            }
        } forget{*this};
        if (controller_ != nullptr)
        {
            controller_->RemoveListener(this);
            controller_ = nullptr;
        }
        if (InScene())
            if (Animation::Components::AnimatedRender* render = GetAnimatedRender())
                render->RemoveFromScene();
        // Undoes the dressing of OnAnimatedObjectChanged, which puts equipment and buffs on the
        // next object.
        if (initialised_)
        {
            dressing_.RemoveAllEquipment();
            buffVisuals_.Clear();
            dressing_.ClearSlots();
        }
    }

    void Render::AttachToScene(Renderer::SceneGrid* grid, Renderer::Scene* scene, Animation::DecalTarget* decals)
    {
        // Stored before anything is added, so that an animated object arriving later can join the
        // same scene.
        grid_ = grid;
        scene_ = scene;
        decals_ = decals;
        inScene_ = true;
        // Placed before it is added, so that it does not enter the scene with an old matrix.
        UpdateTransform();
        AddLightToScene();
        if (Animation::Components::AnimatedRender* render = GetAnimatedRender())
            render->AddToScene(grid, scene, decals);
    }

    void Render::DetachFromScene()
    {
        RemoveLightFromScene();
        if (Animation::Components::AnimatedRender* render = GetAnimatedRender())
            render->RemoveFromScene();
        grid_ = nullptr;
        decals_ = nullptr;
        inScene_ = false;
    }

    void Render::SetHighlight(const std::array<float, 4>& colour)
    {
        // Remembered even when there is no AnimatedRender to outline.
        highlight = colour;
        highlighted = true;
        if (Animation::Components::AnimatedRender* render = GetAnimatedRender())
            render->SetOutline(colour);
    }

    void Render::ClearHighlight()
    {
        highlighted = false;
        if (Animation::Components::AnimatedRender* render = GetAnimatedRender(); render != nullptr && render->Outlined())
            render->ClearOutline();
    }

    void Render::OnAnimationEvent(const Animation::AnimationEvent& event)
    {
        if (event.kind != 1)
            return;
        // The place stirred is the object's own; with no disturbances set, the event is dropped.
        if (DoodadDisturbances* disturbances = GetDoodadDisturbances())
            disturbances->Disturb(GetPositioned().GetWorldPoint());
    }
}
