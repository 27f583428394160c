#pragma once
// The client's one item component, "RenderItem": what an item needs to be shown and heard (its
// inventory icon, the sound of dropping or putting it down, the sound of using it), and the scope
// object that makes it the item type register's client kind "otc".

#include <memory>
#include <string>

#include "audio/sound_buffer.h"
#include "data/item_type_register.h"
#include "data/row_reference.h"
#include "object_model/component.h"
#include "items/base.h"
#include "items/item.h"
#include "resource/handle.h"
#include "ui/image_details.h"

namespace Items
{
    class RenderItemType : public ItemComponentType
    {
    public:
        static constexpr const char* kName = "RenderItem";
        using ItemComponentType::ItemComponentType;

        ComponentLayout GetComponentLayout() const override;
        // No parameters: every setter keeps answering false.
        void AddRequiredComponents(std::vector<std::string>& names) const override;
        // The drop sound from the base item type's visual identity, the use sound from its own
        // sound; each stays empty when its row names no sound.
        void Validate() override;

        ::Resource::Handle<Audio::SoundBuffer> GetDropSound() const { return dropSound_; }
        ::Resource::Handle<Audio::SoundBuffer> GetUseSound() const { return useSound_; }

    private:
        ::Resource::Handle<Audio::SoundBuffer> dropSound_;
        ::Resource::Handle<Audio::SoundBuffer> useSound_;
    };

    class RenderItem : public ItemComponent, public VisualIdentityListener
    {
    public:
        static constexpr const char* kName = "RenderItem";
        RenderItem(Item& owner, const RenderItemType& type);
        ~RenderItem();

        // A new identity brings its icon and its sound as the drop sound (none when it names none).
        void OnVisualIdentityChanged(const Data::RowReference& identity) override;

        const RenderItemType& GetType() const { return *type_; }
        // Empty until the first visual identity arrives.
        ::Resource::Handle<UI::ImageDetails> GetIcon() const { return icon_; }
        ::Resource::Handle<Audio::SoundBuffer> GetDropSound() const { return dropSound_; }

    private:
        const RenderItemType* type_;
        ::Resource::Handle<UI::ImageDetails> icon_;
        ::Resource::Handle<Audio::SoundBuffer> dropSound_;
    };

    // The client's item components by name: "RenderItem" only.
    class ClientComponentRegistry : public Game::ComponentRegistry
    {
    public:
        ClientComponentRegistry();
        ~ClientComponentRegistry() override;

    private:
        std::unique_ptr<Game::ComponentTypeFactory> renderItem_;
    };

    // Start-up scope object: the client item registry as kind "otc" of the item type register while
    // it lives. Made after the item kind "ot".
    class RegisterClientItemKind
    {
    public:
        RegisterClientItemKind();
        ~RegisterClientItemKind();
        RegisterClientItemKind(const RegisterClientItemKind&) = delete;
        RegisterClientItemKind& operator=(const RegisterClientItemKind&) = delete;

        ClientComponentRegistry& GetRegistry() { return *registry_; }

    private:
        std::unique_ptr<ClientComponentRegistry> registry_;
    };
}
