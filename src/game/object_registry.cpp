#include "game/object_registry.h"

#include <algorithm>
#include <stdexcept>

#include "utility/random.h"
#include "game/components/animated.h"
#include "game/game_object.h"

namespace Game
{
    ObjectRegistry::~ObjectRegistry()
    {
        DestroyAll();
    }

    void* ObjectRegistry::NodePool::do_allocate(std::size_t bytes, std::size_t alignment)
    {
        for (Spares& spares : spares_)
            if (spares.bytes == bytes && spares.alignment == alignment && spares.first != nullptr)
            {
                void* const block = spares.first;
                spares.first = *static_cast<void**>(block);
                return block;
            }
        return pool_.allocate(bytes, alignment);
    }

    void ObjectRegistry::NodePool::do_deallocate(void* block, std::size_t bytes, std::size_t alignment)
    {
        // Nodes only: bucket arrays and the like go back to the pool.
        constexpr std::size_t kLargestNode = 64;
        if (bytes >= sizeof(void*) && bytes <= kLargestNode)
            for (Spares& spares : spares_)
                if ((spares.bytes == bytes && spares.alignment == alignment) || spares.bytes == 0)
                {
                    spares.bytes = bytes;
                    spares.alignment = alignment;
                    *static_cast<void**>(block) = spares.first;
                    spares.first = block;
                    return;
                }
        pool_.deallocate(block, bytes, alignment);
    }

    namespace
    {
        // A run's length wanders about its level as objects come and go: storage reserved for
        // exactly the length would move each time the length passed its highest yet.
        template <typename T>
        void ReserveWithRoom(std::vector<T>& storage, std::size_t count)
        {
            if (storage.capacity() < count)
                storage.reserve(count + count / 2);
        }
    }

    std::size_t ObjectRegistry::MostMergedChanges() const
    {
        return awake_.size() / 4 + 16;
    }

    void ObjectRegistry::NoteAwakeChange(std::uint32_t id)
    {
        awakeOrderDirty_ = true;
        // Past what a merge takes the runs are made again from the map, and the ids need no
        // room: the list's room follows the awake count, not a frame's burst of changes.
        if (awakeChanges_.size() >= MostMergedChanges())
        {
            tooManyAwakeChanges_ = true;
            return;
        }
        ReserveWithRoom(awakeChanges_, MostMergedChanges());
        awakeChanges_.push_back(id);
    }

    bool ObjectRegistry::RunsOnlyAClock(const GameObject& object)
    {
        return object.frameClock_ != nullptr && !object.positionedActive_;
    }

    void ObjectRegistry::MergeChanges(AwakeRun& run, bool clocks)
    {
        merged_.ids.clear();
        merged_.objects.clear();
        // The merge's storage and the two runs' take turns (swapped below), and a run never holds
        // more than the awake objects: room from their count, not from this merge's changes, stops
        // a burst of changes moving whichever storage is the merge's that frame.
        ReserveWithRoom(merged_.ids, awake_.size());
        ReserveWithRoom(merged_.objects, awake_.size());
        // The unchanged stretches between changed ids are copied whole.
        const auto copyStretch = [this, &run](std::size_t from, std::size_t to) {
            merged_.ids.insert(merged_.ids.end(), run.ids.begin() + static_cast<std::ptrdiff_t>(from), run.ids.begin() + static_cast<std::ptrdiff_t>(to));
            merged_.objects.insert(merged_.objects.end(), run.objects.begin() + static_cast<std::ptrdiff_t>(from), run.objects.begin() + static_cast<std::ptrdiff_t>(to));
        };
        std::size_t i = 0;
        for (const AwakeChange& change : changed_)
        {
            const auto at = std::lower_bound(run.ids.begin() + static_cast<std::ptrdiff_t>(i), run.ids.end(), change.id);
            const bool held = at != run.ids.end() && *at == change.id;
            const bool belongs = change.object != nullptr && change.clock == clocks;
            // A change that neither takes from this run nor adds to it leaves its stretch whole.
            if (!held && !belongs)
                continue;
            const auto end = static_cast<std::size_t>(at - run.ids.begin());
            copyStretch(i, end);
            i = held ? end + 1 : end;
            if (belongs)
            {
                merged_.ids.push_back(change.id);
                merged_.objects.push_back(change.object);
            }
        }
        copyStretch(i, run.ids.size());
        run.ids.swap(merged_.ids);
        run.objects.swap(merged_.objects);
    }

    void ObjectRegistry::RebuildAwakeOrder()
    {
        // A frame wakes, puts to sleep or deletes a few objects among many: those are merged into
        // the runs kept (ids side by side, so that the merge reads no object but the changed ones)
        // rather than the whole map walked again. Many changes, or runs that disagree with the map,
        // start over.
        std::sort(awakeChanges_.begin(), awakeChanges_.end());
        awakeChanges_.erase(std::unique(awakeChanges_.begin(), awakeChanges_.end()), awakeChanges_.end());
        bool merged = false;
        if (!tooManyAwakeChanges_ && awakeChanges_.size() <= MostMergedChanges())
        {
            // A changed id: the map says whether, and as which object, it is awake now, and the
            // object which run it belongs in.
            changed_.clear();
            changed_.reserve(awakeChanges_.capacity());
            for (const std::uint32_t id : awakeChanges_)
            {
                const auto a = awake_.find(id);
                GameObject* object = a != awake_.end() ? a->second : nullptr;
                changed_.push_back({id, object, object != nullptr && RunsOnlyAClock(*object)});
            }
            MergeChanges(working_, false);
            MergeChanges(clocks_, true);
            merged = working_.ids.size() + clocks_.ids.size() == awake_.size();
        }
        if (!merged)
        {
            for (AwakeRun* run : {&working_, &clocks_})
            {
                run->ids.clear();
                run->objects.clear();
            }
            for (const auto& [id, object] : awake_)
                if (object != nullptr)
                {
                    AwakeRun& run = RunsOnlyAClock(*object) ? clocks_ : working_;
                    run.ids.push_back(id);
                    run.objects.push_back(object);
                }
        }
        awakeChanges_.clear();
        tooManyAwakeChanges_ = false;
        awakeOrderDirty_ = false;
    }

    bool ObjectRegistry::IsCondemned(const GameObject& object)
    {
        return object.IsBeingDestroyed();
    }

    bool ObjectRegistry::IdHeld(std::uint32_t id) const
    {
        auto a = awake_.find(id);
        if (a != awake_.end() && a->second != nullptr)
            return true;
        auto s = asleep_.find(id);
        return (s != asleep_.end() && s->second != nullptr) || FindUnfiled(id) != nullptr;
    }

    bool ObjectRegistry::EveryRandomIdHeld() const
    {
        std::vector<bool> held(kLargestRandomId + 1);
        const auto mark = [&held](std::uint32_t id, const GameObject* object) {
            if (object != nullptr && id <= kLargestRandomId)
                held[id] = true;
        };
        for (const auto& [id, object] : awake_)
            mark(id, object);
        for (const auto& [id, object] : asleep_)
            mark(id, object);
        for (const GameObject* object : unfiled_)
            mark(object->GetId(), object);
        return std::count(held.begin() + 1, held.end(), true) == kLargestRandomId;
    }

    std::uint32_t ObjectRegistry::AllocateId(bool random)
    {
        if (random)
        {
            // The generator's period covers every id many times over, so the search ends whenever
            // one is free; after a long search the ids are counted once, so that a full space is
            // an error rather than a search without end.
            constexpr std::uint32_t kProbesBeforeCounting = 4 * (kLargestRandomId + 1);
            std::uint32_t state = Utility::RandomState;
            std::uint32_t id;
            std::uint32_t probes = 0;
            do
            {
                if (++probes == kProbesBeforeCounting && EveryRandomIdHeld())
                    throw std::runtime_error("Every object id from 1 to 32767 is in use");
                state = Utility::NextRandomState(state);
                id = Utility::RandomOutput(state);
            } while (id == 0 || IdHeld(id));
            Utility::RandomState = state;
            return id;
        }
        // A wrap tries each of the counter's 2^31 - 1 ids once: when every one was held, none is free.
        constexpr std::uint32_t kClientIds = 0x7FFFFFFFu;
        std::uint32_t candidate;
        std::uint32_t tried = 0;
        do
        {
            if (tried++ == kClientIds)
                throw std::runtime_error("Every client object id is in use");
            std::uint32_t counter = static_cast<std::uint32_t>(idCounter_) + 1u;
            if (counter >= 0x80000000u)
                counter = 1;
            idCounter_ = static_cast<std::int32_t>(counter);
            candidate = counter | 0x80000000u;
        } while (candidate <= highestClientId_ && IdHeld(candidate));
        return candidate;
    }

    GameObject* ObjectRegistry::FindEntity(std::uint32_t id) const
    {
        if (auto a = awake_.find(id); a != awake_.end())
            return a->second;
        if (auto s = asleep_.find(id); s != asleep_.end())
            return s->second;
        return FindUnfiled(id);
    }

    void ObjectRegistry::TakeHandle(GameObject& object)
    {
        if (Resolve(object.handle_) == &object)
            return;
        std::uint32_t slot;
        if (!freeHandleSlots_.empty())
        {
            slot = freeHandleSlots_.back();
            freeHandleSlots_.pop_back();
        }
        else
        {
            slot = static_cast<std::uint32_t>(handleSlots_.size());
            handleSlots_.emplace_back();
        }
        handleSlots_[slot].object = &object;
        object.handle_ = {slot, handleSlots_[slot].generation};
    }

    void ObjectRegistry::ReleaseHandle(GameObject& object)
    {
        if (Resolve(object.handle_) != &object)
            return;
        HandleSlot& slot = handleSlots_[object.handle_.slot];
        slot.object = nullptr;
        // Every handle to the ended object now differs from its slot; 0 stays the null handle's.
        if (++slot.generation == 0)
            slot.generation = 1;
        freeHandleSlots_.push_back(object.handle_.slot);
        object.handle_ = {};
    }

    void ObjectRegistry::Add(GameObject& object)
    {
        TakeHandle(object);
        if (object.IsClientObject())
            highestClientId_ = std::max(highestClientId_, object.GetId());
        asleep_.insert_or_assign(object.GetId(), &object);
        for (std::size_t i = 0; i < listeners_.size(); ++i)
            listeners_[i]->OnObjectAdded(object);
    }

    void ObjectRegistry::Unregister(GameObject& leaving)
    {
        // The object DeleteNow took out of the maps is no longer filed under its id; any other is
        // looked up as filed (the object filed under its id is the one the listeners are told of).
        const std::uint32_t id = leaving.GetId();
        const bool unfiled = std::find(unfiled_.begin(), unfiled_.end(), &leaving) != unfiled_.end();
        GameObject* object = nullptr;
        if (unfiled)
            object = &leaving;
        else if (auto s = asleep_.find(id); s != asleep_.end())
            object = s->second;
        else if (auto a = awake_.find(id); a != awake_.end())
            object = a->second;
        if (object == nullptr)
            return;
        for (std::size_t i = 0; i < listeners_.size(); ++i)
            listeners_[i]->OnObjectRemoved(*object);
        // Listeners may have changed the maps; look again.
        if (!unfiled)
        {
            if (auto entry = asleep_.find(id); entry != asleep_.end() && entry->second == object)
                asleep_.erase(entry);
            if (auto entry = awake_.find(id); entry != awake_.end() && entry->second == object)
            {
                awake_.erase(entry);
                NoteAwakeChange(id);
            }
        }
        std::erase(pendingSleeps_, id);
        std::erase(pendingDeletions_, id);
    }

    void ObjectRegistry::RemoveListener(GameObjectListener* listener)
    {
        auto it = std::find(listeners_.begin(), listeners_.end(), listener);
        if (it != listeners_.end())
            listeners_.erase(it);
    }

    bool ObjectRegistry::IsSleepPending(std::uint32_t id) const
    {
        return std::find(pendingSleeps_.begin(), pendingSleeps_.end(), id) != pendingSleeps_.end();
    }

    void ObjectRegistry::Wake(std::uint32_t id)
    {
        if (TryWake(id))
            return;
        if (const GameObject* object = FindEntity(id); object != nullptr && object->IsBeingDestroyed())
            return;
        throw std::runtime_error("Tried to wake an object that wasn't asleep");
    }

    bool ObjectRegistry::TryWake(std::uint32_t id)
    {
        auto s = asleep_.find(id);
        if (s == asleep_.end())
        {
            auto pending = std::find(pendingSleeps_.begin(), pendingSleeps_.end(), id);
            if (pending == pendingSleeps_.end())
                return false;
            pendingSleeps_.erase(pending);
            return true;
        }
        GameObject* object = s->second;
        // A condemned object is on its way out: waking it would hand it to the walks again.
        if (object == nullptr || object->IsBeingDestroyed())
            return false;
        asleep_.erase(s);
        awake_.emplace(id, object);
        NoteAwakeChange(id);
        for (std::size_t i = 0; i < object->GetComponentCount(); ++i)
            if (NetworkedComponent* component = object->GetNetworkedComponent(i))
                component->OnWake();
        for (std::size_t i = 0; i < listeners_.size(); ++i)
            listeners_[i]->OnObjectWoken(*object);
        return true;
    }

    void ObjectRegistry::RequestSleep(std::uint32_t id)
    {
        auto a = awake_.find(id);
        if (a == awake_.end())
            throw std::runtime_error("Trying to sleep an object that isn't awake");
        if (IsSleepPending(id))
            return;
        if (IsLocked())
            pendingSleeps_.push_back(id);
        else
            Sleep(a);
    }

    void ObjectRegistry::Sleep(AwakeMap::iterator entry)
    {
        GameObject* object = entry->second;
        const std::uint32_t id = entry->first;
        awake_.erase(entry);
        asleep_.emplace(id, object);
        NoteAwakeChange(id);
        TellOfSleep(*object);
    }

    void ObjectRegistry::TellOfSleep(GameObject& object)
    {
        ScopedLock lock(*this);
        for (std::size_t i = 0; i < listeners_.size(); ++i)
            listeners_[i]->OnObjectSlept(object);
        const std::uint32_t networked = object.GetType().GetNetworkedCount();
        for (std::uint32_t i = 0; i < networked && i < object.GetComponentCount(); ++i)
            if (NetworkedComponent* component = object.GetNetworkedComponent(i))
            {
                component->changed = false;
                component->ClearChangeFlags();
            }
        for (std::size_t i = 0; i < object.GetComponentCount(); ++i)
            if (NetworkedComponent* component = object.GetNetworkedComponent(i))
                component->OnSleep();
        object.sleepEvent.Raise(object);
    }

    void ObjectRegistry::ProcessPendingSleeps()
    {
        if (IsLocked())
            return;
        std::vector<std::uint32_t> doomed;
        for (std::size_t i = 0; i < pendingSleeps_.size(); ++i)
        {
            auto a = awake_.find(pendingSleeps_[i]);
            if (a == awake_.end())
                continue;
            GameObject* object = a->second;
            Sleep(a);
            if (object->IsBeingDestroyed() && object->IsClientMade())
                doomed.push_back(object->GetId());
        }
        pendingSleeps_.clear();
        // Condemned objects whose deletion waited for the walk to end.
        for (std::size_t i = 0; i < pendingDeletions_.size(); ++i)
        {
            const std::uint32_t id = pendingDeletions_[i];
            if (FindEntity(id) == nullptr || std::find(doomed.begin(), doomed.end(), id) != doomed.end())
                continue;
            if (auto a = awake_.find(id); a != awake_.end())
                Sleep(a);
            doomed.push_back(id);
        }
        pendingDeletions_.clear();
        // A deletion may delete others (through the events it raises): look each one up again.
        for (std::uint32_t id : doomed)
            if (GameObject* object = FindEntity(id); object != nullptr && object->IsBeingDestroyed())
                DeleteNow(*object);
    }

    ObjectRegistry::ClockSteps::ClockSteps(ObjectRegistry& registry, float dt) : run_(registry.clocks_), dt_(dt) {}

    void ObjectRegistry::ClockSteps::StepUntil(std::size_t end)
    {
        // Locals, so that the loop keeps them in registers: an update may write anywhere.
        GameObject* const* objects = run_.objects.data();
        const std::size_t count = run_.objects.size();
        const float dt = dt_;
        for (std::size_t i = next_; i < end; ++i)
        {
            // Asks for the object eight ahead, and for the clock of the one four ahead, whose object
            // was asked for four steps ago.
            if (i + 8 < count)
            {
                __builtin_prefetch(objects[i + 8]);
                if (const auto* clock = objects[i + 4]->frameClock_)
                    __builtin_prefetch(&clock->GetState());
            }
            GameObject& object = *objects[i];
            if (IsCondemned(object))
                continue;
            // A step that passes no event and not the end is all its update would do; anything else
            // (a listener or movement since the runs were made) takes the whole update.
            if (RunsOnlyAClock(object) && object.frameClock_->StepQuietly(dt))
                continue;
            object.UpdateComponents(dt);
        }
        next_ = end;
    }

    void ObjectRegistry::Update(float dt)
    {
        if (IsLocked())
        {
            ForEachAwake([dt](GameObject& object) { object.UpdateComponents(dt); });
            return;
        }
        if (awakeOrderDirty_)
            RebuildAwakeOrder();
        {
            // The same walk as ForEachAwake, reading ahead: the objects of the frame lie all over
            // the heap, and each one's components are reached through its component list. Most
            // awake objects are animated, and their update goes on through the Animated component
            // to its animated object and that object's components: each step is asked for two
            // objects ahead of the step that reads it. The objects whose frame work is only their
            // animation's clock (most effects) are stepped in tight stretches between the others,
            // in id order with them.
            ScopedLock lock(*this);
            const std::size_t count = working_.objects.size();
            const auto ahead = [this, count](std::size_t i) { return i < count ? working_.objects[i] : nullptr; };
            ClockSteps clocks(*this, dt);
            for (std::size_t i = 0; i < count; ++i)
            {
                if (GameObject* next = ahead(i + 10))
                {
                    __builtin_prefetch(next);
                    __builtin_prefetch(&next->animated_);
                }
                if (GameObject* next = ahead(i + 8))
                    next->PrefetchComponentList();
                if (GameObject* next = ahead(i + 6))
                    next->PrefetchComponents();
                if (GameObject* next = ahead(i + 4); next != nullptr && next->animated_ != nullptr)
                    __builtin_prefetch(next->animated_->GetAnimatedObject());
                if (GameObject* next = ahead(i + 2); next != nullptr && next->animated_ != nullptr)
                    if (const Animation::AnimatedObject* animated = next->animated_->GetAnimatedObject())
                        animated->PrefetchUpdated();
                clocks.StepBefore(working_.ids[i]);
                if (GameObject* object = working_.objects[i]; !IsCondemned(*object))
                    object->UpdateComponents(dt);
            }
            clocks.StepRest();
        }
        ProcessPendingSleeps();
    }

    void ObjectRegistry::DeleteNow(GameObject& object)
    {
        // An awake object is told of its sleep as any sleeping object is, but goes straight out of
        // the maps: filed among the asleep ones, its destructor would only look it up there to take
        // it out again. Deletions nest (a destruction's events may delete others).
        if (auto a = awake_.find(object.GetId()); a != awake_.end() && a->second == &object)
        {
            awake_.erase(a);
            NoteAwakeChange(object.GetId());
            unfiled_.push_back(&object);
            try
            {
                TellOfSleep(object);
            }
            catch (...)
            {
                // Left asleep, where a sleep that threw has always left it.
                unfiled_.pop_back();
                asleep_.emplace(object.GetId(), &object);
                throw;
            }
            delete &object;
            unfiled_.pop_back();
            return;
        }
        delete &object;
    }

    GameObject* ObjectRegistry::FindUnfiled(std::uint32_t id) const
    {
        for (GameObject* object : unfiled_)
            if (object->GetId() == id)
                return object;
        return nullptr;
    }

    void ObjectRegistry::Destroy(GameObject& object)
    {
        if (object.beingDestroyed_)
            return;
        object.beingDestroyed_ = true;
        // Its construction is still using it and finishes the destruction itself.
        if (object.initialising_)
            return;
        if (IsLocked())
        {
            // The walk skips it from now on. Objects this client made go once the walk is over;
            // those of the server wait for their removal record, which may still name them.
            if (object.IsClientMade())
                pendingDeletions_.push_back(object.GetId());
            return;
        }
        DeleteNow(object);
    }

    void ObjectRegistry::Delete(GameObject& object)
    {
        if (object.initialising_)
        {
            object.beingDestroyed_ = true;
            return;
        }
        if (IsLocked())
        {
            object.beingDestroyed_ = true;
            if (std::find(pendingDeletions_.begin(), pendingDeletions_.end(), object.GetId()) == pendingDeletions_.end())
                pendingDeletions_.push_back(object.GetId());
            return;
        }
        object.beingDestroyed_ = true;
        DeleteNow(object);
    }

    std::size_t ObjectRegistry::ClientMadeCount() const
    {
        std::size_t count = 0;
        for (const auto& [id, object] : awake_)
            count += object != nullptr && object->IsClientMade() ? 1 : 0;
        for (const auto& [id, object] : asleep_)
            count += object != nullptr && object->IsClientMade() ? 1 : 0;
        return count;
    }

    void ObjectRegistry::CollectObjects(bool awake, std::vector<GameObject*>& out) const
    {
        out.clear();
        if (awake)
        {
            for (const auto& [id, object] : awake_)
                out.push_back(object);
            return;
        }
        for (const auto& [id, object] : asleep_)
            out.push_back(object);
        std::sort(out.begin(), out.end(), [](const GameObject* a, const GameObject* b) { return a->GetId() < b->GetId(); });
    }

    void ObjectRegistry::DeleteCondemnedClientObjects()
    {
        if (IsLocked() || condemned_.empty())
            return;
        // Taken out first: a deletion may flag others (through the events it raises), which wait
        // for the next call.
        doomed_.swap(condemned_);
        std::sort(doomed_.begin(), doomed_.end());
        // Each is found once, by id, before any goes, and again through its handle, which a deletion
        // of another makes resolve to nothing. A condemned object has been cold since it was last
        // stepped: the memory of the next ones is asked for while one goes, a step of the chain
        // from the object to its animated object at a time.
        doomedHandles_.clear();
        for (std::uint32_t id : doomed_)
        {
            const GameObject* object = FindEntity(id);
            doomedHandles_.push_back(object != nullptr ? object->GetHandle() : ObjectHandle{});
        }
        const auto ahead = [this](std::size_t i) { return i < doomedHandles_.size() ? Resolve(doomedHandles_[i]) : nullptr; };
        for (std::size_t i = 0; i < doomedHandles_.size(); ++i)
        {
            // Each step reads only what the step before asked for: the object three ahead, the
            // component lists of the one two ahead, the components and the animated object of the next.
            if (const GameObject* next = ahead(i + 3))
                for (std::size_t line = 0; line < sizeof(GameObject); line += 64)
                    __builtin_prefetch(reinterpret_cast<const char*>(next) + line);
            if (const GameObject* next = ahead(i + 2))
            {
                __builtin_prefetch(next->components_.data());
                __builtin_prefetch(next->networked_.data());
            }
            if (const GameObject* next = ahead(i + 1))
            {
                for (const Component* component : next->components_)
                    __builtin_prefetch(component);
                if (next->animated_ != nullptr)
                    __builtin_prefetch(next->animated_->GetAnimatedObject());
            }
            if (GameObject* object = Resolve(doomedHandles_[i]); object != nullptr && object->IsBeingDestroyed())
                DeleteNow(*object);
        }
        doomed_.clear();
        doomedHandles_.clear();
    }

    void ObjectRegistry::DestroyAll()
    {
        {
            ScopedLock lock(*this);
            for (auto& [id, object] : awake_)
                if (object != nullptr && !object->beingDestroyed_)
                    object->beingDestroyed_ = true;
        }
        // Every condemned object goes now, whatever its id.
        for (auto& [id, object] : awake_)
            if (object != nullptr && std::find(pendingDeletions_.begin(), pendingDeletions_.end(), id) == pendingDeletions_.end())
                pendingDeletions_.push_back(id);
        ProcessPendingSleeps();
        while (!awake_.empty())
            DeleteNow(*awake_.begin()->second);
        // Sleeping objects go in ascending id order, as the listeners of removals see them.
        std::vector<std::uint32_t> ids;
        ids.reserve(asleep_.size());
        for (const auto& [id, object] : asleep_)
            ids.push_back(id);
        std::sort(ids.begin(), ids.end());
        for (std::uint32_t id : ids)
            if (auto s = asleep_.find(id); s != asleep_.end())
                delete s->second;
        while (!asleep_.empty())
            delete asleep_.begin()->second;
        pendingSleeps_.clear();
        pendingDeletions_.clear();
    }
}
