#include "ui/ingame/item_controls.h"

#include <utility>

#include "items/base.h"
#include "session/instance_session.h"
#include "ui/image_library.h"

namespace Items
{
    namespace
    {
        std::function<RenderItemLook(const Item&)>& LookSource()
        {
            static std::function<RenderItemLook(const Item&)> source;
            return source;
        }
    }

    RenderItemLook GetRenderItemLook(const Item& item) { return LookSource() ? LookSource()(item) : RenderItemLook{}; }

    std::function<RenderItemLook(const Item&)> SetRenderItemLookSource(std::function<RenderItemLook(const Item&)> source)
    {
        return std::exchange(LookSource(), std::move(source));
    }
}

namespace UI::Controls::ItemControls
{
    ItemIcon::ItemIcon(const Items::Item* item) : item_(item)
    {
        if (item != nullptr)
        {
            const std::wstring icon = Items::GetRenderItemLook(*item).icon;
            if (!icon.empty())
                SetImage(ImageLibrary::Get().Find(icon), true);
        }
    }

    InventoryGrid::InventoryGrid(std::uint32_t inventoryId, Sessions::InstanceSession& session, bool playerSet)
        : inventoryId_(inventoryId), session_(&session), playerSet_(playerSet)
    {
        Resize();
    }

    void InventoryGrid::SetBorderImages(const std::wstring& prefix)
    {
        const std::wstring stem = L"Art/2DArt/UIImages/Borders/" + prefix + L"_InventoryBorder";
        ImageLibrary& images = ImageLibrary::Get();
        borders_ = {images.Find(stem + L"Left"), images.Find(stem + L"Right"), images.Find(stem + L"Top"), images.Find(stem + L"Bottom")};
    }

    void InventoryGrid::SetSquareSize(float size)
    {
        squareSize_ = size;
        Resize();
    }

    void InventoryGrid::Resize()
    {
        const auto inventory = (playerSet_ ? session_->GetOwnInventories() : session_->GetOtherInventories()).GetInventory(inventoryId_);
        const float columns = inventory ? static_cast<float>(inventory->GetWidth()) : 5.0f;
        const float rows = inventory ? static_cast<float>(inventory->GetHeight()) : 1.0f;
        SetSizeXY(columns * squareSize_, rows * squareSize_);
    }
}
