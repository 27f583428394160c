/*
 * Caches resources by path and decides when unreferenced ones are destroyed. Find looks a path up,
 * Register adds an entry, and Release takes back a resource whose count fell to 0, parking it
 * under the generation of its last use or destroying it. NextGeneration and CollectGarbage walk
 * the linked list of managers, which share the generation counter and the last collected
 * generation. Records stand in ascending generation order, and CollectUpTo relies on that to take
 * them from the front. Nothing here locks, so calls from several threads need outside
 * synchronisation.
 */
#include "resource/manager.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "utility/log.h"
#include "resource/exception.h"

namespace Resource
{
    namespace
    {
        // Plain values and raw links only, so that managers destroyed late at exit still find them.
        unsigned& currentGeneration = Detail::currentGeneration;
        // Generations start at 1, so 0 means that nothing has been collected yet.
        unsigned lastCollectedGeneration = 0;
        Manager* firstManager = nullptr;
        Manager* lastManager = nullptr;

        // Built by the first manager's constructor, so it outlives every manager at exit. Empty
        // means the initial hook, Utility::LogException.
        ErrorReportHook& HookStorage()
        {
            static ErrorReportHook hook;
            return hook;
        }
    }

    void SetErrorReportHook(ErrorReportHook hook)
    {
        HookStorage() = std::move(hook);
    }

    void ReportError(const std::exception& error)
    {
        const ErrorReportHook& hook = HookStorage();
        if (hook)
            hook(error);
        else
            Utility::LogException(error);
    }

    Manager::Manager()
    {
        HookStorage();
        previousManager_ = lastManager;
        if (lastManager != nullptr)
            lastManager->nextManager_ = this;
        else
            firstManager = this;
        lastManager = this;
        generations_.push_back({currentGeneration});
    }

    Manager::~Manager()
    {
        // Runs while this manager is still linked, since the collection reaches it through the
        // list. It also marks the current generation as collected for the other managers.
        CollectGarbage(0);

        // What is left is still referenced. Its handles may outlive this manager (globals destroyed
        // later at exit), so each resource is cut loose and freed by its own last handle.
        std::vector<Resource*> remaining;
        remaining.reserve(paths_.size());
        for (const auto& entry : paths_)
            remaining.push_back(entry.second);
        // The keys are views of the resources' own path_, so the map is emptied before any of
        // those strings is freed.
        paths_.clear();
        for (Resource* resource : remaining)
        {
            if (resource->referenceCount_ <= 0)
            {
                delete resource;  // registered but never counted: nobody can reach it
                continue;
            }
            // An exception leaving a destructor ends the program, so one thrown by the hook is
            // swallowed and the resource is still detached below.
            try
            {
                Exception error(resource->path_);
                error << L"Reference count for loaded resource " << resource->path_ << L" is "
                      << resource->referenceCount_ << L".";
                ReportError(error);
            }
            catch (...)
            {
            }
            resource->owner_ = nullptr;
        }

        if (previousManager_ != nullptr)
            previousManager_->nextManager_ = nextManager_;
        else
            firstManager = nextManager_;
        if (nextManager_ != nullptr)
            nextManager_->previousManager_ = previousManager_;
        else
            lastManager = previousManager_;
    }

    std::size_t Manager::PathHash::operator()(std::wstring_view path) const
    {
        // Only the low 16 bits of each character go in: a path differing only above them still
        // compares unequal, it merely shares a bucket.
        constexpr std::uint64_t multiplier = 0x9E3779B97F4A7C15ull;
        const wchar_t* const text = path.data();
        const std::size_t length = path.size();
        // Starting from the length separates texts that would pack into the same words, such as
        // "a" and "a" followed by a null character.
        std::uint64_t hash = length * multiplier;
        std::size_t i = 0;
        const auto unit = [text](std::size_t at) { return static_cast<std::uint64_t>(static_cast<std::uint16_t>(text[at])); };
        for (; i + 4 <= length; i += 4)
        {
            // The first character takes the lowest 16 bits: "abcd" packs to 0x0064006300620061.
            const std::uint64_t four = unit(i) | (unit(i + 1) << 16) | (unit(i + 2) << 32) | (unit(i + 3) << 48);
            hash = (hash ^ four) * multiplier;
            hash ^= hash >> 29;
        }
        // Takes the last one to three characters, or stays 0 when the length is a multiple of
        // four.
        std::uint64_t rest = 0;
        for (std::size_t shift = 0; i < length; ++i, shift += 16)
            rest |= unit(i) << shift;
        hash = (hash ^ rest) * multiplier;
        // Multiplication carries bits only upwards, so the shifts fold the high half back into the
        // low bits, which may choose the bucket.
        hash ^= hash >> 32;
        hash *= 0xFF51AFD7ED558CCDull;
        return static_cast<std::size_t>(hash ^ (hash >> 29));
    }

    Manager& Manager::GetGlobal()
    {
        static Manager global;
        return global;
    }

    Resource* Manager::Find(std::wstring_view path)
    {
        const auto found = paths_.find(path);
        if (found == paths_.end())
            return nullptr;
        Resource* resource = found->second;
        if (resource->referenceCount_ > 0)
            return resource;

        if (GenerationRecord* record = FindRecord(resource->lastUseGeneration_))
        {
            // The head of a list has no previous link either, so it is recognised through
            // record->first. A resource that was registered but never counted fails both tests and
            // leaves the record's count alone.
            const bool linked = resource->parkedPrevious_ != nullptr || record->first == resource;
            if (linked)
            {
                if (resource->parkedPrevious_ != nullptr)
                    resource->parkedPrevious_->parkedNext_ = resource->parkedNext_;
                else
                    record->first = resource->parkedNext_;
                if (resource->parkedNext_ != nullptr)
                    resource->parkedNext_->parkedPrevious_ = resource->parkedPrevious_;
                else
                    record->last = resource->parkedPrevious_;
                --record->count;
            }
        }
        resource->parkedPrevious_ = nullptr;
        resource->parkedNext_ = nullptr;
        return resource;
    }

    void Manager::Register(Resource& resource)
    {
        // The key views the resource's own path_, so the entry has to be erased before the
        // resource is freed. On a duplicate, emplace keeps the old entry, and in Handle::Load the
        // unique_ptr still owns the new object when this throws.
        if (!paths_.emplace(std::wstring_view{resource.path_}, &resource).second)
            throw Exception(resource.path_) << L"Resource registered twice";
    }

    void Manager::Release(Resource& resource)
    {
        // A stamp equal to the last collected generation counts as collected: with 3 collected, a
        // resource stamped 4 is parked and one stamped 3 is destroyed at once.
        if (resource.lastUseGeneration_ > lastCollectedGeneration)
        {
            ParkUnreferenced(resource);
            return;
        }
        Resource* const single[] = {&resource};
        DestroyResources(single);
    }

    void Manager::ParkUnreferenced(Resource& resource)
    {
        GenerationRecord* record = FindRecord(resource.lastUseGeneration_);
        if (record == nullptr)
        {
            // No record means that generation has been collected already.
            Resource* const single[] = {&resource};
            DestroyResources(single);
            return;
        }
        resource.parkedNext_ = nullptr;
        // Appending at the tail keeps the list in order of release, so a collection destroys the
        // resource released first before the later ones.
        resource.parkedPrevious_ = record->last;
        if (record->last != nullptr)
            record->last->parkedNext_ = &resource;
        else
            record->first = &resource;
        record->last = &resource;
        ++record->count;
    }

    void Manager::AddGeneration()
    {
        generations_.push_back({currentGeneration});
    }

    std::size_t Manager::ParkedCount() const
    {
        std::size_t count = 0;
        for (const GenerationRecord& record : generations_)
            count += record.count;
        return count;
    }

    unsigned Manager::CurrentGeneration()
    {
        return currentGeneration;
    }

    unsigned Manager::LastCollectedGeneration()
    {
        return lastCollectedGeneration;
    }

    void Manager::NextGeneration()
    {
        // The counter moves first because AddGeneration reads it: each manager needs a record
        // under the new number before resources stamped with it can be parked.
        ++currentGeneration;
        for (Manager* manager = firstManager; manager != nullptr; manager = manager->nextManager_)
            manager->AddGeneration();
    }

    void Manager::CollectGarbage(unsigned keep)
    {
        // Stops the unsigned subtraction below from wrapping when fewer generations have passed
        // than are to be kept. With generation 5 and keep 2, generations up to 3 are collected
        // while 4 and 5 stay.
        if (currentGeneration < keep)
            return;
        // Never lowered: the records up to the last collected generation are gone, and a resource
        // stamped with one of them must be destroyed on release, not parked in a missing record.
        lastCollectedGeneration = std::max(lastCollectedGeneration, currentGeneration - keep);
        // The shared limit is already raised here, so a resource released by a destructor during
        // the walk is judged by the new limit, whichever manager owns it.
        for (Manager* manager = firstManager; manager != nullptr; manager = manager->nextManager_)
            manager->CollectUpTo(lastCollectedGeneration, keep == 0);
    }

    void Manager::DestroyResources(std::span<Resource* const> resources)
    {
        for (Resource* resource : resources)
        {
            // Must come before the delete, because the lookup reads path_ and the map key points
            // into it.
            Unregister(*resource);
            delete resource;
        }
    }

    void Manager::Unregister(Resource& resource)
    {
        const auto found = paths_.find(resource.path_);
        // The pointer is compared as well, so a resource that was refused as a duplicate cannot
        // remove the entry of the one registered under the same path.
        if (found != paths_.end() && found->second == &resource)
            paths_.erase(found);
    }

    Manager::GenerationRecord* Manager::FindRecord(unsigned generation)
    {
        for (GenerationRecord& record : generations_)
        {
            if (record.generation == generation)
                return &record;
        }
        return nullptr;
    }

    void Manager::CollectUpTo(unsigned generation, bool addFresh)
    {
        // Take the collected lists out first: destroying a resource may release others, which
        // then park in (or are destroyed past) the records that remain.
        std::vector<std::vector<Resource*>> collected;
        while (!generations_.empty() && generations_.front().generation <= generation)
        {
            std::vector<Resource*>& list = collected.emplace_back();
            list.reserve(generations_.front().count);
            for (Resource* resource = generations_.front().first; resource != nullptr;)
            {
                // The next link is read before it is cleared. Resources leave with null links, as
                // Find also leaves them.
                Resource* next = resource->parkedNext_;
                resource->parkedPrevious_ = nullptr;
                resource->parkedNext_ = nullptr;
                list.push_back(resource);
                resource = next;
            }
            generations_.pop_front();
        }
        // Keeping 0 generations removes the current record too, so a new one is added for later
        // parking. The check on the last record avoids a second one for the same generation.
        if (addFresh || generations_.empty())
        {
            if (generations_.empty() || generations_.back().generation != currentGeneration)
                generations_.push_back({currentGeneration});
        }
        for (const std::vector<Resource*>& list : collected)
            DestroyResources(list);
    }
}
