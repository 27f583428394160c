/*
 * Holds the animated object of a game object, exchanges it while listeners watch it, and runs the
 * event scripts tied to its animations. The type resolves animation names to indices through the
 * controller of its animated object, so animated_object must be set before the settings that name
 * an animation. Update passes the time to the listeners, then to the object; an exchange asked of
 * SetAnimatedObject meanwhile waits until the update ends. InstallAnimatedObject tells the
 * listeners before and after the exchange. WriteChanges and ReadChanges carry the path of an
 * explicitly set object over the network.
 */
#include "game/components/animated.h"

#include <algorithm>
#include <stdexcept>

#include "animation/components/hull.h"
#include "game/game_object.h"
#include "game/object_registry.h"
#include "object_model/object_type.h"
#include "network/packet.h"
#include "resource/exception.h"
#include "utility/string_conversion.h"

namespace Game::Components
{
    // ---- AnimatedType ----

    Component* AnimatedType::CreateComponent(Object& owner) const
    {
        return new Animated(owner, *this);
    }

    const Animation::Components::AnimationControllerType& AnimatedType::ControllerTypeForScripts() const
    {
        if (!animatedObjectType)
            throw std::runtime_error("Animated object type is null");
        const auto* controller = animatedObjectType->GetComponentType<Animation::Components::AnimationControllerType>();
        if (controller == nullptr)
            throw std::runtime_error("Animation controller is null");
        return *controller;
    }

    // One entry per animation, made on first use. The reference points into the vector, so it is
    // good only until the next entry is added.
    ZUROScript& AnimatedType::ScriptFor(std::vector<AnimationScript>& scripts, int animation)
    {
        auto it = std::find_if(scripts.begin(), scripts.end(), [animation](const AnimationScript& s) { return s.animation == animation; });
        if (it != scripts.end())
            return it->script;
        scripts.push_back({animation, {}});
        return scripts.back().script;
    }

    bool AnimatedType::SetString(const std::string& name, const std::wstring& value)
    {
        auto& owner = static_cast<GameObjectType&>(GetOwnerType());
        if (name == "animated_object")
        {
            animatedObjectType = Animation::GetAnimatedObjectType(value);
            return true;
        }
        if (name == "on_animation_complete")
        {
            ParseEventScript(value, owner, completeScript);
            return true;
        }
        if (name == "preload_animated_object")
        {
            // Looks the type up now and keeps its handle; the object in use does not change.
            preloaded.push_back(Animation::GetAnimatedObjectType(value));
            return true;
        }
        // The longer prefixes are tested before the plain "on_", which matches them too:
        // "on_end_walk" would otherwise be looked up as an animation named "end_walk".
        if (name.starts_with("on_end_"))
        {
            const auto& controller = ControllerTypeForScripts();
            const int index = controller.GetAnimationIndex(name.substr(7));
            if (index < 0)
                throw ::Resource::Exception(Utility::ToWideString(name)) << L"Animation not found for on_end event.";
            ParseEventScript(value, owner, ScriptFor(endScripts, index));
            return true;
        }
        if (name.starts_with("on_any_"))
        {
            const auto& controller = ControllerTypeForScripts();
            const std::string prefix = name.substr(7);
            const auto& animations = controller.GetMetadata()->GetAnimations();
            // Each animation whose name starts with the prefix gets the script parsed into its own
            // entry. Unlike an exact name, a prefix that matches nothing raises no error.
            for (std::size_t i = 0; i < animations.size(); ++i)
                if (animations[i].name.starts_with(prefix))
                    ParseEventScript(value, owner, ScriptFor(startScripts, static_cast<int>(i)));
            return true;
        }
        if (name.starts_with("on_"))
        {
            const auto& controller = ControllerTypeForScripts();
            const int index = controller.GetAnimationIndex(name.substr(3));
            if (index < 0)
                throw ::Resource::Exception(Utility::ToWideString(name)) << L"Animation not found for on_animation event.";
            ParseEventScript(value, owner, ScriptFor(startScripts, index));
            return true;
        }
        return false;
    }

    const ZUROScript* AnimatedType::FindStartScript(int animation) const
    {
        auto it = std::find_if(startScripts.begin(), startScripts.end(), [animation](const AnimationScript& s) { return s.animation == animation; });
        return it == startScripts.end() ? nullptr : &it->script;
    }

    const ZUROScript* AnimatedType::FindEndScript(int animation) const
    {
        auto it = std::find_if(endScripts.begin(), endScripts.end(), [animation](const AnimationScript& s) { return s.animation == animation; });
        return it == endScripts.end() ? nullptr : &it->script;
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

    // ---- Animated ----

    Animated::Animated(Object& owner, const AnimatedType& type) : NetworkedComponent(owner), type_(&type)
    {
        if (type_->animatedObjectType)
            object_ = std::make_unique<Animation::AnimatedObject>(type_->animatedObjectType);
        // Without scripts the component has nothing to do on animation events, so it does not
        // listen.
        if (type_->HasScripts())
            RegisterWithController();
    }

    Animated::~Animated()
    {
        *alive_ = false;
        // The object's controller may still list this component: it goes first.
        pending_.reset();
        object_.reset();
    }

    Animation::Components::AnimationController* Animated::GetController() const
    {
        return object_ ? object_->GetController() : nullptr;
    }

    const Terrain::HullShape* Animated::GetHull() const
    {
        if (!object_)
            return nullptr;
        const auto* hull = object_->GetAnimatedObjectType().GetComponentType<Animation::Components::HullType>();
        return hull == nullptr ? nullptr : &hull->shape;
    }

    void Animated::RegisterWithController()
    {
        if (auto* controller = GetController())
            controller->AddListener(this);
    }

    void Animated::RemoveListener(AnimatedListener* listener)
    {
        auto it = std::find(listeners_.begin(), listeners_.end(), listener);
        if (it == listeners_.end())
            return;
        // Erasing during a walk would shift the entries under its index and skip a listener. A
        // null keeps the place until the outermost walk ends.
        if (walking_ > 0)
            *it = nullptr;
        else
            listeners_.erase(it);
        ReportFrameClock();
    }

    void Animated::ReportFrameClock()
    {
        if (clockOwner_ == nullptr)
            return;
        // A listener dropped during a walk still holds its place until the walk ends: the clock
        // waits for it.
        const bool onlyClock = listeners_.empty() && !pending_ && object_ != nullptr;
        // The clock is handed over only while Update would do nothing but advance the object; a
        // listener, a waiting exchange or a missing object turns it into null.
        clockOwner_->SetFrameClock(onlyClock ? object_->GetClockOnly() : nullptr);
    }

    template <typename F>
    void Animated::ForEachListener(F&& f)
    {
        struct Walk
        {
            Animated& self;
            ~Walk()
            {
                // Dropped entries go once nobody walks the list.
                if (--self.walking_ == 0 && std::erase(self.listeners_, nullptr) != 0)
                    self.ReportFrameClock();
            }
        };
        // Counts nested walks, so only the outermost one erases. The guard's destructor lowers the
        // count even when a listener throws.
        ++walking_;
        Walk walk{*this};
        // An index and a fresh size() keep the loop valid when a callback grows the vector; an
        // entry appended then is visited in the same walk.
        for (std::size_t i = 0; i < listeners_.size(); ++i)
            if (AnimatedListener* listener = listeners_[i])
                f(*listener);
    }

    void Animated::Update(float dt)
    {
        // While busy_ is above 0, SetAnimatedObject leaves the current object in place and so does
        // not delete it inside its own Update.
        ++busy_;
        struct Finish
        {
            Animated& self;
            ~Finish()
            {
                if (--self.busy_ == 0 && self.pending_)
                {
                    // Emptied before the install, so that ReportFrameClock finds no waiting
                    // exchange there.
                    std::unique_ptr<Animation::AnimatedObject> next = std::move(self.pending_);
                    self.InstallAnimatedObject(std::move(next), self.pendingExplicit_);
                }
            }
        } finish{*this};
        ForEachListener([dt](AnimatedListener& listener) { listener.Update(dt); });
        if (object_)
            object_->Update(dt);
    }

    void Animated::SetAnimatedObject(const Animation::AnimatedObjectTypeHandle& type, bool isExplicit)
    {
        auto object = std::make_unique<Animation::AnimatedObject>(type);
        if (busy_ > 0)
        {
            // A second request in the same update replaces the first.
            pending_ = std::move(object);
            pendingExplicit_ = isExplicit;
            return;
        }
        InstallAnimatedObject(std::move(object), isExplicit);
    }

    void Animated::InstallAnimatedObject(std::unique_ptr<Animation::AnimatedObject> object, bool isExplicit)
    {
        if (object_)
            ForEachListener([this](AnimatedListener& listener) { listener.OnAnimatedObjectRemoved(*this); });
        Animation::Components::AnimationController* current = GetController();
        auto* next = object ? object->GetComponent<Animation::Components::AnimationController>() : nullptr;
        // Playback carries over only between controllers with the same metadata path, since the
        // animation number is an index into that metadata. The state is copied before the exchange
        // because the old controller is gone by the time it is used.
        const bool carry = current != nullptr && next != nullptr && current->GetType().GetMetadata() && next->GetType().GetMetadata() &&
                           current->GetType().GetMetadata()->Path() == next->GetType().GetMetadata()->Path();
        const Animation::PlaybackState remembered = carry ? current->GetState() : Animation::PlaybackState{};
        explicit_ = isExplicit;
        // The old object is kept until object_ and the frame clock have moved to the new one, so
        // neither refers to a deleted object.
        std::unique_ptr<Animation::AnimatedObject> old = std::move(object_);
        object_ = std::move(object);
        ReportFrameClock();
        old.reset();
        changed = true;
        // With -1 there is nothing to resume. The component registers after the restart, so it
        // does not run its start script again for the carried animation. The time is set second
        // because it applies to the animation just started.
        if (carry && remembered.animation != -1)
        {
            next->PlayAnimation(remembered.animation, remembered.speed, false);
            next->SetCurrentTime(remembered.time);
        }
        if (type_->HasScripts())
            RegisterWithController();
        // Comes last, so listeners find the new object in place with its playback restored.
        ForEachListener([this](AnimatedListener& listener) { listener.OnAnimatedObjectChanged(*this); });
    }

    std::unique_ptr<Animation::AnimatedObject> Animated::TakeAnimatedObject()
    {
        ForEachListener([this](AnimatedListener& listener) { listener.OnAnimatedObjectRemoved(*this); });
        // The object leaves this component and may outlive it, so its controller must drop its
        // pointer to the component.
        if (auto* controller = GetController())
            controller->RemoveListener(this);
        std::unique_ptr<Animation::AnimatedObject> taken = std::move(object_);
        ReportFrameClock();
        GameObject& owner = GetGameObject();
        // A call made while the owner is already going down must not start its destruction again.
        if (!owner.IsBeingDestroyed())
            owner.Destroy();
        return taken;
    }

    void Animated::WriteChanges(Network::TcpStream& stream)
    {
        // Only an explicitly set object is named; otherwise a lone 0 tells the reader to keep what
        // it has. ReadChanges relies on this layout: one byte, then the path only if that byte is
        // not 0.
        const bool present = explicit_ && object_ != nullptr;
        Network::WriteU8(stream, present ? 1 : 0);
        if (present)
            Network::WriteWideString(stream, object_->GetPath());
    }

    void Animated::ReadChanges(Network::TcpStream& stream)
    {
        std::uint8_t present = 0;
        Network::ReadU8(stream, present);
        if (stream.IsUnderflow() || present == 0)
            return;
        // Read into the thread's scratch: every object a server makes names its file here, and the
        // text is only compared and looked up.
        thread_local std::wstring path;
        Network::ReadWideString(stream, path);
        if (stream.IsUnderflow())
            return;
        // Installing the same file again would rebuild the object and notify the listeners for no
        // change.
        if (object_ && object_->GetPath() == path)
            return;
        // Marked as not explicit, so WriteChanges on this side does not name it. Unlike
        // SetAnimatedObject this installs at once, whatever busy_ says, so it must not be reached
        // from within Update.
        InstallAnimatedObject(std::make_unique<Animation::AnimatedObject>(Animation::GetAnimatedObjectType(path)), false);
    }

    void Animated::OnAnimationStarted(const Animation::PlaybackState& state, bool)
    {
        if (const ZUROScript* script = type_->FindStartScript(state.animation))
            RunEventScript(*script, GetGameObject());
    }

    void Animated::OnAnimationFinished(Animation::Components::AnimationController&, int animation)
    {
        // A script may destroy the object outright: the end script then has nothing to run on.
        const std::shared_ptr<bool> alive = alive_;
        const AnimatedType& type = *type_;
        GameObject& owner = GetGameObject();
        // The complete script runs whichever animation finished, the end script only for its own.
        // The shared flag outlives the component, whose destructor sets it to false, so it can
        // still be read after the first script.
        RunEventScript(type.completeScript, owner);
        if (!*alive)
            return;
        if (const ZUROScript* script = type.FindEndScript(animation))
            RunEventScript(*script, owner);
    }
}
