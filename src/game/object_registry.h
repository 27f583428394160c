#pragma once
// The world's objects by id, awake (updated every frame) or asleep. While some walk over the awake
// objects is under way (the iteration lock), sleeps and deletions are queued and carried out after
// the walk, so that no walk ever sees its map change under it or meets a deleted object.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory_resource>
#include <unordered_map>
#include <vector>

#include "game/object_handle.h"

namespace Game
{
    class GameObject;

    class GameObjectListener
    {
    public:
        virtual ~GameObjectListener() = default;
        virtual void OnObjectAdded(GameObject&) {}
        virtual void OnObjectRemoved(GameObject&) {}
        virtual void OnObjectWoken(GameObject&) {}
        virtual void OnObjectSlept(GameObject&) {}
    };

    class ObjectRegistry
    {
    public:
        ObjectRegistry() = default;
        ObjectRegistry(const ObjectRegistry&) = delete;
        ObjectRegistry& operator=(const ObjectRegistry&) = delete;
        virtual ~ObjectRegistry();

        // random: ids 1..32767 from the program-wide generator; otherwise the counter's ids with
        // bit 31 set, 0x80000001 up to 0xFFFFFFFF, then again from 0x80000001. Ids held by an
        // object are passed over; throws std::runtime_error when every id of the space is held.
        virtual std::uint32_t AllocateId(bool random);
        static constexpr std::uint32_t kLargestRandomId = 0x7FFFu;

        GameObject* FindEntity(std::uint32_t id) const;
        // The object the handle was taken from while it is registered (condemned objects too, as
        // FindEntity finds them); null once it has been deleted, and for a null handle.
        GameObject* Resolve(ObjectHandle handle) const
        {
            if (handle.slot >= handleSlots_.size())
                return nullptr;
            const HandleSlot& slot = handleSlots_[handle.slot];
            return slot.generation == handle.generation ? slot.object : nullptr;
        }
        // Files the object under its id and gives it a handle.
        void Add(GameObject& object);
        // Called by the object's destructor: the object leaves every map and queue, and its handle
        // resolves to nothing from then on.
        void Unregister(GameObject& object);
        void AddListener(GameObjectListener* listener) { listeners_.push_back(listener); }
        void RemoveListener(GameObjectListener* listener);

        // Throws std::runtime_error "Tried to wake an object that wasn't asleep"; a pending sleep of
        // the id is cancelled instead. A condemned object is never woken (nothing is done).
        void Wake(std::uint32_t id);
        // Wake for callers that may meet an object in any state: false (and nothing done) when the
        // id is neither asleep nor pending a sleep, or its object is condemned.
        bool TryWake(std::uint32_t id);
        // Throws std::runtime_error "Trying to sleep an object that isn't awake".
        void RequestSleep(std::uint32_t id);
        void ProcessPendingSleeps();
        void Update(float dt);
        void DestroyAll();
        // Deletes the flagged objects this client made (whatever their ids), awake or asleep, that
        // were flagged through GameObject::MarkBeingDestroyed, unless a walk is under way (then the
        // next call does).
        void DeleteCondemnedClientObjects();
        // Remembers a flagged object this client made for DeleteCondemnedClientObjects.
        void NoteCondemned(std::uint32_t id) { condemned_.push_back(id); }

        // Flags the object and deletes it now, or after the walk when one is under way. Condemned
        // objects of the server are kept (skipped by every walk) until their removal record; those
        // this client made go after the walk whatever their ids.
        void Destroy(GameObject& object);
        // Puts the object to sleep when awake and deletes it; under a walk, as Destroy but for any id.
        void Delete(GameObject& object);

        // The objects this client made (GameObject::IsClientMade), awake and asleep.
        std::size_t ClientMadeCount() const;
        // The awake or the asleep objects, in id order.
        void CollectObjects(bool awake, std::vector<GameObject*>& out) const;

        bool IsLocked() const { return iterationLock_ > 0; }
        bool IsAwake(std::uint32_t id) const { return awake_.contains(id); }
        bool IsAsleep(std::uint32_t id) const { return asleep_.contains(id); }
        std::size_t AwakeCount() const { return awake_.size(); }
        std::size_t AsleepCount() const { return asleep_.size(); }
        bool IsSleepPending(std::uint32_t id) const;
        std::size_t PendingSleepCount() const { return pendingSleeps_.size(); }

        // Calls f on every awake object not being destroyed, in id order, under the lock.
        template <typename F>
        void ForEachAwake(F&& f)
        {
            if (!IsLocked())
            {
                // The outermost walk goes over contiguous copies of the awake map (the two runs,
                // merged by id), kept until the map changes; nothing can change it during the walk,
                // since sleeps and deletions wait for the lock and the runs are only remade while no
                // walk is under way.
                if (awakeOrderDirty_)
                    RebuildAwakeOrder();
                {
                    ScopedLock lock(*this);
                    const auto visit = [&f](const AwakeRun& run, std::size_t i) {
                        // Awake objects lie all over the heap: ask for the next ones early.
                        if (i + 8 < run.objects.size())
                            __builtin_prefetch(run.objects[i + 8]);
                        if (GameObject* object = run.objects[i]; !IsCondemned(*object))
                            f(*object);
                    };
                    std::size_t c = 0;
                    for (std::size_t i = 0; i < working_.objects.size(); ++i)
                    {
                        for (; c < clocks_.ids.size() && clocks_.ids[c] < working_.ids[i]; ++c)
                            visit(clocks_, c);
                        visit(working_, i);
                    }
                    for (; c < clocks_.ids.size(); ++c)
                        visit(clocks_, c);
                }
                ProcessPendingSleeps();
                return;
            }
            {
                ScopedLock lock(*this);
                for (auto& [id, object] : awake_)
                    if (object != nullptr && !IsCondemned(*object))
                        f(*object);
            }
            ProcessPendingSleeps();
        }

        class ScopedLock
        {
        public:
            explicit ScopedLock(ObjectRegistry& registry) : registry_(registry) { ++registry_.iterationLock_; }
            ~ScopedLock() { --registry_.iterationLock_; }
            ScopedLock(const ScopedLock&) = delete;
            ScopedLock& operator=(const ScopedLock&) = delete;

        private:
            ObjectRegistry& registry_;
        };

    private:
        friend class GameObject;
        static bool IsCondemned(const GameObject& object);
        // Whether the object's only frame work is its animation's clock (see GameObject::frameClock_).
        static bool RunsOnlyAClock(const GameObject& object);
        using AwakeMap = std::pmr::map<std::uint32_t, GameObject*>;
        void Sleep(AwakeMap::iterator entry);
        // What a sleep tells the listeners, the components and the object's sleep event.
        void TellOfSleep(GameObject& object);
        void DeleteNow(GameObject& object);

        // Map nodes come from a pool, so that waking and sleeping do not allocate once it has grown.
        // The small blocks freed (the maps' nodes, of two sizes) are kept by size and taken again
        // first: each object made, woken and ended takes two nodes and frees them, and the pool's
        // own search for a block cost several times what taking a list's head does.
        class NodePool final : public std::pmr::memory_resource
        {
        private:
            void* do_allocate(std::size_t bytes, std::size_t alignment) override;
            void do_deallocate(void* block, std::size_t bytes, std::size_t alignment) override;
            bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

            struct Spares
            {
                std::size_t bytes = 0;
                std::size_t alignment = 0;
                void* first = nullptr;
            };
            std::array<Spares, 4> spares_{};
            std::pmr::unsynchronized_pool_resource pool_;
        };

        std::int32_t iterationLock_ = 0;
        NodePool pool_;
        // Walked in id order.
        AwakeMap awake_{&pool_};
        // Only looked up; kept unordered so that a large world's many sleeping objects cost no more
        // to reach than a small one's. Where order shows (DestroyAll), ids are sorted first.
        std::pmr::unordered_map<std::uint32_t, GameObject*> asleep_{&pool_};
        std::vector<GameObjectListener*> listeners_;
        std::vector<std::uint32_t> pendingSleeps_;
        // Condemned objects to delete once no walk is under way.
        std::vector<std::uint32_t> pendingDeletions_;
        // Flagged client objects that the world deletes after its update.
        std::vector<std::uint32_t> condemned_;
        std::vector<std::uint32_t> doomed_;
        // The handles of the doomed objects, taken before the first of them goes.
        std::vector<ObjectHandle> doomedHandles_;
        // The awake objects DeleteNow is deleting (one within another's deletion after it), out of
        // the maps but still found by id until their destructors have told the listeners.
        std::vector<GameObject*> unfiled_;
        GameObject* FindUnfiled(std::uint32_t id) const;
        // Whether an object is filed under the id, or being deleted with it.
        bool IdHeld(std::uint32_t id) const;
        bool EveryRandomIdHeld() const;
        std::int32_t idCounter_ = 0;
        // The highest client id (bit 31 set) ever filed: the counter's next id above it is free
        // without a look into the maps, which is every id until the counter wraps.
        std::uint32_t highestClientId_ = 0;

        // The awake objects in id order, in two runs that the walks merge by id: the objects whose
        // only frame work is their animation's clock (most effects), which the frame steps in tight
        // stretches between the others without the whole update's calls, and the others. Each run
        // keeps its ids side by side, so that merging changes into it reads no object.
        struct AwakeRun
        {
            std::vector<std::uint32_t> ids;
            std::vector<GameObject*> objects;
        };
        AwakeRun working_;
        AwakeRun clocks_;
        bool awakeOrderDirty_ = true;
        // The ids woken, put to sleep, removed or whose clock came or went since the runs were made;
        // each as it is now; and the storage a run is merged into.
        struct AwakeChange
        {
            std::uint32_t id;
            GameObject* object;  // null when not awake
            bool clock;
        };
        std::vector<std::uint32_t> awakeChanges_;
        // Set when a change found the list full: the runs are then made again whole.
        bool tooManyAwakeChanges_ = false;
        std::vector<AwakeChange> changed_;
        AwakeRun merged_;

        // Steps the clock run's objects in id order, up to the id of each object of the other run
        // that the frame updates next.
        class ClockSteps
        {
        public:
            ClockSteps(ObjectRegistry& registry, float dt);
            void StepBefore(std::uint32_t id)
            {
                std::size_t end = next_;
                while (end < run_.ids.size() && run_.ids[end] < id)
                    ++end;
                if (end != next_)
                    StepUntil(end);
            }
            void StepRest() { StepUntil(run_.ids.size()); }

        private:
            void StepUntil(std::size_t end);
            const AwakeRun& run_;
            float dt_;
            std::size_t next_ = 0;
        };

        // The handle table: a free slot holds no object and the generation its next object takes.
        struct HandleSlot
        {
            GameObject* object = nullptr;
            std::uint32_t generation = 1;
        };
        std::vector<HandleSlot> handleSlots_;
        std::vector<std::uint32_t> freeHandleSlots_;

        void NoteAwakeChange(std::uint32_t id);
        // More changes than this (a quarter of the awake objects and a few) remake the runs.
        std::size_t MostMergedChanges() const;
        // Merges changed_ into the clock run or the other one.
        void MergeChanges(AwakeRun& run, bool clocks);
        void RebuildAwakeOrder();
        void TakeHandle(GameObject& object);
        void ReleaseHandle(GameObject& object);
    };
}
