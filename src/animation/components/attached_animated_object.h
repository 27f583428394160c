#pragma once
// AttachedAnimatedObject: the animated objects that ride on this one (a weapon in a hand, a prop on
// a bone, an effect played once). It keeps them alive, tells the drawing component of attaches and
// detaches, and detaches play-once objects at the update after their animation finished.

#include <array>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "animation/animated_object.h"
#include "animation/components/animation_controller.h"

namespace Animation::Components
{
    class AttachedAnimatedObjectType : public AnimatedObjectComponentType
    {
    public:
        static constexpr const char* Name = "AttachedAnimatedObject";

        // One "attached_object" line: the object to attach and the bone it follows.
        struct AttachedObject
        {
            std::wstring path;
            std::uint32_t bone = 0;
        };

        using AnimatedObjectComponentType::AnimatedObjectComponentType;
        Game::Component* CreateComponent(Game::Object& owner) const override;
        // "attached_object": a whole number, white space, then the path up to any line feed (spaces
        // kept). Throws Resource::Exception when the value does not begin with a number.
        bool SetString(const std::string& name, const std::wstring& value) override;
        void OnLoaded(const std::wstring& typePath) override
        {
            stem_ = typePath;
            Validate();
        }
        void WriteAsText(std::wostream& out) const override;

        const std::vector<AttachedObject>& GetAttachedObjects() const { return attachedObjects_; }

    private:
        std::vector<AttachedObject> attachedObjects_;
        std::wstring stem_;
    };

    class AttachedAnimatedObject : public AnimatedObjectComponent, public AnimationListener
    {
    public:
        static constexpr const char* Name = "AttachedAnimatedObject";
        using Matrix = std::array<float, 16>;

        struct Attachment
        {
            Attachment() = default;
            Attachment(const Attachment& other);
            Attachment& operator=(const Attachment& other);

            std::shared_ptr<AnimatedObject> object;
            // Index of "AnimatedRender" in the attached object's type; -1 without one.
            int renderIndex = -1;
            // That component of the attached object (null without one), reached every frame.
            Game::Component* render = nullptr;
            // Whether the attached object's update does anything (fixed when it is built).
            bool updates = false;
            // A bone of the owner's skeleton; -1 for none, -2 to follow only the owner's position.
            int boneIndex = -1;
            // The caller's matrix, the record's own copy, or none.
            const Matrix* transform = nullptr;
            bool inheritEffects = false;
            Matrix ownTransform{};

            bool OwnsTransform() const { return transform == &ownTransform; }
        };

        class AttachmentListener
        {
        public:
            virtual ~AttachmentListener() = default;
            virtual void OnObjectAttached(const Attachment& attachment) = 0;
            virtual void OnObjectDetached(const Attachment& attachment) = 0;
        };

        // Attaches the type's list; an entry whose bone the owner's skeleton lacks is left out with
        // a warning naming the type file.
        AttachedAnimatedObject(AnimatedObject& owner, const AttachedAnimatedObjectType& type);
        // Leaves the controllers of the play-once objects, which may outlive it.
        ~AttachedAnimatedObject() override;

        // Overwrites the record of an object already attached and tells the listener again. The
        // record stays where it is until the object is detached (null when the listener detached it).
        const Attachment* Attach(std::shared_ptr<AnimatedObject> object, int boneIndex, const Matrix* transform, bool copyTransform, bool inheritEffects);
        // A path ending in ".fmt" attaches the fixed mesh's virtual type; others load as .ao paths.
        std::shared_ptr<AnimatedObject> AttachObjectFromFile(const std::wstring& path, int boneIndex, bool copyTransform, bool inheritEffects);
        // Nothing for an object that is not attached.
        void Detach(const AnimatedObject* object);
        bool IsAttached(const AnimatedObject* object) const { return FindRecord(object) != attachments_.end(); }
        // Attaches a new object of the type and plays the animation on it; it leaves at the update
        // after its animation finished. std::runtime_error for a type without AnimationController;
        // when the animation cannot be played the object is not attached and the error passes on.
        std::shared_ptr<AnimatedObject> AttachAndPlay(const AnimatedObjectTypeHandle& type, int animation, float speed);
        // The attached object leaves at the update after its controller's animation finishes.
        void DetachWhenAnimationFinishes(const std::shared_ptr<AnimatedObject>& object);

        // Detaches what finished since the last update.
        void Update(float dt) override;
        void OnAnimationFinished(AnimationController& controller, int animation) override;

        // The bones of the skeleton the owner is posed with; -1 when nothing poses it (a bone index
        // is then never read). A bone index from content must be below it before it is attached.
        int OwnerBoneCount() const;

        void SetListener(AttachmentListener* listener) { listener_ = listener; }
        AttachmentListener* GetListener() const { return listener_; }
        // In attach order.
        const std::vector<std::unique_ptr<Attachment>>& GetAttachments() const { return attachments_; }

    private:
        std::vector<std::unique_ptr<Attachment>>::iterator FindRecord(const AnimatedObject* object);
        std::vector<std::unique_ptr<Attachment>>::const_iterator FindRecord(const AnimatedObject* object) const;

        // Attach order (walking by address would differ between runs); records never move.
        std::vector<std::unique_ptr<Attachment>> attachments_;
        std::unordered_map<AnimationController*, std::shared_ptr<AnimatedObject>> playOnce_;
        std::vector<std::shared_ptr<AnimatedObject>> pending_;
        AttachmentListener* listener_ = nullptr;
    };
}
