/*
 * Draws a flask from three frames lying side by side in one image: the back, the contents cut to
 * the charge level, and the front over both. The constructor works out the frame rectangles once
 * from four style numbers. Update turns the charges and the player's stat into a fill fraction,
 * which DrawItemArt uses. Without usable styles the base class draws the art instead.
 */
#include "ui/ingame/items/flask_icon.h"

#include <algorithm>
#include <cmath>

#include "client_world/client_world.h"
#include "game/components/stats.h"
#include "game/game_object.h"
#include "items/item.h"
#include "items/item_components.h"
#include "session/instance_session.h"
#include "ui/controls/style_variables.h"
#include "utility/log.h"

namespace UI::Controls::ItemControls
{
    namespace
    {
        // Art rows and columns fit a 16-bit source rectangle three frames wide.
        constexpr float kLargestArtPixels = 65535.0f / 3.0f;

        // Succeeds only for a number from 0 to the limit, and the negated test also refuses NaN.
        // Fractions are cut, so 78.9 gives 78; on failure out is left untouched.
        bool FlaskArtPixels(const wchar_t* name, float& out)
        {
            float value = 0.0f;
            if (!TryGetStyleNumber(name, value) || !(value >= 0.0f) || value > kLargestArtPixels)
                return false;
            out = std::trunc(value);
            return true;
        }
    }

    FlaskIcon::FlaskIcon(Sessions::InstanceSession* session, std::uint32_t itemId, bool hasPopup, bool tooltipVariant, bool showsItemLevel,
                         bool withSocketsFrame, Items::Inventory& inventory)
        : ItemIcon(session, itemId, hasPopup, tooltipVariant, showsItemLevel, withSocketsFrame, inventory)
    {
        float w = 0.0f, b = 0.0f, d = 0.0f, h = 0.0f;
        // Width and height must be at least 1, as the height is later a divisor. The content and
        // the gap below it must fit in the frame height, or the content's top would be negative.
        hasFrames_ = FlaskArtPixels(L"$flask_width", w) && FlaskArtPixels(L"$flask_bottom", b) && FlaskArtPixels(L"$flask_content_bottom_buffer", d) &&
                     FlaskArtPixels(L"$flask_content_height", h) && w >= 1.0f && b >= 1.0f && d + h <= b;
        if (!hasFrames_)
        {
            LOG_WARN(L"The flask styles ($flask_width, $flask_bottom, $flask_content_bottom_buffer, $flask_content_height) are missing or "
                     L"do not fit; flasks are drawn as their whole art");
            return;
        }
        contentBottomBuffer_ = d;
        front_ = {0.0f, 0.0f, w, b};
        back_ = {w, 0.0f, 2.0f * w, b};
        // With width 80, bottom 160, buffer 10 and content height 100, the content spans x 160 to
        // 240 and y 50 to 150.
        content_ = {2.0f * w, b - d - h, 3.0f * w, b - d};
    }

    // The stat is a percentage added to 100, and the division comes last and cuts the fraction: a
    // stat of -25 with 21 charges per use gives 75 * 21 / 100 = 15.
    std::int64_t FlaskIcon::UseCost(std::int64_t chargesUsedStat, std::int64_t chargesPerUse)
    {
        // Both come from 32-bit values, so the product fits; a stat below -100 costs nothing.
        return std::max<std::int64_t>(0, (chargesUsedStat + 100) * chargesPerUse / 100);
    }

    float FlaskIcon::Fill(std::int64_t current, std::int64_t maximum, std::int64_t cost)
    {
        // A flask that cannot pay for one use shows as empty: at cost 21, 20 of 60 charges give 0
        // and 30 of 60 give 0.5. The maximum test also prevents a division by zero.
        if (current < cost || maximum <= 0)
            return 0.0f;
        return std::clamp(static_cast<float>(current) / static_cast<float>(maximum), 0.0f, 1.0f);
    }

    void FlaskIcon::Update(float totalTime, float elapsed)
    {
        ItemIcon::Update(totalTime, elapsed);
        const auto* charges = GetItem() != nullptr ? GetItem()->GetComponent<Items::Charges>() : nullptr;
        if (charges == nullptr)
        {
            fill_ = 0.0f;
            return;
        }
        // Stays 0 when there is no session, local player or stats component, which leaves the cost
        // at the plain charges per use.
        std::int64_t stat = 0;
        if (Sessions::InstanceSession* session = GetSession())
            if (Game::GameObject* player = session->GetWorld().GetLocalPlayer())
                if (const auto* stats = player->GetComponent<Game::Components::Stats>("Stats"))
                    stat = stats->GetLookup().GetStatValue(kChargesUsedStat);
        const std::int64_t cost = UseCost(stat, charges->GetType().chargesPerUse);
        const std::int64_t current = charges->currentCharges, maximum = charges->GetMaximumCharges();
        if (current > maximum && !warned_)
        {
            LOG_WARN(L"A flask holds " << current << L" charges of " << maximum << L"; it is drawn full");
            warned_ = true;
        }
        fill_ = Fill(current, maximum, cost);
    }

    void FlaskIcon::DrawItemArt(const DrawContext& context, const std::shared_ptr<Image>& art, FloatPoint position, FloatSize size, bool mirrored)
    {
        if (!hasFrames_)
        {
            ItemIcon::DrawItemArt(context, art, position, size, mirrored);
            return;
        }
        // The casts fit because each style number is at most 21845, so three widths reach 65535 at
        // most. They also cut the fraction of the content's moving top edge.
        const auto source = [](float left, float top, float right, float bottom) {
            return SourceRect{static_cast<std::uint16_t>(left), static_cast<std::uint16_t>(top), static_cast<std::uint16_t>(right),
                              static_cast<std::uint16_t>(bottom)};
        };
        DrawImageRegion(source(back_.left, back_.top, back_.right, back_.bottom), art, {}, context, position, size, 0.0f, mirrored, false);
        if (fill_ > 0.0001f)
        {
            // Converts art rows to screen units. An icon 80 high with a 160-row frame gives 0.5,
            // so 100 content rows take 50.
            const float s = size.height / front_.Height();
            const float scaled = content_.Height() * s;
            // The source is in art pixels: the filled part is the content's lower fill x H rows.
            const float top = content_.bottom - fill_ * content_.Height();
            // The contents grow upwards from a fixed bottom. With those numbers, a buffer of 10
            // and half fill, art rows 100 to 150 are drawn 25 high from y + 50, ending 5 above the
            // icon's bottom edge.
            DrawImageRegion(source(content_.left, top, content_.right, content_.bottom), art, {}, context,
                            {position.x, position.y + size.height - fill_ * scaled - contentBottomBuffer_ * s}, {size.width, fill_ * scaled}, 0.0f,
                            mirrored, false);
        }
        // Drawn last so that the front lies over the contents.
        DrawImageRegion(source(front_.left, front_.top, front_.right, front_.bottom), art, {}, context, position, size, 0.0f, mirrored, false);
    }
}
