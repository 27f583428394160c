/*
 * Builds a game-object type from its path and loads it as a resource, trying a replacement name
 * when a file is not found. Construction adds the Positioned component, parses the path with the
 * register's kinds, then records lookups that need the finished component list. GetObjectType
 * tries the path itself first; only a FileNotFound leads it to LoadReplacement, and other
 * exceptions go straight to the caller.
 */
#include "object_model/object_type.h"

#include "file/file_exceptions.h"
#include "game/components/base_events.h"
#include "game/components/positioned.h"
#include "game/game_object.h"
#include "game/game_object_register.h"
#include "resource/replaced_names.h"

namespace Game
{
    // ---- GameObjectType ----

    GameObjectType::GameObjectType(const std::wstring& path) : ObjectType(path)
    {
        auto positioned = std::make_unique<Components::PositionedType>(*this);
        // Taken before the move below, which leaves the local pointer null.
        positionedType_ = positioned.get();
        AddComponentType(std::move(positioned), "Positioned");
        GameObjectRegisterHandle registerHandle = GetGameObjectRegister();
        Parse(registerHandle->GetKinds(), path);
        // Entry i answers for kind i, so the push order must follow the enum, after the parse.
        for (std::size_t kind = 0; kind < static_cast<std::size_t>(ComponentKind::Count); ++kind)
            kindComponents_.push_back(FindComponent(ComponentKindName(static_cast<ComponentKind>(kind))));
        const int baseEvents = FindComponent("BaseEvents");
        if (baseEvents >= 0)
        {
            if (const auto* settings = dynamic_cast<const Components::BaseEventsType*>(&GetComponentType(static_cast<std::size_t>(baseEvents))))
            {
                serialised_ = !settings->noSerialise;
                // clientOnly wins when both flags are set: 1 for client only, 2 for server only, 0
                // for neither.
                side_ = settings->clientOnly ? 1u : (settings->serverOnly ? 2u : 0u);
            }
        }
    }

    GameObjectTypeResource::GameObjectTypeResource(std::wstring path, ::Resource::Manager& owner)
        : Resource(path, owner), type_(path)
    {
    }

    bool GameObjectTypeResource::LoadReplacement(const wchar_t* path, GameObjectTypeHandle& out, ::Resource::Manager& cache)
    {
        // Emptied first, so a false return leaves no earlier type in it.
        out.Release();
        if (!::Resource::IsReplacementTableActive())
            return false;
        const std::wstring replacement = ::Resource::ResolveReplacedName(path);
        // A replacement that names the path itself would only fail the same way again.
        if (replacement.empty() || replacement == path)
            return false;
        out = GameObjectTypeHandle::Load(replacement, cache);
        return true;
    }

    GameObjectTypeHandle GetObjectType(std::wstring_view path, ::Resource::Manager& cache)
    {
        try
        {
            // Reports any failure through the error-report hook before passing it on.
            return GameObjectTypeHandle::Load(path, cache);
        }
        catch (const File::FileNotFound&)
        {
            GameObjectTypeHandle replacement;
            if (GameObjectTypeResource::LoadReplacement(std::wstring(path).c_str(), replacement, cache))
                return replacement;
            // Passes on the original exception; one thrown while loading the replacement leaves in
            // its place.
            throw;
        }
    }
}
