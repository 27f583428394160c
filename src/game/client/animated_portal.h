#pragma once
// The portal as the client shows it: the "Portal" section of an .ot file builds it in place of the
// object core's client portal. Opening plays "townportalopen", makes the portal clickable and
// labels it with its owner and destination; closing plays "townportalclose" and makes it
// unclickable, keeping the label. A portal that starts closed shows the last pose of its closing
// animation at once.

#include <string>

#include "game/components/portal.h"

namespace Animation::Components
{
    class AnimationController;
}

namespace Game::Components
{
    class AnimatedPortalType : public ClientPortalType
    {
    public:
        using ClientPortalType::ClientPortalType;
        Component* CreateComponent(Object& owner) const override;
    };

    class AnimatedPortal : public ClientPortal
    {
    public:
        using ClientPortal::ClientPortal;

        void Initialise() override;
        // An area index past Data/WorldAreas.dat (server input) keeps the portal as it was.
        void SetTarget(std::uint32_t areaIndex, const std::wstring& ownerName) override;
        void ClearTarget() override;

        // "<owner>' Portal - <area>" for an owner ending in a lower-case s, "<owner>'s Portal -
        // <area>" for other owners, the area name alone without an owner.
        static std::wstring Label(const std::wstring& ownerName, const std::wstring& areaName);

    private:
        // Each is skipped on an object without it.
        Animation::Components::AnimationController* Controller() const;
        void SetTargetable(bool targetable);
        void SetLabel(const std::wstring& label);
    };
}
