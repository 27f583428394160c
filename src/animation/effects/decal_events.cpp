/*
 * Turns the timed lines of a section into decal events and lays a decal when the owner's animation
 * reaches one. SetString resolves the atlas group and the bone, then hands the event to the
 * sibling animation controller type; OnLoaded resolves the bones once more. At run time the
 * instance listens to its owner's AnimationController, picks out events of its own kind and turns
 * the bone's position into a placement for the decal target. The events belong to the type, and
 * the instance holds only a controller pointer.
 */
#include "animation/effects/decal_events.h"

#include "animation/client/animated_render.h"
#include "animation/client/client_animation_controller.h"
#include "animation/effects/component_support.h"
#include "file/load_or_replacement.h"
#include "resource/exception.h"
#include "utility/log.h"
#include "utility/random.h"
#include "utility/string_conversion.h"

#include <ostream>
#include <sstream>

namespace Animation::Components
{
    Game::Component* DecalEventsType::CreateComponent(Game::Object& owner) const
    {
        return new DecalEvents(static_cast<AnimatedObject&>(owner), *this);
    }

    bool DecalEventsType::SetString(const std::string& name, const std::wstring& value)
    {
        const std::optional<TimelineLine> line = ReadTimelineLine(GetOwnerType(), currentAnimation_, name, value, L" animation not found when setting decal.");
        if (!line)
            return false;
        if (line->animation)
            return true;
        const std::optional<float> time = line->time;
        // Fields are split at white space, so no path, group or bone name can contain a space.
        std::wistringstream in(value);
        std::wstring atlasPath;
        auto event = std::make_unique<DecalEvent>();
        if (!(in >> atlasPath))
            throw ::Resource::Exception() << L"Unable to read decal atlas filename";
        if (!(in >> event->groupName))
            throw ::Resource::Exception() << L"Unable to read decal group name.";
        if (!(in >> event->boneName))
            throw ::Resource::Exception() << L"Unable to read bone name";
        if (!(in >> event->size))
            throw ::Resource::Exception() << L"Unable to read decal size";
        if (!(in >> event->fadeInTime))
            throw ::Resource::Exception() << L"Unable to read decal fade in time";
        const auto atlas = File::LoadOrReplacement<Materials::MaterialAtlas>(atlasPath, ::Resource::Manager::GetGlobal());
        // Find returns a handle along with the entry. The event stores both, because the group is
        // a raw pointer that owns nothing.
        auto [held, group] = Materials::MaterialAtlas::Find(atlas, event->groupName);
        if (!group)
            throw ::Resource::Exception() << L"No decal group named " << event->groupName;
        const auto* controller = FindComponentType<ClientAnimationControllerType>(GetOwnerType());
        if (!controller || !controller->GetSkeleton())
            throw ::Resource::Exception() << L"DecalEvents needs a ClientAnimationController";
        const AnimatedSkeleton& skeleton = *controller->GetSkeleton();
        event->bone = GetBoneIndex(skeleton, Utility::ToNarrowString(event->boneName));
        // A result equal to the bone count means the name was not found: with 20 bones, 0 to 19
        // are valid and 20 is a miss.
        if (event->bone == int(skeleton.Bones().size()))
            throw ::Resource::Exception() << L"Bone name doesn't exist. " << event->boneName;
        event->kind = kEventKind;
        event->time = *time;
        event->animation = currentAnimation_;
        event->atlas = std::move(held);
        event->group = group;
        // Reached only after every check that throws, so a rejected line leaves no event behind.
        // Each event has its own allocation, so its address holds when the vector grows.
        events_.push_back(std::move(event));
        if (auto* animations = FindComponentType<AnimationControllerType>(GetOwnerType()))
            animations->AddEvent(currentAnimation_, *events_.back());
        return true;
    }

    void DecalEventsType::OnLoaded(const std::wstring& typePath)
    {
        AnimatedObjectComponentType::OnLoaded(typePath);
        const auto* controller = FindComponentType<ClientAnimationControllerType>(GetOwnerType());
        const AnimatedSkeleton* skeleton = controller ? controller->GetSkeleton().Get() : nullptr;
        for (const auto& event : events_)
        {
            event->bone = skeleton ? GetBoneIndex(*skeleton, Utility::ToNarrowString(event->boneName)) : -1;
            // Folds the not-found result into -1, the same value as for no skeleton, so that
            // OnAnimationEvent needs a single test for a negative bone.
            if (skeleton && event->bone == int(skeleton->Bones().size()))
                event->bone = -1;
            if (event->bone < 0)
                LOG_WARN(L"Decal event of " << typePath << L" at " << event->time << L" s lays no decal: its skeleton has no bone "
                                            << event->boneName);
        }
    }

    void DecalEventsType::WriteAsText(std::wostream& out) const
    {
        if (events_.empty())
            return;
        out << L"DecalEvents\r\n{\r\n";
        // Stored events have an index of 0 or more, so starting at -1 makes the first one write
        // its animation line.
        int last = -1;
        for (const auto& e : events_)
        {
            WriteAnimationLine(out, GetOwnerType(), e->animation, last);
            out << L"\t\t" << e->time << L" = \"" << (e->atlas ? e->atlas->Path() : std::wstring()) << L' ' << e->groupName << L' ' << e->boneName
                << L' ' << e->size << L' ' << e->fadeInTime << L"\"\r\n";
        }
        out << L"}\r\n";
    }

    // The type is not kept, since the events arrive through the controller. An owner without a
    // controller gets no events and lays no decals.
    DecalEvents::DecalEvents(AnimatedObject& owner, const DecalEventsType&) : AnimatedObjectComponent(owner)
    {
        controller_ = owner.GetComponent<AnimationController>();
        if (controller_)
            controller_->AddListener(this);
    }

    DecalEvents::~DecalEvents()
    {
        // The controller was given a raw pointer to this object, so it has to be withdrawn before
        // the object goes. The controller must still be alive at this point.
        if (controller_)
            controller_->RemoveListener(this);
    }

    void DecalEvents::OnAnimationEvent(const AnimationEvent& base)
    {
        // Events of other kinds can arrive here too. This test is what makes the unchecked cast to
        // DecalEvent below valid.
        if (base.kind != DecalEventsType::kEventKind)
            return;
        AnimatedObject& owner = GetAnimatedObject();
        const auto* render = owner.GetComponent<AnimatedRender>();
        // The target of the scene the object is in now: none outside a scene.
        DecalTarget* target = render ? render->GetDecalTarget() : nullptr;
        const auto* controller = owner.GetComponent<ClientAnimationController>();
        // A target can only have come from a render component, so render needs no test of its own
        // after this.
        if (!target || !controller)
            return;
        const auto& e = static_cast<const DecalEvent&>(base);
        if (e.bone < 0)
            return;
        // A draw of 0 to 255 is scaled to 0 to 1 with both ends included, then to a full turn in
        // radians: 51 gives 0.2, about 1.257. The draws come after the early returns, so an event
        // that lays nothing uses up no random numbers.
        const float angle = float(Utility::RandomBelow(256)) / 255.0f * 2.0f * 3.1415927f;
        Renderer::Matrix4 bone;
        controller->GetBoneTransform(e.bone, bone);
        // Elements 12 to 14 are the translation of the bone's matrix; the render transform carries
        // that point into the world. Only its x and y are used below, so the bone's height has no
        // effect.
        const Renderer::Vector3 world = Renderer::TransformCoord({bone[12], bone[13], bone[14]}, render->GetTransform());
        DecalPlacement decal;
        // The same scaling gives an offset of 0 to 10 units, drawn separately for each axis: 51
        // moves the decal by 2.
        decal.x = world[0] + float(Utility::RandomBelow(256)) / 255.0f * 10.0f;
        decal.y = world[1] + float(Utility::RandomBelow(256)) / 255.0f * 10.0f;
        decal.atlas = e.atlas;
        decal.group = e.group;
        decal.size = e.size;
        decal.angle = angle;
        decal.parameter = e.fadeInTime;
        decal.mirrored = false;
        target->AddDecal(decal);
    }
}
