/*
 * Stamps a new resource with the current generation and its owner, and sends one whose last
 * reference is gone to that owner or straight to deletion.
 */
#include "resource/resource.h"

#include "resource/manager.h"

namespace Resource
{
    Resource::Resource(std::wstring path, Manager& owner)
        : path_(std::move(path)), lastUseGeneration_(Manager::CurrentGeneration()), owner_(&owner)
    {
    }

    Resource::~Resource() = default;

    void ReleaseLastReference(Resource& resource)
    {
        if (resource.owner_ != nullptr)
            resource.owner_->Release(resource);
        else
            delete &resource;  // its manager is gone; nothing caches it any more
    }
}
