/*
 * Shows a portal's state on the client through its animation, its clickability and its label.
 * SetTarget and ClearTarget let the ClientPortal base change the destination first and then update
 * the sibling components to match. Initialise does the same for the state the portal starts in.
 */
#include "game/client/animated_portal.h"

#include "animation/animated_object.h"
#include "animation/components/animation_controller.h"
#include "data/all_tables.h"
#include "data/monster_world_tables.h"
#include "game/client/render.h"
#include "game/components/animated.h"
#include "game/components/targetable.h"
#include "game/game_object.h"
#include "utility/log.h"

namespace Game::Components
{
    namespace
    {
        const char* const OpenAnimation = "townportalopen";
        const char* const CloseAnimation = "townportalclose";

        // Gives an empty name when the reference yields no row, so callers need no check of their
        // own.
        std::wstring AreaName(const Data::RowReference& area)
        {
            const auto* row = area.Get<Data::WorldAreas_Row>();
            return row != nullptr ? std::wstring(row->Name()) : std::wstring();
        }
    }

    Component* AnimatedPortalType::CreateComponent(Object& owner) const
    {
        return new AnimatedPortal(owner, *this);
    }

    std::wstring AnimatedPortal::Label(const std::wstring& ownerName, const std::wstring& areaName)
    {
        // Returning here also protects the back() call below, which needs a non-empty string.
        if (ownerName.empty())
            return areaName;
        return ownerName + (ownerName.back() == L's' ? L"'" : L"'s") + L" Portal - " + areaName;
    }

    // Null when the Animated component, its object or the object's controller is absent. It is
    // looked up on every call rather than stored, so a replaced animated object is picked up.
    Animation::Components::AnimationController* AnimatedPortal::Controller() const
    {
        const auto* animated = GetGameObject().GetComponent<Animated>("Animated");
        Animation::AnimatedObject* object = animated != nullptr ? animated->GetAnimatedObject() : nullptr;
        return object != nullptr ? object->GetComponent<Animation::Components::AnimationController>() : nullptr;
    }

    void AnimatedPortal::SetTargetable(bool targetable)
    {
        if (auto* component = GetGameObject().GetComponent<Targetable>("Targetable"))
            component->targetable = targetable ? 1 : 0;
    }

    void AnimatedPortal::SetLabel(const std::wstring& label)
    {
        if (auto* render = GetGameObject().GetComponent<Render>("Render"))
            render->displayText = label;
    }

    void AnimatedPortal::Initialise()
    {
        // The base turns the portal, takes the town as a town portal's destination, or opens a
        // listed portal through SetTarget, which lands here.
        ClientPortal::Initialise();
        // Tested only after the base has run, since the base may have just set a target.
        if (!GetTarget())
        {
            SetTargetable(false);
            if (Animation::Components::AnimationController* controller = Controller())
            {
                // The order matters: the closing animation must be current before its length is
                // read, and moving to that length skips the visible closing.
                controller->Stop();
                controller->PlayAnimationByName(CloseAnimation, 1.0f);
                controller->SetCurrentTime(controller->GetCurrentAnimationLength());
            }
        }
        else if (GetType().portalToTown)
            SetLabel(AreaName(GetTarget()));
    }

    void AnimatedPortal::SetTarget(std::uint32_t areaIndex, const std::wstring& ownerName)
    {
        // The area is checked before anything changes, so a bad index leaves target, animation,
        // clickability and label consistent with one another.
        const Data::RowReference area = Data::GetWorldAreasRow(areaIndex, Data::GetWorldAreasTable());
        if (!area)
        {
            LOG_WARN(L"Portal " << GetGameObject().GetId() << L" leads to area " << areaIndex << L", which does not exist; left as it was");
            return;
        }
        ClientPortal::SetTarget(areaIndex, ownerName);
        if (Animation::Components::AnimationController* controller = Controller())
            controller->PlayAnimationByName(OpenAnimation, 1.0f);
        SetTargetable(true);
        // With no owner name this is the area name alone.
        SetLabel(Label(ownerName, AreaName(area)));
    }

    // Unlike a portal that starts closed, this one plays its closing animation from the start, and
    // it stops being clickable at once rather than when the animation ends.
    void AnimatedPortal::ClearTarget()
    {
        ClientPortal::ClearTarget();
        if (Animation::Components::AnimationController* controller = Controller())
            controller->PlayAnimationByName(CloseAnimation, 1.0f);
        SetTargetable(false);
    }
}
