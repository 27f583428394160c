/*
 * Gives exits and portals their destination. An area transition carries its area's id over the
 * wire, while a client portal works out its target row in Initialise, from the current area's town
 * or from the world's portal entry for this object. The type objects hold the switches that their
 * SetBool reads by name.
 */
#include "game/components/portal.h"

#include "data/all_tables.h"
#include "game/components/positioned.h"
#include "game/game_object.h"
#include "network/packet.h"

namespace Game::Components
{
    Component* AreaTransitionType::CreateComponent(Object& owner) const
    {
        return new AreaTransition(owner, *this);
    }

    // False tells the caller that the name is not one of this type's switches.
    bool AreaTransitionType::SetBool(const std::string& name, bool value)
    {
        if (name == "delete_on_disable")
            deleteOnDisable = value;
        else if (name == "auto_grant_next_waypoint")
            autoGrantNextWaypoint = value;
        else
            return false;
        return true;
    }

    void AreaTransition::WriteState(Network::TcpStream& stream)
    {
        Network::WriteWideString(stream, destination);
    }

    void AreaTransition::ReadState(Network::TcpStream& stream)
    {
        Network::ReadWideString(stream, destination);
    }

    Component* PortalType::CreateComponent(Object& owner) const
    {
        return new Portal(owner);
    }

    Component* ClientPortalType::CreateComponent(Object& owner) const
    {
        return new ClientPortal(owner, *this);
    }

    bool ClientPortalType::SetBool(const std::string& name, bool value)
    {
        if (name == "portal_to_town")
            portalToTown = value;
        else if (name == "face_camera")
            faceCamera = value;
        else
            return false;
        return true;
    }

    void ClientPortal::SetTarget(std::uint32_t areaIndex, const std::wstring&)
    {
        // The name is not used here; it is passed for overriding classes.
        target_ = Data::GetWorldAreasRow(areaIndex, Data::GetWorldAreasTable());
    }

    void ClientPortal::Initialise()
    {
        GameObject& owner = GetGameObject();
        if (type_->faceCamera)
            owner.GetPositioned().SetRotation(5.497787f);
        if (type_->portalToTown)
        {
            const World::AreaDescription* area = owner.GetWorld().GetArea();
            // Cleared first, so a portal in an area without a town has no target. The sign is
            // tested before the cast, since -1 would turn into index 4294967295.
            target_ = {};
            if (area != nullptr && area->townIndex >= 0)
                target_ = Data::GetWorldAreasRow(static_cast<std::uint32_t>(area->townIndex), Data::GetWorldAreasTable());
            return;
        }
        // Looked up by object id, and reached only by portals that do not lead to town. Without an
        // entry the target stays as it was.
        if (const World::PortalEntry* entry = owner.GetWorld().FindPortal(owner.GetId()))
            SetTarget(entry->areaIndex, entry->areaName);
    }
}
