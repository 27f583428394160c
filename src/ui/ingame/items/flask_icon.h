#pragma once
// The flask icon: an item icon whose art holds the flask's front, back and content side by side;
// it draws the back, the part of the content the charges fill, then the front. A flask with fewer
// charges than one use costs shows no content.

#include <cstdint>

#include "ui/ingame/items/item_icon.h"

namespace UI::Controls::ItemControls
{
    class FlaskIcon : public ItemIcon
    {
    public:
        static constexpr int kChargesUsedStat = 756;

        FlaskIcon(Sessions::InstanceSession* session, std::uint32_t itemId, bool hasPopup, bool tooltipVariant, bool showsItemLevel,
                  bool withSocketsFrame, Items::Inventory& inventory);

        void Update(float totalTime, float elapsed) override;
        void DrawItemArt(const DrawContext& context, const std::shared_ptr<Image>& art, FloatPoint position, FloatSize size, bool mirrored) override;

        // Charges one use costs with the stat's percentage added; never below 0.
        static std::int64_t UseCost(std::int64_t chargesUsedStat, std::int64_t chargesPerUse);
        // 0 when a use costs more than the flask holds, else current over maximum, within 0..1.
        static float Fill(std::int64_t current, std::int64_t maximum, std::int64_t cost);

        float GetFill() const { return fill_; }
        bool HasFrames() const { return hasFrames_; }
        const FloatRect& GetFront() const { return front_; }
        const FloatRect& GetBack() const { return back_; }
        const FloatRect& GetContent() const { return content_; }

    private:
        float fill_ = 0.0f;
        float contentBottomBuffer_ = 0.0f;
        FloatRect front_, back_, content_;
        bool hasFrames_ = false;
        bool warned_ = false;
    };
}
