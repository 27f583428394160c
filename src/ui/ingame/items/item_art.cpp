/*
 * Resolves an item or a bare item type to image details, and those to a UI image looked up by the
 * texture's resource name; a gap along the way gives an empty pointer.
 */
#include "ui/ingame/items/item_art.h"

#include <string>

#include "data/base_item_types.h"
#include "data/monster_type_tables.h"
#include "game/client/render_item.h"
#include "items/base.h"
#include "items/item.h"
#include "resource/exception.h"
#include "ui/image_details.h"

namespace UI::Controls::ItemControls
{
    namespace
    {
        std::shared_ptr<Image> ArtOf(const Resource::Handle<ImageDetails>& details)
        {
            // Covers both an empty handle and details that have no texture.
            if (!details || !details->Texture())
                return {};
            return ImageLibrary::Get().FindByResourceName(details->Texture()->Path());
        }
    }

    std::shared_ptr<Image> FindItemArt(const Items::Item& item)
    {
        const auto* render = item.GetComponent<Items::RenderItem>();
        return render != nullptr ? ArtOf(render->GetIcon()) : nullptr;
    }

    std::shared_ptr<Image> FindItemTypeArt(const Items::ItemType& type, bool* missing)
    {
        // Follows type, base item row and visual identity row, with each step guarded against
        // null.
        const auto* base = type.FindComponentType<Items::BaseType>();
        const auto* row = base != nullptr ? base->baseItemType.Get<Data::BaseItemTypes_Row>() : nullptr;
        const auto* identity = row != nullptr ? row->VisualIdentity().Get<Data::ItemVisualIdentity_Row>() : nullptr;
        if (identity == nullptr)
            return {};
        try
        {
            return ArtOf(ImageDetails::Load(std::wstring(identity->ImageDetails())));
        }
        catch (const Resource::Exception&)
        {
            // The flag is set here and never cleared, so the caller must start it at false. The
            // other empty results leave it untouched.
            if (missing != nullptr)
                *missing = true;
            return {};
        }
    }
}
