#pragma once
// The "Animated" component of game objects: owns the object's animated object, updates it every
// frame, swaps it for another (keeping the running animation when both use the same metadata), runs
// event scripts when animations start and finish, and replicates which .ao file the object shows
// when the server chose it.

#include <memory>
#include <string>
#include <vector>

#include "animation/animated_object.h"
#include "animation/components/animation_controller.h"
#include "object_model/component.h"
#include "game/components/positioned.h"
#include "game/script/zuro.h"
#include "utility/recycled_memory.h"

namespace Terrain
{
    struct HullShape;
}

namespace Game::Components
{
    struct AnimationScript
    {
        int animation = -1;
        ZUROScript script;
    };

    class AnimatedType : public ComponentType
    {
    public:
        using ComponentType::ComponentType;
        Component* CreateComponent(Object& owner) const override;
        // "animated_object", "on_animation_complete", "preload_animated_object", "on_end_<name>",
        // "on_any_<prefix>", "on_<name>"; every value is a string.
        bool SetString(const std::string& name, const std::wstring& value) override;

        bool HasScripts() const { return !completeScript.empty() || !endScripts.empty() || !startScripts.empty(); }
        // Null when the index has no script.
        const ZUROScript* FindStartScript(int animation) const;
        const ZUROScript* FindEndScript(int animation) const;

        // Empty until "animated_object" names one.
        Animation::AnimatedObjectTypeHandle animatedObjectType;
        std::vector<Animation::AnimatedObjectTypeHandle> preloaded;
        ZUROScript completeScript;
        std::vector<AnimationScript> endScripts;
        std::vector<AnimationScript> startScripts;

    private:
        const Animation::Components::AnimationControllerType& ControllerTypeForScripts() const;
        ZUROScript& ScriptFor(std::vector<AnimationScript>& scripts, int animation);
    };

    class Animated : public NetworkedComponent, public Animation::AnimationListener
    {
    public:
        Animated(Object& owner, const AnimatedType& type);
        // Destroys the animated object without telling the listeners.
        ~Animated() override;

        // Listeners first, then the animated object's components; an object asked for meanwhile is
        // installed once the outermost update ends (also when it throws).
        void Update(float dt) override;
        void WriteState(Network::TcpStream& stream) override { WriteChanges(stream); }
        void ReadState(Network::TcpStream& stream) override { ReadChanges(stream); }
        // {present byte, then the .ao path as a wide string when present}.
        void WriteChanges(Network::TcpStream& stream) override;
        // A short stream ends the read; a path that differs from the one shown installs its type
        // (load errors pass on and keep the current object).
        void ReadChanges(Network::TcpStream& stream) override;
        void ClearChangeFlags() override { changed = false; }

        // Builds an object of the type and installs it, or keeps it pending while an update runs.
        void SetAnimatedObject(const Animation::AnimatedObjectTypeHandle& type, bool isExplicit);
        void InstallAnimatedObject(std::unique_ptr<Animation::AnimatedObject> object, bool isExplicit);
        // Hands the animated object to the caller; the owner game object is then destroyed.
        std::unique_ptr<Animation::AnimatedObject> TakeAnimatedObject();

        // Null while the object has none.
        Animation::AnimatedObject* GetAnimatedObject() const { return object_.get(); }
        // Null without an animated object or without a controller in it.
        Animation::Components::AnimationController* GetController() const;
        // The walk and projectile triangles of the animated object's "Hull"; null without one.
        const Terrain::HullShape* GetHull() const;
        const AnimatedType& GetType() const { return *type_; }
        bool IsExplicit() const { return explicit_; }

        void AddListener(AnimatedListener* listener)
        {
            listeners_.push_back(listener);
            ReportFrameClock();
        }
        // The first occurrence.
        void RemoveListener(AnimatedListener* listener);

        // Called by an owner whose only frame work this component is: from then on the owner's
        // frame clock is the animated object's controller whenever stepping it is all that Update
        // would do (no listener, an animated object whose only frame work is its clock), and null
        // otherwise, so that the frame steps the clock directly and calls Update only for a step
        // that passes an event or the end.
        void ReportFrameClockTo(GameObject& owner)
        {
            clockOwner_ = &owner;
            ReportFrameClock();
        }

        void OnAnimationStarted(const Animation::PlaybackState& state, bool interrupted) override;
        void OnAnimationFinished(Animation::Components::AnimationController& controller, int animation) override;

    private:
        // Calls f on each listener; listeners may add or remove listeners meanwhile.
        template <typename F>
        void ForEachListener(F&& f);
        void RegisterWithController();
        void ReportFrameClock();

        const AnimatedType* type_;
        int busy_ = 0;
        // Walks of the listener list under way; removals meanwhile leave a null entry.
        int walking_ = 0;
        std::unique_ptr<Animation::AnimatedObject> pending_;
        bool pendingExplicit_ = false;
        bool explicit_ = false;
        std::unique_ptr<Animation::AnimatedObject> object_;
        std::vector<AnimatedListener*, Utility::RecycledAllocator<AnimatedListener*>> listeners_;
        std::shared_ptr<bool> alive_ = std::allocate_shared<bool>(Utility::RecycledAllocator<bool>(), true);
        // Set once the owner has asked for its frame clock.
        GameObject* clockOwner_ = nullptr;
    };

    // Gives the "Animated" type of the owner type the animated-object type of a data row's path,
    // in place of the one it held. A type without "Animated", or an empty path, leaves it as it is.
    void SetAnimatedObjectFromRow(ObjectType& owner, const std::wstring& path);
}
