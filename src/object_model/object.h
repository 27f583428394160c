#pragma once
// Objects made of components: each object holds one component per component type of its type, in
// the type's order.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "object_model/component.h"
#include "object_model/object_type.h"
#include "utility/recycled_memory.h"

namespace Game
{
    // Objects and their component lists are built in recycled memory (see Component).
    class Object : public Utility::RecycledAllocation
    {
    public:
        explicit Object(GameObjectTypeHandle type);
        // Components are deleted from the last to the first.
        ~Object();
        Object(const Object&) = delete;
        Object& operator=(const Object&) = delete;

        // Game objects only: an object built from another kind of type (an animated object) has no
        // game-object type.
        const GameObjectType& GetType() const { return type_->GetType(); }
        const GameObjectTypeHandle& GetTypeHandle() const { return type_; }
        const std::wstring& GetTypePath() const { return type_->Path(); }
        std::size_t GetComponentCount() const { return components_.size(); }
        Component& GetComponent(std::size_t index) const { return *components_[index]; }
        // The component of that name, or null.
        Component* FindComponent(std::string_view name) const;
        template <typename T>
        T* GetComponent(std::string_view name) const { return dynamic_cast<T*>(FindComponent(name)); }

    protected:
        // An object of a type that is no game-object type: the subclass builds the components
        // itself; those in components_ when it throws or ends are deleted from the last.
        explicit Object(const ObjectType& type) : objectType_(&type) {}

        std::vector<Component*, Utility::RecycledAllocator<Component*>> components_;

    private:
        GameObjectTypeHandle type_;
        const ObjectType* objectType_;
    };
}
