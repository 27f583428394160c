/*
 * Attaches other animated objects to an owner, usually at one of its bones, and lets some leave
 * once their animation ends. The type parses the "attached_object" values, and each new component
 * attaches the listed objects whose bones exist. One list holds a record per attached object;
 * Attach and Detach change it first and tell the optional listener afterwards. Play-once objects
 * also wait in playOnce_ while they play and in pending_ from OnAnimationFinished until the next
 * Update detaches them, so Update must keep running for them to go.
 */
#include "animation/components/attached_animated_object.h"

#include <algorithm>
#include <cwctype>
#include <ostream>
#include <stdexcept>

#include "animation/animated_object_type.h"
#include "resource/exception.h"
#include "utility/log.h"

namespace Animation::Components
{
    Game::Component* AttachedAnimatedObjectType::CreateComponent(Game::Object& owner) const
    {
        return new AttachedAnimatedObject(static_cast<AnimatedObject&>(owner), *this);
    }

    // A value such as "12 Some/Thing.ao" becomes bone 12 and path "Some/Thing.ao". The object is
    // only noted here; it is created for each component in the constructor.
    bool AttachedAnimatedObjectType::SetString(const std::string& name, const std::wstring& value)
    {
        if (name != "attached_object")
            return false;
        std::size_t i = 0;
        std::uint64_t bone = 0;
        while (i < value.size() && value[i] >= L'0' && value[i] <= L'9')
        {
            bone = bone * 10 + static_cast<std::uint64_t>(value[i] - L'0');
            // The sum is 64 bits wide, so one digit too many cannot overflow it. For "4294967296
            // a" the loop stops with the sum above the 32-bit limit, and the test below refuses
            // the value.
            if (bone > 0xFFFFFFFFu)
                break;
            ++i;
        }
        // This refuses a value with no leading digit, one with nothing after the number, and one
        // such as "7x" where no white space follows it.
        if (i == 0 || bone > 0xFFFFFFFFu || i >= value.size() || !std::iswspace(static_cast<wint_t>(value[i])))
            throw ::Resource::Exception(stem_) << L"Error: attached_object needs a bone number, white space and a path: " << value;
        while (i < value.size() && std::iswspace(static_cast<wint_t>(value[i])) && value[i] != L'\n')
            ++i;
        // The path ends at the first line break and the rest is dropped: "7 a.ao" followed by a
        // second line still gives "a.ao".
        std::wstring path = value.substr(i, value.find(L'\n', i) == std::wstring::npos ? std::wstring::npos : value.find(L'\n', i) - i);
        attachedObjects_.push_back({std::move(path), static_cast<std::uint32_t>(bone)});
        return true;
    }

    void AttachedAnimatedObjectType::WriteAsText(std::wostream& out) const
    {
        // With nothing attached, the whole block is left out, braces included.
        if (attachedObjects_.empty())
            return;
        out << L"AttachedAnimatedObject\r\n{\r\n";
        for (const AttachedObject& s : attachedObjects_)
            out << L"\tattached_object = \"" << s.bone << L' ' << s.path << L"\"\r\n";
        out << L"}\r\n";
    }

    // ---- Attachment ----

    AttachedAnimatedObject::Attachment::Attachment(const Attachment& other)
        : object(other.object), renderIndex(other.renderIndex), render(other.render), updates(other.updates), boneIndex(other.boneIndex), transform(other.transform),
          inheritEffects(other.inheritEffects), ownTransform(other.ownTransform)
    {
        // The transform may point at the other record's own matrix. Copying that pointer would tie
        // this record to the other's lifetime, so it is turned to the copy held here.
        if (other.OwnsTransform())
            transform = &ownTransform;
    }

    AttachedAnimatedObject::Attachment& AttachedAnimatedObject::Attachment::operator=(const Attachment& other)
    {
        if (this == &other)
            return *this;
        object = other.object;
        renderIndex = other.renderIndex;
        render = other.render;
        updates = other.updates;
        boneIndex = other.boneIndex;
        inheritEffects = other.inheritEffects;
        ownTransform = other.ownTransform;
        // As in the copy constructor, an owned matrix is pointed to in this record, while a
        // borrowed one stays shared.
        transform = other.OwnsTransform() ? &ownTransform : other.transform;
        return *this;
    }

    // ---- AttachedAnimatedObject ----

    AttachedAnimatedObject::AttachedAnimatedObject(AnimatedObject& owner, const AttachedAnimatedObjectType& type) : AnimatedObjectComponent(owner)
    {
        // A count of -1 means that no component poses bones; the bone check is then skipped and
        // every listed object is attached.
        const int bones = OwnerBoneCount();
        for (const AttachedAnimatedObjectType::AttachedObject& s : type.GetAttachedObjects())
        {
            // The drawing component reads the bone's matrix every frame: a bone past the skeleton
            // would be read from outside it.
            if (bones >= 0 && s.bone >= static_cast<std::uint32_t>(bones))
            {
                // With 40 bones, bone 39 is the last one accepted and 40 is reported and left out;
                // the remaining objects are still attached.
                LOG_WARN(L"Attached object " << s.path << L" of " << owner.GetPath() << L" names bone " << s.bone << L", but the skeleton has "
                                             << bones << L" bones; it is not attached");
                continue;
            }
            // The returned pointer can be dropped because the attachment record keeps the object
            // alive.
            AttachObjectFromFile(s.path, static_cast<int>(s.bone), true, true);
        }
    }

    AttachedAnimatedObject::~AttachedAnimatedObject()
    {
        // Another holder may keep these objects playing after this component is gone. Those in
        // pending_ need no such step, as OnAnimationFinished already removed this listener.
        for (const auto& [controller, object] : playOnce_)
            controller->RemoveListener(this);
    }

    int AttachedAnimatedObject::OwnerBoneCount() const
    {
        const Game::ObjectType& type = GetAnimatedObject().GetAnimatedObjectType().GetObjectType();
        // The first component that answers 0 or more decides; a negative answer means to go on
        // looking.
        for (std::size_t i = 0; i < type.GetComponentCount(); ++i)
            if (const auto* component = dynamic_cast<const AnimatedObjectComponentType*>(&type.GetComponentType(i)))
                if (const int bones = component->PosedBoneCount(); bones >= 0)
                    return bones;
        return -1;
    }

    std::vector<std::unique_ptr<AttachedAnimatedObject::Attachment>>::iterator AttachedAnimatedObject::FindRecord(const AnimatedObject* object)
    {
        return std::find_if(attachments_.begin(), attachments_.end(), [object](const auto& a) { return a->object.get() == object; });
    }

    std::vector<std::unique_ptr<AttachedAnimatedObject::Attachment>>::const_iterator AttachedAnimatedObject::FindRecord(const AnimatedObject* object) const
    {
        return std::find_if(attachments_.begin(), attachments_.end(), [object](const auto& a) { return a->object.get() == object; });
    }

    const AttachedAnimatedObject::Attachment* AttachedAnimatedObject::Attach(std::shared_ptr<AnimatedObject> object, int boneIndex, const Matrix* transform,
                                                                            bool copyTransform, bool inheritEffects)
    {
        // Attaching an object again updates its record in place, so an object has at most one
        // record. A transform passed without copyTransform is borrowed and must stay valid while
        // the record points to it.
        auto it = FindRecord(object.get());
        if (it == attachments_.end())
        {
            attachments_.push_back(std::make_unique<Attachment>());
            it = attachments_.end() - 1;
        }
        Attachment& record = **it;
        record.boneIndex = boneIndex;
        record.inheritEffects = inheritEffects;
        // The index, render component and update flag are read through object, so this must happen
        // before object is moved into the record.
        record.renderIndex = object->GetAnimatedObjectType().FindComponent("AnimatedRender");
        record.render = record.renderIndex < 0 ? nullptr : &object->GetComponent(std::size_t(record.renderIndex));
        record.updates = object->HasFrameWork();
        record.object = std::move(object);
        if (transform != nullptr && copyTransform)
        {
            record.ownTransform = *transform;
            record.transform = &record.ownTransform;
        }
        else
            record.transform = transform;
        // The listener may detach this very object, which would destroy the record. Only the
        // address is kept, for comparison, and the search after the call returns null if the
        // record has gone.
        const AnimatedObject* attached = record.object.get();
        if (listener_ != nullptr)
            listener_->OnObjectAttached(record);
        auto found = FindRecord(attached);
        return found == attachments_.end() ? nullptr : found->get();
    }

    std::shared_ptr<AnimatedObject> AttachedAnimatedObject::AttachObjectFromFile(const std::wstring& path, int boneIndex, bool copyTransform, bool inheritEffects)
    {
        AnimatedObjectTypeHandle type;
        // Cutting three characters keeps the dot, so "Art/rock.fmt" gets the type path
        // "Art/rock.ao" and is itself passed on as the mesh.
        if (path.size() >= 4 && path.compare(path.size() - 4, 4, L".fmt") == 0)
            type = GetFixedMeshObjectType(path.substr(0, path.size() - 3) + L"ao", path);
        else
            type = GetAnimatedObjectType(path);
        std::shared_ptr<AnimatedObject> object = CreateAttachment(type);
        Attach(object, boneIndex, nullptr, copyTransform, inheritEffects);
        return object;
    }

    void AttachedAnimatedObject::Detach(const AnimatedObject* object)
    {
        // An object that is not attached is ignored. The record still owns the object while its
        // playOnce_ entry is erased, so the controller stays valid for RemoveListener.
        auto it = FindRecord(object);
        if (it == attachments_.end())
            return;
        // A play-once object detached before its end is no longer waited for.
        if (auto* controller = (*it)->object->GetComponent<AnimationController>())
            if (playOnce_.erase(controller) > 0)
                controller->RemoveListener(this);
        // The listener may attach or detach meanwhile: the record is out of the list while it is told.
        std::unique_ptr<Attachment> record = std::move(*it);
        // The local record keeps the object alive through the listener call. On return it lets go,
        // which destroys the object unless someone else holds it.
        attachments_.erase(it);
        if (listener_ != nullptr)
            listener_->OnObjectDetached(*record);
    }

    std::shared_ptr<AnimatedObject> AttachedAnimatedObject::AttachAndPlay(const AnimatedObjectTypeHandle& type, int animation, float speed)
    {
        std::shared_ptr<AnimatedObject> object = CreateAttachment(type);
        auto* controller = object->GetComponent<AnimationController>();
        // This is checked before anything is registered or attached, so the throw leaves this
        // component unchanged.
        if (controller == nullptr)
            throw std::runtime_error("Animation controller is null");
        // The second member is true only for a new entry, so this component is added to a
        // controller's listeners once.
        if (playOnce_.insert_or_assign(controller, object).second)
            controller->AddListener(this);
        Attach(object, -1, nullptr, false, true);
        try
        {
            controller->PlayAnimation(animation, speed, false);
        }
        catch (...)
        {
            // An animation that never starts never finishes: the object would stay for good.
            Detach(object.get());
            // By now Detach has removed the record, the playOnce_ entry and the listener, and the
            // caller gets the original exception.
            throw;
        }
        return object;
    }

    void AttachedAnimatedObject::DetachWhenAnimationFinishes(const std::shared_ptr<AnimatedObject>& object)
    {
        // A borrowed matrix is copied into the record, so its lender need not last until the
        // animation ends.
        auto it = FindRecord(object.get());
        if (it != attachments_.end() && (*it)->transform != nullptr && !(*it)->OwnsTransform())
        {
            (*it)->ownTransform = *(*it)->transform;
            (*it)->transform = &(*it)->ownTransform;
        }
        auto* controller = object->GetComponent<AnimationController>();
        // Without a controller no end is ever reported, so the object stays until Detach is called
        // for it. The same holds for a looping animation, which wraps instead of finishing.
        if (controller == nullptr)
            return;
        if (playOnce_.insert_or_assign(controller, object).second)
            controller->AddListener(this);
    }

    void AttachedAnimatedObject::OnAnimationFinished(AnimationController& controller, int /*animation*/)
    {
        auto it = playOnce_.find(&controller);
        if (it == playOnce_.end())
            return;
        // This runs inside the controller's own Update, where dropping the last reference would
        // destroy the object in mid-call. Moving the pointer to pending_ before the erase keeps it
        // alive until this component's Update.
        pending_.push_back(std::move(it->second));
        playOnce_.erase(it);
        // The object may outlive this component (another holder keeps it): its controller must
        // not call back here once the component is gone.
        controller.RemoveListener(this);
    }

    void AttachedAnimatedObject::Update(float /*dt*/)
    {
        if (pending_.empty())
            return;
        std::vector<std::shared_ptr<AnimatedObject>> leaving;
        // Detach calls the listener, which may cause more objects to be added to pending_.
        // Swapping the list out first keeps this loop valid, and late arrivals wait for the next
        // update.
        leaving.swap(pending_);
        for (const std::shared_ptr<AnimatedObject>& object : leaving)
            Detach(object.get());
    }
}
