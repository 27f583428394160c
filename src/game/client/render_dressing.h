#pragma once
// How the Render component dresses its object: the type's fixed weapons, the visuals of the items
// the owner has equipped (objects at bones, their effect packs, skins per character class, the body
// segments those skins hide, weapon hit effects), and a monster's random body variants and extra
// meshes, chosen once when the component is made.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "animation/mesh/skinned_mesh_data.h"
#include "animation/particles/particle_effect.h"
#include "resource/handle.h"
#include "world/components/magic_properties.h"

namespace Animation
{
    class AnimatedObject;
    namespace Components
    {
        class SkinMesh;
    }
}

namespace Game::Components
{
    class Render;

    // One extra mesh a monster may wear, and the chosen body segments it cannot be worn with.
    struct AttachmentEntryText
    {
        std::wstring meshPath;
        std::vector<std::wstring> conflicts;

        bool operator==(const AttachmentEntryText&) const = default;
    };

    // "head_a, head_b ! body": groups split at '!', names at ','; every piece trimmed, empty ones dropped.
    std::vector<std::vector<std::wstring>> ParseSegmentGroups(std::wstring_view text);
    // Groups split at '&', entries at '!', tokens at white space or '~' (runs count as one); an
    // entry's first token is its mesh, the others its conflicts; entries without tokens are skipped.
    std::vector<std::vector<AttachmentEntryText>> ParseAttachmentGroups(std::wstring_view text);

    // The bone an equipment slot type's visuals hang from; empty for the types without one.
    std::string_view BoneOfSlotType(std::int32_t slotType);

    // What the type knows of its object's random variants.
    struct RenderVariants
    {
        struct Entry
        {
            ::Resource::Handle<Animation::SkinnedMeshData> mesh;
            std::vector<std::wstring> conflicts;
        };

        std::vector<std::vector<std::wstring>> segmentGroups;
        std::vector<std::vector<Entry>> attachmentGroups;
        std::int32_t attachmentChance = 0;

        bool Empty() const { return segmentGroups.empty() && attachmentGroups.empty(); }
        // Loads each entry's mesh data.
        void SetAttachmentGroups(std::wstring_view text);
    };

    class RenderDressing : public InventoriesListener
    {
    public:
        explicit RenderDressing(Render& render) : render_(&render) {}
        ~RenderDressing() override;
        RenderDressing(const RenderDressing&) = delete;
        RenderDressing& operator=(const RenderDressing&) = delete;

        // Hears the owner's equipment records from now on (nothing for null).
        void ListenTo(Inventories* inventories);

        void OnInventoryAdded(const Items::EquippedItemAppearance& record) override { OnEquipped(record); }
        void OnInventoryRemoved(const Items::EquippedItemAppearance& record) override { OnUnequipped(record); }

        // Throw std::runtime_error "Unable to find segment to hide in body model" for a hidden
        // segment the body lacks, having changed nothing.
        void OnEquipped(const Items::EquippedItemAppearance& record);
        void OnUnequipped(const Items::EquippedItemAppearance& record);

        // Attached at the skeleton's bone of that name (at the object itself when the skeleton has
        // none); not kept in a slot. Nothing without a skeleton or attachments.
        void AttachObjectAtBone(const std::wstring& path, const std::string& bone);
        // Hides every segment of that name in the first skin that has one; false when none has.
        bool HideSegment(const std::wstring& name);
        // Adds or removes the skin, then counts the listed segments (',' separated) of the body
        // mesh hidden once more or once less; a segment shows while nobody hides it.
        void ApplySkin(const std::wstring& path, std::wstring_view hiddenSegments, bool add);

        // Picks one segment of each group and the extra meshes, from the one generator.
        void ApplyVariants(const RenderVariants& variants);
        // One counter per segment of the body mesh, all 0.
        void SizeHideCounters();
        // Every equipped slot again, e.g. on a new animated object; and off again.
        void ApplyAllEquipment();
        void RemoveAllEquipment();
        // Forgets the attached visuals without detaching them (they leave with their object).
        void ClearSlots();

        const std::vector<std::int32_t>& HideCounters() const { return hideCounters_; }
        // The Render's weapon hit effects, which this sets.
        const Animation::ParticleEffectHandle& MainHandHitEffect() const;
        const Animation::ParticleEffectHandle& OffHandHitEffect() const;

    private:
        void AttachItemVisual(std::size_t slot, std::wstring_view path, std::wstring_view effectPack);
        void RemoveSlot(std::size_t slot);
        void ApplySkins(const Items::EquippedItemAppearance& record, bool add);
        Animation::Components::SkinMesh* Skins() const;

        // Slot 2 x type of the Render's attachment slots holds the first visual of equipment slot
        // type, 2 x type + 1 the second.
        std::vector<std::shared_ptr<Animation::AnimatedObject>>& Slots() const;

        Render* render_;
        Inventories* inventories_ = nullptr;
        std::vector<std::int32_t> hideCounters_;
    };
}
