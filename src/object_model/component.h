#pragma once
// The component model: a component type per object type, made by a factory registered by name,
// and a component per object. Networked components add the replicated state and the frame update.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "utility/recycled_memory.h"

namespace Network
{
    class TcpStream;
}

namespace Game
{
    class Object;
    class GameObject;
    class ObjectType;
    class ComponentRegistry;
    class NetworkedComponent;

    // Components come and go with their objects, a few for each object a server makes: they are
    // built in recycled memory.
    class Component : public Utility::RecycledAllocation
    {
    public:
        explicit Component(Object& owner) : owner_(&owner) {}
        virtual ~Component() = default;
        Component(const Component&) = delete;
        Component& operator=(const Component&) = delete;

        // Called once every component of the object exists.
        virtual void Initialise() {}
        // This component as a networked one, or null: what a dynamic_cast would give, for the
        // price of a call (every object built asks it of each of its components).
        virtual NetworkedComponent* AsNetworked() { return nullptr; }

        Object& GetOwner() const { return *owner_; }

    private:
        Object* owner_;
    };

    // Whether a comes before b in the object's component list: components go from the last to the
    // first, so a component may keep a listener registered only with the ones before it.
    bool ListedBefore(const Object& owner, const Component& a, const Component& b);

    class NetworkedComponent : public Component
    {
    public:
        using Component::Component;
        NetworkedComponent* AsNetworked() final { return this; }

        virtual void OnWake() {}
        virtual void OnSleep() {}
        virtual void Update(float /*dt*/) {}
        virtual void WriteState(Network::TcpStream& /*stream*/) {}
        virtual void WriteStateFor(Network::TcpStream& stream, const GameObject& /*observer*/) { WriteState(stream); }
        virtual void ReadState(Network::TcpStream& /*stream*/) {}
        virtual void WriteChanges(Network::TcpStream& /*stream*/) {}
        virtual void WriteChangesFor(Network::TcpStream& stream, const GameObject& /*observer*/) { WriteChanges(stream); }
        virtual void ReadChanges(Network::TcpStream& /*stream*/) {}
        virtual void ClearChangeFlags() {}

        // Set when the replicated state changed since the last change message.
        bool changed = false;

        // The owner as a game object (networked components live on game objects only).
        GameObject& GetGameObject() const;
        // Whether this component's class does something in Update; objects leave the others out of
        // their frame. Fixed once the component is constructed.
        bool OverridesUpdate();
    };

    class ComponentType
    {
    public:
        explicit ComponentType(ObjectType& owner) : owner_(&owner) {}
        virtual ~ComponentType() = default;
        ComponentType(const ComponentType&) = delete;
        ComponentType& operator=(const ComponentType&) = delete;

        virtual Component* CreateComponent(Object& owner) const = 0;
        // Each setter answers false for a name the type lacks or a value of another kind.
        virtual bool SetBool(const std::string& /*name*/, bool /*value*/) { return false; }
        virtual bool SetFloat(const std::string& /*name*/, float /*value*/) { return false; }
        virtual bool SetString(const std::string& /*name*/, const std::wstring& /*value*/) { return false; }
        virtual bool SetInt(const std::string& /*name*/, std::int32_t /*value*/) { return false; }
        // Appends the names of the components that must already be in the object type.
        virtual void AddRequiredComponents(std::vector<std::string>& /*names*/) const {}
        virtual void Validate() {}
        virtual void OnLoaded(const std::wstring& /*typePath*/) { Validate(); }

        ObjectType& GetOwnerType() const { return *owner_; }

    private:
        ObjectType* owner_;
    };

    // Registers itself under its name when made, replacing the factory that held the name, and
    // erases the name when destroyed, whichever factory it points to then.
    class ComponentTypeFactory
    {
    public:
        ComponentTypeFactory(ComponentRegistry& registry, const char* name);
        virtual ~ComponentTypeFactory();
        ComponentTypeFactory(const ComponentTypeFactory&) = delete;
        ComponentTypeFactory& operator=(const ComponentTypeFactory&) = delete;

        virtual ComponentType* CreateType(ObjectType& owner) const = 0;
        const char* GetName() const { return name_; }
        // Completes a component type from the factory's data table; nothing for factories without one.
        virtual void ApplyDataRow(ComponentType& /*type*/, const std::wstring& /*typePath*/) const {}

    protected:
        ComponentRegistry& GetRegistry() const { return *registry_; }

    private:
        ComponentRegistry* registry_;
        const char* name_;
    };

    class ComponentRegistry
    {
    public:
        ComponentRegistry();
        virtual ~ComponentRegistry() = default;
        ComponentRegistry(const ComponentRegistry&) = delete;
        ComponentRegistry& operator=(const ComponentRegistry&) = delete;

        struct Created
        {
            ComponentType* type = nullptr;
            const char* name = nullptr;
        };
        // {none, none} when the name is not registered.
        Created CreateType(const std::string& name, ObjectType& owner) const;
        const ComponentTypeFactory* Find(const std::string& name) const;

    private:
        friend class ComponentTypeFactory;
        std::unordered_map<std::string, ComponentTypeFactory*> factories_;
    };
}
