/*
 * Builds an object's components from its type and deletes them in reverse order, keeping each at
 * the index its type has, so that a name lookup in the type also serves the object.
 */
#include "object_model/object.h"

namespace Game
{
    // ---- Object ----

    Object::Object(GameObjectTypeHandle type) : type_(std::move(type)), objectType_(&type_->GetType())
    {
        const GameObjectType& objectType = type_->GetType();
        components_.assign(objectType.GetComponentCount(), nullptr);
        try
        {
            for (std::size_t i = 0; i < components_.size(); ++i)
                components_[i] = objectType.GetComponentType(i).CreateComponent(*this);
        }
        catch (...)
        {
            // The destructor does not run when the constructor throws, so the components built so
            // far are deleted here; slots not yet filled are still null, which delete accepts.
            for (std::size_t i = components_.size(); i-- > 0;)
                delete components_[i];
            throw;
        }
    }

    Object::~Object()
    {
        for (std::size_t i = components_.size(); i-- > 0;)
            delete components_[i];
        components_.clear();
    }

    bool ListedBefore(const Object& owner, const Component& a, const Component& b)
    {
        for (std::size_t i = 0; i < owner.GetComponentCount(); ++i)
        {
            const Component* component = &owner.GetComponent(i);
            // b is tested first, so a component is not listed before itself.
            if (component == &b)
                return false;
            if (component == &a)
                return true;
        }
        return false;
    }

    Component* Object::FindComponent(std::string_view name) const
    {
        const int index = objectType_->FindComponent(name);
        if (index < 0)
            return nullptr;
        return components_[static_cast<std::size_t>(index)];
    }
}
