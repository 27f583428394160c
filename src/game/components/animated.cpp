#include "game/components/animated.h"

#include "game/object_type.h"
#include "resource/exception.h"

namespace Game::Components
{
    Component* AnimatedType::CreateComponent(Object& owner) const
    {
        return new Animated(owner, *this);
    }

    bool AnimatedType::SetString(const std::string& name, const std::wstring& value)
    {
        if (name != "animated_object")
            return false;
        Animation::Model::AnimatedObjectDefinitionHandle found =
            Animation::Model::AnimatedObject::resolveFile != nullptr ? Animation::Model::AnimatedObject::resolveFile(value) : nullptr;
        if (found == nullptr)
            throw ::Resource::Exception(value) << L"Couldn't open file";
        definition = std::move(found);
        return true;
    }

    void SetAnimatedObjectFromRow(ObjectType& owner, const std::wstring& path)
    {
        // A row that names no animated object leaves the type's own.
        const int index = owner.FindComponent("Animated");
        if (index < 0 || path.empty())
            return;
        if (auto* animated = dynamic_cast<AnimatedType*>(&owner.GetComponentType(static_cast<std::size_t>(index))))
            animated->SetString("animated_object", path);
    }

    void Animated::Initialise()
    {
        if (type_->definition != nullptr && object_ == nullptr)
            SetAnimatedObject(type_->definition);
    }

    void Animated::SetHull(std::shared_ptr<const Terrain::HullShape> hull)
    {
        hull_ = std::move(hull);
        for (std::size_t i = 0; i < listeners_.size(); ++i)
            listeners_[i]->OnAnimatedObjectChanged(*this);
    }

    void Animated::SetAnimatedObject(Animation::Model::AnimatedObjectDefinitionHandle definition)
    {
        object_ = std::make_unique<Animation::Model::AnimatedObject>(std::move(definition));
        SetHull(object_->GetHull());
    }
}
