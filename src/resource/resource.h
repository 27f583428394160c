#pragma once
// Base of every cached asset and table. A resource is loaded once per path and shared through
// counted handles (resource/handle.h); its manager (resource/manager.h) keeps it after the last
// handle goes until a garbage collection passes the generation in which it was last used.

#include <cstddef>
#include <string>
#include <string_view>

namespace Resource
{
    class Manager;

    namespace Detail
    {
        // The generation resources are stamped with when used; Manager owns and advances it. Here
        // so that counting a reference, done once per row reference of every loaded table, is
        // inline.
        inline unsigned currentGeneration = 1;
    }

    class Resource
    {
    public:
        // Built with a reference count of 0; the get-or-load accessor registers it and counts it.
        Resource(std::wstring path, Manager& owner);
        Resource(const Resource&) = delete;
        Resource& operator=(const Resource&) = delete;
        virtual ~Resource();

        // The key the resource is cached under: the text the accessor was called with.
        const std::wstring& Path() const { return path_; }
        unsigned LastUseGeneration() const { return lastUseGeneration_; }
        int ReferenceCount() const { return referenceCount_; }
        // Null once the owning manager has been destroyed while the resource was still referenced;
        // the last handle then frees the resource itself.
        Manager* Owner() const { return owner_; }

    private:
        friend class Manager;
        friend void AddReference(Resource& resource);
        friend void RemoveReference(Resource& resource);
        friend void ReleaseLastReference(Resource& resource);

        // Links in the parked list of a generation; only used while the reference count is 0.
        Resource* parkedPrevious_ = nullptr;
        Resource* parkedNext_ = nullptr;
        const std::wstring path_;
        unsigned lastUseGeneration_;
        int referenceCount_ = 0;
        Manager* owner_;
    };

    // Counting used by handles: AddReference also stamps the current generation; RemoveReference
    // hands the resource back to its manager when the count reaches 0.
    inline void AddReference(Resource& resource)
    {
        ++resource.referenceCount_;
        resource.lastUseGeneration_ = Detail::currentGeneration;
    }
    // Out of line: what happens when the last handle goes.
    void ReleaseLastReference(Resource& resource);
    // Inline for the common case of a count that stays above 0: handles are dropped per row
    // reference of every decoded record.
    inline void RemoveReference(Resource& resource)
    {
        if (--resource.referenceCount_ > 0)
            return;
        ReleaseLastReference(resource);
    }
}
