#pragma once
// The resource cache: loaded resources by exact path text, with generation-based collection of
// the ones nobody references any more.
//
// Generations are process-wide. The game advances the generation before it builds a new area
// (NextGeneration) and, once the area is entered, collects every parked resource older than the
// configured number of generations (CollectGarbage). A resource whose last handle goes is parked
// in the generation of its last use; finding it again before a collection revives it unchanged.

#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "resource/resource.h"

namespace Resource
{
    // Called once with every reported load failure (and with resources still referenced when their
    // manager goes away). The initial hook writes the exception to the log.
    using ErrorReportHook = std::function<void(const std::exception&)>;
    // An empty hook restores the initial one.
    void SetErrorReportHook(ErrorReportHook hook);
    void ReportError(const std::exception& error);

    class Manager
    {
    public:
        Manager();
        Manager(const Manager&) = delete;
        Manager& operator=(const Manager&) = delete;
        // Collects every manager's parked resources (CollectGarbage(0)), reports each resource that
        // is still referenced and detaches it: its last handle frees it later.
        virtual ~Manager();

        // The global cache, built on first use and destroyed at exit.
        static Manager& GetGlobal();

        // The resource registered under exactly this path, or null. A parked resource is taken out
        // of its generation's list; the caller counts it (makes a handle) straight away.
        Resource* Find(std::wstring_view path);
        // Files a newly built resource under its path. Throws Resource::Exception when the path is
        // already registered (callers register only after Find returned null).
        void Register(Resource& resource);
        // The last reference to the resource has gone: park it, or destroy it when its generation
        // has already been collected.
        void Release(Resource& resource);
        void ParkUnreferenced(Resource& resource);
        // Appends a record for the current generation.
        void AddGeneration();

        std::size_t RegisteredCount() const { return paths_.size(); }
        // Number of resources parked in this manager, over all generations.
        std::size_t ParkedCount() const;

        static unsigned CurrentGeneration();
        static unsigned LastCollectedGeneration();
        // Both act on every manager that exists.
        static void NextGeneration();
        static void CollectGarbage(unsigned keep);

    protected:
        // Destroys the resources of a collected parked list, front first. Overrides take each
        // resource out of the path map (Unregister) and delete it.
        virtual void DestroyResources(std::span<Resource* const> resources);
        void Unregister(Resource& resource);

    private:
        struct GenerationRecord
        {
            unsigned generation;
            Resource* first = nullptr;
            Resource* last = nullptr;
            std::size_t count = 0;
        };

        GenerationRecord* FindRecord(unsigned generation);
        void CollectUpTo(unsigned generation, bool addFresh);

        // Paths are hashed on every find, register and erase, so four characters go in per step
        // (paths are long; the standard hash takes two). Not noexcept: the table then keeps each
        // node's hash instead of hashing its path again while walking a bucket.
        struct PathHash
        {
            std::size_t operator()(std::wstring_view path) const;
        };
        // Keyed by the resource's own path string, so the key is never copied.
        std::unordered_map<std::wstring_view, Resource*, PathHash> paths_;
        std::deque<GenerationRecord> generations_;
        // Every existing manager, linked in construction order.
        Manager* previousManager_ = nullptr;
        Manager* nextManager_ = nullptr;
    };
}
