#include "items/item.h"
#include "file/load_or_replacement.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <deque>
#include <stdexcept>
#include <utility>

#include "data/item_type_register.h"
#include "file/file_exceptions.h"
#include "network/packet.h"
#include "resource/replaced_names.h"
#include "utility/byte_order.h"

#include <sanitizer/asan_interface.h>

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

        // Item types by wire id: open addressing with linear probing over a power-of-two table that
        // is at most half full, so that a lookup is a multiply and a probe or two.
        class TypeTable
        {
        public:
            ItemType* Find(std::uint32_t id) const
            {
                if (slots_.empty())
                    return nullptr;
                for (std::size_t i = Home(id);; i = (i + 1) & Mask())
                {
                    const Slot& slot = slots_[i];
                    if (slot.type == nullptr)
                        return nullptr;
                    if (slot.id == id)
                        return slot.type;
                }
            }

            // False when the id is taken already.
            bool Insert(std::uint32_t id, ItemType* type)
            {
                if (Find(id) != nullptr)
                    return false;
                if (2 * (count_ + 1) > slots_.size())
                    Grow();
                Place(id, type);
                ++count_;
                return true;
            }

            // Takes the id out when it names this type.
            void Erase(std::uint32_t id, const ItemType* type)
            {
                if (slots_.empty())
                    return;
                std::size_t hole = Home(id);
                while (slots_[hole].type != nullptr && slots_[hole].id != id)
                    hole = (hole + 1) & Mask();
                if (slots_[hole].type != type || type == nullptr)
                    return;
                // Moves later entries of the probe run back into the hole, so that no lookup stops
                // short of them.
                for (std::size_t next = (hole + 1) & Mask(); slots_[next].type != nullptr; next = (next + 1) & Mask())
                {
                    const std::size_t home = Home(slots_[next].id);
                    const bool stays = hole < next ? (home > hole && home <= next) : (home > hole || home <= next);
                    if (!stays)
                    {
                        slots_[hole] = slots_[next];
                        hole = next;
                    }
                }
                slots_[hole] = {};
                --count_;
            }

        private:
            struct Slot
            {
                std::uint32_t id = 0;
                ItemType* type = nullptr;
            };

            std::size_t Mask() const { return slots_.size() - 1; }
            std::size_t Home(std::uint32_t id) const
            {
                return static_cast<std::size_t>((std::uint64_t{id} * 0x9E3779B97F4A7C15ull) >> shift_);
            }
            void Place(std::uint32_t id, ItemType* type)
            {
                std::size_t i = Home(id);
                while (slots_[i].type != nullptr)
                    i = (i + 1) & Mask();
                slots_[i] = {id, type};
            }
            void Grow()
            {
                std::vector<Slot> old(slots_.empty() ? 16 : slots_.size() * 2);
                old.swap(slots_);
                shift_ = 64 - static_cast<unsigned>(std::countr_zero(slots_.size()));
                for (const Slot& slot : old)
                    if (slot.type != nullptr)
                        Place(slot.id, slot.type);
            }

            std::vector<Slot> slots_;
            std::size_t count_ = 0;
            unsigned shift_ = 64;
        };

        // The item types that records named, by wire id: a record costs one probe here instead of
        // the register's search and the cache's path lookup. Never destroyed, so that a type that
        // outlives static destruction can still leave it. Items, like the resource cache, belong to
        // one thread.
        TypeTable& TypesById()
        {
            static auto* types = new TypeTable();
            return *types;
        }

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
        register_ = itemTypes;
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
        for (std::size_t i = 0; i < type_.GetComponentCount(); ++i)
        {
            const auto* itemType = dynamic_cast<const ItemComponentType*>(&type_.GetComponentType(i));
            if (itemType == nullptr)
                throw std::logic_error("An item type holds a component type that is not an item component type");
            itemComponentTypes_.push_back(itemType);
        }
        blockSize_ = itemComponentTypes_.size() * sizeof(ItemComponent*);
        for (const ItemComponentType* itemType : itemComponentTypes_)
        {
            const ComponentLayout layout = itemType->GetComponentLayout();
            blockAlignment_ = std::max(blockAlignment_, layout.alignment);
            blockSize_ = (blockSize_ + layout.alignment - 1) / layout.alignment * layout.alignment;
            if (layout.initialises)
                initialising_.push_back(static_cast<std::uint32_t>(slots_.size()));
            const bool ownName = layout.className != nullptr && type_.FindComponent(layout.className) == static_cast<int>(slots_.size());
            ownClassTags_.push_back(ownName ? layout.classTag : nullptr);
            const auto index = slots_.size();
            if (index < type_.GetNetworkedCount())
            {
                if (layout.read != nullptr)
                    readers_.push_back({layout.read, index});
                if (layout.write != nullptr)
                    writers_.push_back({layout.write, index});
            }
            if (layout.destroy != nullptr)
                destroyers_.push_back({layout.destroy, index});
            slots_.push_back({layout.create, itemType, blockSize_});
            blockSize_ += layout.size;
        }
    }

    // A spare block is poisoned while it waits (under AddressSanitizer; nothing otherwise), so that a
    // stale component pointer into it is reported as it would be for freed memory.
    void* ItemType::TakeBlock() const
    {
        const std::size_t size = std::max<std::size_t>(blockSize_, 1);
        if (spareBlockCount_ == 0)
            return ::operator new(size, std::align_val_t{blockAlignment_});
        void* block = spareBlocks_[--spareBlockCount_];
        ASAN_UNPOISON_MEMORY_REGION(block, size);
        return block;
    }

    void ItemType::GiveBackBlock(void* block) const
    {
        if (spareBlockCount_ < SpareBlockCount)
        {
            ASAN_POISON_MEMORY_REGION(block, std::max<std::size_t>(blockSize_, 1));
            spareBlocks_[spareBlockCount_++] = block;
        }
        else
            ::operator delete(block, std::align_val_t{blockAlignment_});
    }

    ItemType::~ItemType()
    {
        for (std::size_t i = 0; i < spareBlockCount_; ++i)
        {
            ASAN_UNPOISON_MEMORY_REGION(spareBlocks_[i], std::max<std::size_t>(blockSize_, 1));
            ::operator delete(spareBlocks_[i], std::align_val_t{blockAlignment_});
        }
        for (std::uint32_t id : cachedIds_)
            TypesById().Erase(id, this);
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
        return File::LoadOrReplacement<ItemType>(path, manager);
    }

    ItemTypeHandle GetItemTypeById(const ItemTypeRegister& itemTypes, std::uint32_t id)
    {
        const ItemTypeRegister::Entry* entry = itemTypes.Find(id);
        if (entry == nullptr)
            return {};
        ItemTypeHandle type = GetItemType(entry->path);
        // Only a type found under the entry's own path is cached: a replacement name can change
        // while the type lives, and a type of another register answers for that register alone.
        if (type->Path() == entry->path && type->register_.Get() == &itemTypes && type->Owner() == &::Resource::Manager::GetGlobal())
        {
            // Noted with the type first, so that a failed insertion leaves nothing to take out.
            type->cachedIds_.push_back(id);
            if (!TypesById().Insert(id, type.Get()))
                type->cachedIds_.pop_back();
        }
        return type;
    }

    namespace
    {
        // The type of a wire id when it is cached and in use (a parked type goes back through the
        // cache, which takes it out of its parking list), else a null handle.
        ItemTypeHandle FindCachedType(std::uint32_t id)
        {
            ItemType* type = TypesById().Find(id);
            if (type == nullptr || type->ReferenceCount() == 0)
                return {};
            return ItemTypeHandle(type);
        }
    }

    Item::Item(ItemTypeHandle type) : type_(std::move(type))
    {
        const ItemType& itemType = *type_;
        block_ = itemType.TakeBlock();
        components_ = static_cast<ItemComponent**>(block_);
        auto* bytes = static_cast<std::byte*>(block_);
        // Counted here and stored once: the count reaches the item only when all exist, or when a
        // constructor throws and the ones made must be destroyed.
        std::size_t made = 0;
        try
        {
            for (const ItemType::ComponentSlot& slot : itemType.slots_)
            {
                components_[made] = slot.create(*slot.type, bytes + slot.offset, *this);
                ++made;
            }
            componentCount_ = made;
            // In type order, as every component's would run; the others do nothing.
            for (const std::uint32_t i : itemType.initialising_)
                components_[i]->Initialise();
        }
        catch (...)
        {
            componentCount_ = made;
            DestroyComponents();
            throw;
        }
    }

    Item::~Item() { DestroyComponents(); }

    void Item::DestroyComponents()
    {
        // In reverse type order; only the ones made when a constructor threw.
        const std::vector<ItemType::DestroySlot>& destroyers = type_->destroyers_;
        for (auto slot = destroyers.rbegin(); slot != destroyers.rend(); ++slot)
            if (slot->index < componentCount_)
                slot->call(*components_[slot->index]);
        componentCount_ = 0;
        components_ = nullptr;
        if (block_ != nullptr)
            type_->GiveBackBlock(std::exchange(block_, nullptr));
    }

    ItemComponent* Item::FindComponent(std::string_view name) const
    {
        const int index = type_->GetObjectType().FindComponent(name);
        if (index < 0)
            return nullptr;
        return components_[static_cast<std::size_t>(index)];
    }

    inline void Item::WriteRecord(RecordWriter& out) const
    {
        std::uint8_t* head = out.Reserve(5);
        Utility::WriteBE32(head, type_->GetId());
        head[4] = flags;
        for (const ItemType::WriteSlot& slot : type_->writers_)
            slot.call(*components_[slot.index], out);
    }

    void Item::Serialise(Network::TcpStream& stream) const
    {
        RecordWriter out(stream);
        WriteRecord(out);
        out.Finish();
    }

    void Item::Serialise(RecordWriter& out) const { WriteRecord(out); }

    void RecordWriter::Finish()
    {
        const auto written = static_cast<std::uint32_t>(cursor_ - begin_);
        if (written != 0)
        {
            if (direct_)
                stream_->QueueWritten(written);
            else
                stream_->Write(buffer_, written);
        }
        // Nothing left to write into: a later field opens the writer again.
        begin_ = cursor_ = end_ = nullptr;
    }

    void RecordWriter::Flush()
    {
        Finish();
        Open();
    }

    void RecordWriter::Open()
    {
        std::uint32_t room = 0;
        std::uint8_t* space = stream_->WriteSpace(room);
        // A send buffer with room for less than the longest run is left to Write, which makes room.
        direct_ = room >= sizeof buffer_;
        begin_ = direct_ ? space : buffer_;
        cursor_ = begin_;
        end_ = direct_ ? space + room : buffer_ + sizeof buffer_;
    }

    inline void Item::ReadFlagsAndComponents(Network::TcpStream& stream)
    {
        Network::ReadU8(stream, flags);
        for (const ItemType::ReadSlot& slot : type_->readers_)
            slot.call(*components_[slot.index], stream);
    }

    void Item::ReadState(Network::TcpStream& stream, Item& item) { item.ReadFlagsAndComponents(stream); }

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
        std::uint8_t scratch[4];
        const std::uint8_t* idBytes = stream.ReadView(sizeof scratch, scratch);
        if (idBytes == nullptr)
            return nullptr;
        const std::uint32_t id = Utility::ReadBE32(idBytes);
        NestingGuard guard(stream);
        ItemTypeHandle type = FindCachedType(id);
        if (!type)
        {
            const ::Resource::Handle<ItemTypeRegister> itemTypes = Data::GetItemTypeRegister();
            type = GetItemTypeById(*itemTypes, id);
        }
        if (!type)
            return nullptr;
        auto item = std::make_unique<Item>(std::move(type));
        item->ReadFlagsAndComponents(stream);
        if (stream.IsUnderflow())
            return nullptr;
        return item;
    }
}
