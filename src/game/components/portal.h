#pragma once
// Objects that lead elsewhere: "AreaTransition" (an exit naming its destination area), the object
// kind's plain "Portal", and the client's "Portal", which knows the area a portal leads to.

#include <string>

#include "data/row_reference.h"
#include "object_model/component.h"

namespace Game::Components
{
    class AreaTransitionType : public ComponentType
    {
    public:
        using ComponentType::ComponentType;
        Component* CreateComponent(Object& owner) const override;
        bool SetBool(const std::string& name, bool value) override;

        bool deleteOnDisable = true;
        bool autoGrantNextWaypoint = false;
    };

    class AreaTransition : public NetworkedComponent
    {
    public:
        AreaTransition(Object& owner, const AreaTransitionType& type)
            : NetworkedComponent(owner), type_(&type), autoGrantNextWaypoint(type.autoGrantNextWaypoint)
        {
        }
        void WriteState(Network::TcpStream& stream) override;
        void ReadState(Network::TcpStream& stream) override;

        const AreaTransitionType* type_;
        bool autoGrantNextWaypoint;
        // The id of the destination's row of Data/WorldAreas.dat.
        std::wstring destination;
    };

    class PortalType : public ComponentType
    {
    public:
        using ComponentType::ComponentType;
        Component* CreateComponent(Object& owner) const override;
    };

    class Portal : public NetworkedComponent
    {
    public:
        using NetworkedComponent::NetworkedComponent;
    };

    class ClientPortalType : public ComponentType
    {
    public:
        using ComponentType::ComponentType;
        Component* CreateComponent(Object& owner) const override;
        bool SetBool(const std::string& name, bool value) override;

        bool portalToTown = false;
        bool faceCamera = false;
    };

    class ClientPortal : public NetworkedComponent
    {
    public:
        ClientPortal(Object& owner, const ClientPortalType& type) : NetworkedComponent(owner), type_(&type) {}
        void Initialise() override;
        // The row of that index of Data/WorldAreas.dat; none for an index past the table. The
        // client object library's portal overrides both to show the change.
        virtual void SetTarget(std::uint32_t areaIndex, const std::wstring& ownerName);
        virtual void ClearTarget() { target_ = {}; }
        const Data::RowReference& GetTarget() const { return target_; }
        const ClientPortalType& GetType() const { return *type_; }

    private:
        const ClientPortalType* type_;
        Data::RowReference target_;
    };
}
