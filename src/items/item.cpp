#include "items/item.h"

#include <deque>
#include <stdexcept>

#include "data/item_type_register.h"
#include "file/file_exceptions.h"
#include "network/packet.h"
#include "resource/replaced_names.h"

namespace Items
{
    Game::Component* ItemComponentType::CreateComponent(Game::Object& /*owner*/) const
    {
        throw std::logic_error("An item component type was asked for a game-object component");
    }

    namespace
    {
        // The register's entries as the object-type parser's index, so that a type without a file
        // of a kind is parsed through its base type path.
        struct ParsingIndex
        {
            std::deque<std::wstring> texts;
            Game::ObjectTypeIndex index;

            explicit ParsingIndex(const ItemTypeRegister& itemTypes)
            {
                for (const ItemTypeRegister::Entry& entry : itemTypes.Entries())
                {
                    const std::wstring& path = texts.emplace_back(entry.path);
                    const std::wstring& parent = texts.emplace_back(entry.parentPath);
                    index.Insert(&path, &parent);
                }
            }
        };

        Game::ComponentRegistry* FindKind(const ItemTypeRegister& itemTypes, std::wstring_view name)
        {
            for (const ItemTypeRegister::Kind& kind : itemTypes.Kinds())
                if (kind.name == name)
                    return kind.registry;
            return nullptr;
        }
    }

    ItemType::ItemType(std::wstring path, ::Resource::Manager& owner) : ::Resource::Resource(path, owner), type_(path)
    {
        const ::Resource::Handle<ItemTypeRegister> itemTypes = Data::GetItemTypeRegister();
        ParsingIndex index(*itemTypes);
        Game::ObjectTypeKinds kinds;
        kinds.typeIndex = &index.index;
        kinds.firstRegistry = FindKind(*itemTypes, L"ot");
        if (kinds.firstRegistry != nullptr)
            kinds.firstKind = L"ot";
        kinds.secondRegistry = FindKind(*itemTypes, L"otc");
        if (kinds.secondRegistry != nullptr)
            kinds.secondKind = L"otc";
        type_.Parse(kinds, path);
    }

    const Game::ComponentType* ItemType::FindComponentType(std::string_view name) const
    {
        const int index = type_.FindComponent(name);
        if (index < 0)
            return nullptr;
        return &type_.GetComponentType(static_cast<std::size_t>(index));
    }

    ItemTypeHandle GetItemType(std::wstring_view path, ::Resource::Manager& manager)
    {
        try
        {
            return ItemTypeHandle::Load(path, manager);
        }
        catch (const File::FileNotFound&)
        {
            if (!::Resource::IsReplacementTableActive())
                throw;
            const std::wstring replacement = ::Resource::ResolveReplacedName(path);
            if (replacement.empty() || replacement == path)
                throw;
            return ItemTypeHandle::Load(replacement, manager);
        }
    }

    ItemTypeHandle GetItemTypeById(const ItemTypeRegister& itemTypes, std::uint32_t id)
    {
        const ItemTypeRegister::Entry* entry = itemTypes.Find(id);
        if (entry == nullptr)
            return {};
        return GetItemType(entry->path);
    }

    Item::Item(ItemTypeHandle type) : type_(std::move(type))
    {
        const Game::ObjectType& objectType = type_->GetObjectType();
        components_.assign(objectType.GetComponentCount(), nullptr);
        try
        {
            for (std::size_t i = 0; i < components_.size(); ++i)
            {
                const auto* itemType = dynamic_cast<const ItemComponentType*>(&objectType.GetComponentType(i));
                if (itemType == nullptr)
                    throw std::logic_error("An item type holds a component type that is not an item component type");
                components_[i] = itemType->CreateItemComponent(*this).release();
            }
            for (ItemComponent* component : components_)
                component->Initialise();
        }
        catch (...)
        {
            DestroyComponents();
            throw;
        }
    }

    Item::~Item() { DestroyComponents(); }

    void Item::DestroyComponents()
    {
        for (std::size_t i = components_.size(); i-- > 0;)
            delete components_[i];
        components_.clear();
    }

    ItemComponent* Item::FindComponent(std::string_view name) const
    {
        const int index = type_->GetObjectType().FindComponent(name);
        if (index < 0)
            return nullptr;
        return components_[static_cast<std::size_t>(index)];
    }

    void Item::Serialise(Network::TcpStream& stream) const
    {
        Network::WriteU32(stream, type_->GetId());
        Network::WriteU8(stream, flags);
        const std::size_t count = type_->GetSerialisedCount();
        for (std::size_t i = 0; i < count; ++i)
            components_[i]->WriteState(stream);
    }

    void Item::ReadState(Network::TcpStream& stream, Item& item)
    {
        Network::ReadU8(stream, item.flags);
        const std::size_t count = item.type_->GetSerialisedCount();
        for (std::size_t i = 0; i < count; ++i)
            item.components_[i]->ReadState(stream);
    }

    namespace
    {
        thread_local int nesting = 0;

        struct NestingGuard
        {
            explicit NestingGuard(Network::TcpStream& stream)
            {
                if (nesting >= Item::MaxNesting)
                    throw Network::DeserialisationFailure("Item record: socketed items are nested too deeply", &stream);
                ++nesting;
            }
            ~NestingGuard() { --nesting; }
            NestingGuard(const NestingGuard&) = delete;
            NestingGuard& operator=(const NestingGuard&) = delete;
        };
    }

    std::unique_ptr<Item> Item::Deserialise(Network::TcpStream& stream)
    {
        std::uint32_t id = 0;
        Network::ReadU32(stream, id);
        if (stream.IsUnderflow())
            return nullptr;
        NestingGuard guard(stream);
        ItemTypeHandle type;
        {
            const ::Resource::Handle<ItemTypeRegister> itemTypes = Data::GetItemTypeRegister();
            type = GetItemTypeById(*itemTypes, id);
        }
        if (!type)
            return nullptr;
        auto item = std::make_unique<Item>(std::move(type));
        ReadState(stream, *item);
        if (stream.IsUnderflow())
            return nullptr;
        return item;
    }
}
