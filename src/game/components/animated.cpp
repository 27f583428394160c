#include "game/components/animated.h"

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
        Animation::AnimatedObjectDefinitionHandle found =
            Animation::AnimatedObject::resolveFile != nullptr ? Animation::AnimatedObject::resolveFile(value) : nullptr;
        if (found == nullptr)
            throw ::Resource::Exception(value) << L"Couldn't open file";
        definition = std::move(found);
        return true;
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

    void Animated::SetAnimatedObject(Animation::AnimatedObjectDefinitionHandle definition)
    {
        object_ = std::make_unique<Animation::AnimatedObject>(std::move(definition));
        SetHull(object_->GetHull());
    }
}
