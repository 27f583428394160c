/*
 * Gives an item its icon and its drop and use sounds on the client, and publishes the component
 * that does so as an item kind. The type resolves default sounds from the base item's table rows
 * in Validate, and each component starts with the type's drop sound. It then listens on the item's
 * Base and swaps icon and drop sound when the visual identity changes. The registry and the scope
 * object at the end tie the component's factory to the item type register for as long as that
 * object lives.
 */
#include "game/client/render_item.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "data/base_item_types.h"
#include "data/item_presentation_tables.h"
#include "data/monster_type_tables.h"
#include "object_model/object_type.h"
#include "resource/exception.h"
#include "utility/log.h"
#include "utility/string_conversion.h"

namespace Items
{
    namespace
    {
        // The buffer of a SoundEffects row's file, or empty when the reference names no row.
        // Items are read by the thousand: a missing picture is said once per file.
        void WarnMissingIcon(const std::wstring& path, const ::Resource::Exception& error)
        {
            // The set is shared by all items and may be reached from several threads, hence the
            // lock; insert reports true only for a path not seen before.
            static std::mutex mutex;
            static std::set<std::wstring> warned;
            const std::lock_guard lock(mutex);
            if (warned.insert(path).second)
                LOG_WARN(L"Items of the picture " << path << L" are shown without it: " << Utility::ToWideStringReplacingInvalid(error.what()));
        }

        ::Resource::Handle<Audio::SoundBuffer> SoundOf(const Data::RowReference& sound)
        {
            ::Resource::Handle<Audio::SoundBuffer> buffer;
            // A reference without a row yields an empty handle, so assigning the result also drops
            // whatever sound was held before.
            if (const auto* row = sound.Get<Data::SoundEffects_Row>(); row != nullptr)
                Audio::GetSoundBuffer(buffer, row->Path());
            return buffer;
        }

        class RenderItemFactory final : public Game::ComponentTypeFactory
        {
        public:
            explicit RenderItemFactory(Game::ComponentRegistry& registry) : Game::ComponentTypeFactory(registry, RenderItemType::kName) {}
            Game::ComponentType* CreateType(Game::ObjectType& owner) const override { return new RenderItemType(owner); }
        };
    }

    ComponentLayout RenderItemType::GetComponentLayout() const { return ComponentLayout::Of<RenderItem, RenderItemType>(); }

    void RenderItemType::AddRequiredComponents(std::vector<std::string>& names) const { names.push_back(BaseType::kName); }

    void RenderItemType::Validate()
    {
        // Cleared first, because each early return below must leave both sounds empty and not
        // those of an earlier call.
        dropSound_ = {};
        useSound_ = {};
        const Game::ObjectType& owner = GetOwnerType();
        const int baseIndex = owner.FindComponent(BaseType::kName);
        if (baseIndex < 0)
            return;
        const auto* base = dynamic_cast<const BaseType*>(&owner.GetComponentType(static_cast<std::size_t>(baseIndex)));
        if (base == nullptr)
            return;
        const auto* row = base->baseItemType.Get<Data::BaseItemTypes_Row>();
        if (row == nullptr)
            return;
        if (const auto* identity = row->VisualIdentity().Get<Data::ItemVisualIdentity_Row>(); identity != nullptr)
            dropSound_ = SoundOf(identity->Sound());
        useSound_ = SoundOf(row->Sound());
    }

    RenderItem::RenderItem(Item& owner, const RenderItemType& type) : ItemComponent(owner), type_(&type), dropSound_(type.GetDropSound())
    {
        // Required by the type, so present.
        owner.GetComponent<Base>()->visualIdentityListeners.push_back(this);
    }

    // Base holds a plain pointer to this listener, so it has to be erased before the component is
    // gone.
    RenderItem::~RenderItem()
    {
        // Components go in reverse order, so Base is still there.
        if (Base* base = GetOwner().GetComponent<Base>(); base != nullptr)
            std::erase(base->visualIdentityListeners, static_cast<VisualIdentityListener*>(this));
        dropSound_ = {};
        icon_ = {};
    }

    // An identity without a row changes nothing: the previous icon and drop sound stay. With a
    // row, the icon is emptied before loading, so a picture that fails to load leaves no icon
    // instead of the old item's. Only resource exceptions are absorbed; after one, the drop sound
    // is still updated.
    void RenderItem::OnVisualIdentityChanged(const Data::RowReference& identity)
    {
        const auto* row = identity.Get<Data::ItemVisualIdentity_Row>();
        if (row == nullptr)
            return;
        icon_ = {};
        if (const std::wstring path(row->ImageDetails()); !path.empty())
        {
            try
            {
                icon_ = UI::ImageDetails::Load(path);
            }
            catch (const ::Resource::Exception& error)
            {
                WarnMissingIcon(path, error);
            }
        }
        dropSound_ = SoundOf(row->Sound());
    }

    ClientComponentRegistry::ClientComponentRegistry() : renderItem_(std::make_unique<RenderItemFactory>(*this)) {}

    // The factory was built with a reference to this registry, so it is released while the
    // registry still exists.
    ClientComponentRegistry::~ClientComponentRegistry() { renderItem_.reset(); }

    RegisterClientItemKind::RegisterClientItemKind() : registry_(std::make_unique<ClientComponentRegistry>())
    {
        Data::GetItemTypeRegister()->RegisterKind(L"otc", *registry_);
    }

    RegisterClientItemKind::~RegisterClientItemKind()
    {
        // The register was handed a reference to the registry, so the kind is withdrawn before the
        // registry is freed.
        Data::GetItemTypeRegister()->RemoveKind(L"otc");
        registry_.reset();
    }
}
