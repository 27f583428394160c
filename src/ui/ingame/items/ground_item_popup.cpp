/*
 * Names an item lying on the ground in a box and shows for how long it stays reserved. The
 * constructor describes the item once, and Rebuild turns that description into child controls, at
 * construction and again after each screen resize, so pointers to children do not outlast a
 * resize. SetAllocation starts or ends a countdown, Update polls the world item each frame while
 * one runs, and EndAllocation restores the plain look. Sizes are applied from the inside out,
 * because each frame measures the controls within it. SocketDiagram computes its layout in whole
 * pixels and converts to control units only for its size.
 */
#include "ui/ingame/items/ground_item_popup.h"

#include <algorithm>
#include <cmath>

#include "client_world/client_world.h"
#include "game/components/player.h"
#include "game/components/stats.h"
#include "game/game_object.h"
#include "items/base.h"
#include "items/item.h"
#include "items/item_markup.h"
#include "items/world_item.h"
#include "session/instance_session.h"
#include "ui/colour.h"
#include "ui/controls/layout/layout_frame.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/progress_bar.h"
#include "ui/drawing.h"
#include "ui/ingame/common/hud_support.h"

namespace UI::Controls::ItemControls
{
    namespace
    {
        // The ids are not in the order of use: DescribeName reads strength, dexterity,
        // intelligence, which is 584, 590, 587.
        constexpr int kPopupStrength = 584, kPopupIntelligence = 587, kPopupDexterity = 590;
        constexpr std::int32_t kPopupTextTopCentre = 1;
        constexpr float kOuterPadding = 4.0f;
        constexpr float kDiagramMargin = 6.0f;
        constexpr float kBarMargin = 4.0f;
        // The bar is this much narrower than the wider of the name row and the allocation frame.
        constexpr float kBarInset = 12.0f;
        constexpr float kBarHeight = 8.0f;
        constexpr std::uint32_t kBarBackground = 0xFF646464u;
        constexpr std::uint32_t kBarColour = 0xFFFFFFFFu;

        // A null item gives an empty description. Without a session, a local player or the
        // component asked for, the level and attributes stay 0 and the description is built with
        // those.
        Items::ItemDescription DescribeName(Sessions::InstanceSession* session, const Items::Item* item)
        {
            Items::ItemDescription description;
            if (item == nullptr)
                return description;
            std::array<std::uint32_t, 3> attributes{0, 0, 0};
            std::uint32_t level = 0;
            const Game::GameObject* player = session != nullptr ? session->GetWorld().GetLocalPlayer() : nullptr;
            if (player != nullptr)
            {
                if (const auto* component = player->GetComponent<Game::Components::Player>("Player"))
                    level = component->GetLevel();
                if (const auto* stats = player->GetComponent<Game::Components::Stats>("Stats"))
                {
                    const int order[3] = {kPopupStrength, kPopupDexterity, kPopupIntelligence};
                    // A negative stat is raised to 0 before the cast, since -5 would turn into
                    // 4294967291 as an unsigned value and meet any requirement.
                    for (std::size_t i = 0; i < 3; ++i)
                        attributes[i] = static_cast<std::uint32_t>(std::max(0, stats->GetLookup().GetStatValue(order[i])));
                }
            }
            Items::BuildItemDescription(*item, description, true, attributes, level, false, nullptr);
            return description;
        }

        // The line break goes in only when both parts exist, so an item with one of them gets a
        // label of one line without an empty row.
        std::wstring NameText(const Items::ItemDescription& description)
        {
            if (description.name.empty())
                return description.typeLine;
            return description.typeLine.empty() ? description.name : description.name + L"\n" + description.typeLine;
        }

        // No item or no Base counts as one cell wide, which selects the single column of sockets.
        std::int32_t WidthInCells(const Items::Item* item)
        {
            const auto* base = item != nullptr ? item->GetComponent<Items::Base>() : nullptr;
            return base != nullptr ? base->GetType().width : 1;
        }

        std::uint32_t AtLeast(std::uint32_t value, std::uint32_t floor) { return value > floor ? value : floor; }
    }

    // ---- the socket diagram

    SocketDiagram::SocketDiagram(const Items::ItemDescription& description, std::int32_t widthInCells)
        : description_(description), singleColumn_(widthInCells == 1)
    {
        // The metrics must exist before the size is derived from them. They are whole pixels, and
        // dividing by the vertical scale turns them into control units, so the control covers
        // exactly the pixels Draw fills.
        UpdateMetrics();
        const float s = GetScale().y;
        const float size = static_cast<float>(metrics_.socketSize) / s, gap = static_cast<float>(metrics_.gap) / s;
        const std::uint32_t count = std::min<std::uint32_t>(description.socketCount, 6);
        const auto n = static_cast<float>(count);
        if (count == 0)
            SetSizeXY(0.0f, 0.0f);
        else if (singleColumn_)
            SetSizeXY(size, n * size + (n - 1.0f) * gap);
        else
        {
            // This is the index of the last row, not the number of rows: five sockets give (5 - 1)
            // / 2 = 2, hence three rows with two gaps between them. A single socket gives 0 and
            // also takes only one column of width.
            const auto rows = static_cast<float>((count - 1) / 2);
            SetSizeXY(n > 1.0f ? size + size + gap : size, (rows + 1.0f) * size + rows * gap);
        }
    }

    // At scale 1 this gives sockets of 6 pixels, links of 4, gaps of 5, a link offset of 1 and a
    // gem inset of 1. At scale 0.5 the floors take over: 3 becomes 4, the link stays at 2 and the
    // gap of 2 becomes 3.
    SocketDiagram::Metrics SocketDiagram::ComputeMetrics(float verticalScale)
    {
        Metrics m;
        // The value is held at 0 or above before the cast, because converting a negative float to
        // an unsigned integer is undefined.
        m.socketSize = AtLeast(static_cast<std::uint32_t>(std::max(0.0f, std::trunc(6.0f * verticalScale))), 4);
        m.linkThickness = AtLeast(static_cast<std::uint32_t>(std::max(0.0f, std::trunc(4.0f * verticalScale))), 2);
        m.gap = AtLeast(static_cast<std::uint32_t>(std::max(0.0f, std::trunc(5.0f * verticalScale))), 3);
        // Even sizes centre a link on its socket to the pixel.
        if (m.socketSize % 2 != 0)
            ++m.socketSize;
        // An odd thickness is rounded up unless the link would then be as wide as its socket. At
        // scale 0.75 the socket is 4 and the link 3, so the link drops to 2 instead of growing to
        // 4.
        if (m.linkThickness % 2 != 0)
        {
            if (m.linkThickness + 1 == m.socketSize)
                --m.linkThickness;
            else
                ++m.linkThickness;
        }
        // Both sizes are even by now, so the halves are exact and the link has the same room on
        // either side: 6 / 2 - 4 / 2 = 1.
        m.linkOffset = m.socketSize / 2 - m.linkThickness / 2;
        m.gemInset = m.socketSize / 4;
        return m;
    }

    std::pair<std::uint32_t, std::uint32_t> SocketDiagram::SocketCell(std::uint32_t j, bool singleColumn)
    {
        if (singleColumn)
            return {0, j};
        // The column flips on odd rows, which makes the snake: sockets 0 to 5 fall in columns 0,
        // 1, 1, 0, 0, 1 and rows 0, 0, 1, 1, 2, 2. Consecutive sockets are thus neighbours, and a
        // link needs just one straight bar.
        return {((j / 2) ^ j) & 1u, j / 2};
    }

    void SocketDiagram::UpdateMetrics() { metrics_ = ComputeMetrics(GetScale().y); }

    // Refreshes the pixel metrics for the new scale. The control's size was fixed in the
    // constructor; the popup makes a new diagram in its own resize handler.
    void SocketDiagram::OnScreenResized(FloatSize size)
    {
        Frame::OnScreenResized(size);
        UpdateMetrics();
    }

    void SocketDiagram::Draw(const DrawContext& context)
    {
        Frame::Draw(context);
        // In whole pixels from the control's screen position.
        const DrawContext pixels{{context.origin.x * context.scale.x, context.origin.y * context.scale.y}, {1.0f, 1.0f}, context.batch};
        const auto f = [](std::uint32_t v) { return static_cast<float>(v); };
        const Metrics& m = metrics_;
        const float size = f(m.socketSize), gap = f(m.gap), thick = f(m.linkThickness), offset = f(m.linkOffset), step = size + gap;
        const std::uint32_t count = std::min<std::uint32_t>(description_.socketCount, 6);
        for (std::uint32_t i = 0; i < count; ++i)
        {
            if (!description_.sockets[i].linkedToNext)
                continue;
            const auto [column, row] = SocketCell(i, singleColumn_);
            // In two columns an odd socket ends its row, so its link runs down within its column:
            // socket 1 at column 1, row 0 joins socket 2 at column 1, row 1.
            if (singleColumn_ || i % 2 != 0)
            {
                // Down to the next row (or the next socket of a single column).
                const float x = f(column) * step + offset, y = f(row) * step + size;
                DrawFilledRectangle(kLinkColour, {x, y, x + thick, y + gap}, pixels);
            }
            else
            {
                // Across the gap between the two columns.
                const float y = f(row) * step + offset;
                // The gap between the columns is the same whichever way the row is walked, so x
                // needs no column: the link from socket 2 to 3 runs right to left over the same
                // strip as the one from 0 to 1.
                DrawFilledRectangle(kLinkColour, {size, y, size + gap, y + thick}, pixels);
            }
        }
        for (std::uint32_t j = 0; j < count; ++j)
        {
            const Items::DescribedSocket& socket = description_.sockets[j];
            // Colours count from 1. A value outside 1 to 4 draws no square, but the socket keeps
            // its cell, so the others do not move up.
            if (socket.colour < 1 || socket.colour > kSocketColours.size())
                continue;
            const auto [column, row] = SocketCell(j, singleColumn_);
            const float x = f(column) * step, y = f(row) * step;
            DrawFilledRectangle(kSocketColours[socket.colour - 1], {x, y, x + size, y + size}, pixels);
            if (socket.holdsGem)
            {
                const float inset = f(m.gemInset);
                DrawFilledRectangle(kGemColour, {x + inset, y + inset, x + size - inset, y + size - inset}, pixels);
            }
        }
    }

    // ---- the popup

    std::uint32_t GroundItemPopup::RarityColour(std::int32_t rarity)
    {
        // The table covers 0 to 6; a negative or larger rarity takes the first colour.
        return rarity >= 0 && static_cast<std::size_t>(rarity) < kRarityColours.size() ? kRarityColours[static_cast<std::size_t>(rarity)] : kRarityColours[0];
    }

    // Keeps the plain item pointer besides the description, because Rebuild reads the item's width
    // again whenever it has sockets. The item must therefore outlive the popup's last rebuild.
    GroundItemPopup::GroundItemPopup(Sessions::InstanceSession* session, const Items::Item* item)
        : item_(item), description_(DescribeName(session, item))
    {
        SetAutoSize(true, true);
        SetPropagateProperties(false);
        SetBackgroundColour(InGame::StyleColour(L"$globalBackgroundColour"));
        Rebuild();
    }

    GroundItemPopup::~GroundItemPopup() = default;

    void GroundItemPopup::Rebuild()
    {
        const std::wstring nameText = NameText(description_);
        const FontDescriptor nameFont = InGame::StyleFont(L"$fontNameSmallcaps", L"$globalFontSizeNormal", 11);
        // The member pointers still name the old controls after this. Most are assigned again on
        // each pass, but the diagram is made only for an item with sockets, so it has to be reset
        // here.
        children.Clear();
        name_ = nullptr;
        diagram_ = nullptr;
        const std::uint32_t colour = RarityColour(description_.frameKind);
        SetPixelBorderColour(description_.isMap ? colour : 0u);

        outer_ = new Layout::LayoutFrame();
        children.Append(outer_);
        outer_->SetPropagateProperties(false);
        // During a countdown the frame does not follow its content's width, the same rule
        // ShowOwner applies. The explicit ApplyAutoSize at the end still gives the new frame its
        // first width.
        outer_->SetAutoSize(allocation_ == nullptr, true);
        outer_->SetPadding({kOuterPadding, kOuterPadding, kOuterPadding, kOuterPadding});
        outer_->SuspendLayout();

        nameRow_ = new Layout::FlowFrame();
        outer_->children.Append(nameRow_);
        nameRow_->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        nameRow_->SetAutoSize(true, true);
        nameRow_->SuspendLayout();
        name_ = new Standard::AdvancedLabel();
        nameRow_->children.Append(name_);
        name_->SetFont(nameFont);
        name_->SetForegroundColour(colour);
        name_->SetTextAlign(kPopupTextTopCentre);
        name_->SetAutoSize(true, true);
        // An unknown rarity has no markup tag: the name still shows, plainly.
        const std::wstring wrapped = Items::WrapRarity(static_cast<std::uint32_t>(description_.frameKind), nameText);
        name_->SetText(wrapped.empty() ? nameText : wrapped);
        // Sized now, because the vertical centring below reads the label's height.
        name_->ApplyAutoSize(true, true);

        if (description_.socketCount > 0)
        {
            diagram_ = new SocketDiagram(description_, WidthInCells(item_));
            nameRow_->children.Append(diagram_);
            diagram_->SetMargin({kDiagramMargin, 0.0f, 0.0f, 0.0f});
            // As much room on the left as the diagram takes on the right keeps the name centred.
            nameRow_->SetPadding({diagram_->GetWidth() + kDiagramMargin, 0.0f, 0.0f, 0.0f});
            // The shorter of the two gets half the difference as top margin. A diagram 28 high
            // beside a label 20 high pushes the label down by 14 - 10 = 4; equal heights need no
            // margin.
            const float diagramHeight = diagram_->GetHeight(), labelHeight = name_->GetHeight();
            if (diagramHeight > labelHeight)
            {
                FloatRect margin = name_->GetMargin();
                margin.top = diagramHeight / 2.0f - labelHeight / 2.0f;
                name_->SetMargin(margin);
            }
            else if (labelHeight > diagramHeight)
            {
                FloatRect margin = diagram_->GetMargin();
                margin.top = labelHeight / 2.0f - diagramHeight / 2.0f;
                diagram_->SetMargin(margin);
            }
        }
        nameRow_->ResumeLayout();
        nameRow_->ApplyAutoSize(true, true);

        allocationFrame_ = new Layout::LayoutFrame();
        outer_->children.Append(allocationFrame_);
        allocationFrame_->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        allocationFrame_->SetAutoSize(true, true);
        // Starts hidden even when a countdown is running: the next Update reaches
        // UpdateAllocation, which shows it and sizes the box again.
        allocationFrame_->SetVisible(false);
        allocationFrame_->SuspendLayout();
        bar_ = new Standard::ProgressBar();
        allocationFrame_->children.Append(bar_);
        bar_->SetMargin({0.0f, kBarMargin, 0.0f, kBarMargin});
        bar_->SetBackgroundColour(kBarBackground);
        bar_->SetBarColour(kBarColour);
        bar_->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        ownerLabel_ = new Standard::AdvancedLabel();
        allocationFrame_->children.Append(ownerLabel_);
        ownerLabel_->SetFont(nameFont);
        // The range check keeps the cast to 16 bits defined. A style value outside it leaves the
        // label at the name font's size.
        if (const float small = InGame::StyleNumber(L"$globalFontSizeSmall"); small >= 1.0f && small < 65536.0f)
            ownerLabel_->SetFontSize(static_cast<std::uint16_t>(small));
        ownerLabel_->SetForegroundColour(colour);
        ownerLabel_->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        ownerLabel_->SetAutoSize(true, true);
        // A rebuild during a countdown keeps the owner's name under the bar.
        ownerLabel_->SetText(owner_);
        ownerLabel_->ApplyAutoSize(true, true);
        allocationFrame_->ApplyAutoSize(true, true);
        // Needs the sizes just applied to both frames. With a name row 150 wide and an allocation
        // frame 90 wide the bar becomes 150 - 12 = 138; the outer max stops a very narrow box from
        // giving a negative width.
        bar_->SetSizeXY(std::max(0.0f, std::max(allocationFrame_->GetWidth(), nameRow_->GetWidth()) - kBarInset), kBarHeight);

        allocationFrame_->ResumeLayout();
        outer_->ResumeLayout();
        // The bar has changed the frame's content since it was last measured, so it is sized
        // again, then the frame around it, then the popup.
        allocationFrame_->ApplyAutoSize(true, true);
        outer_->ApplyAutoSize(true, true);
        ApplyAutoSize(true, true);
    }

    // Starts from the style's background each time, so repeated calls do not add up. The
    // highlight's top byte is 0, which leaves the background's alpha as it was.
    void GroundItemPopup::SetHighlighted(bool on)
    {
        highlighted_ = on;
        const std::uint32_t background = InGame::StyleColour(L"$globalBackgroundColour");
        SetBackgroundColour(on ? AddColoursSaturated(background, kHighlight) : background);
    }

    // The popup keeps the world item's pointer and reads it every frame until the reservation runs
    // out or another call replaces it, so the caller must end the countdown before the world item
    // goes away.
    void GroundItemPopup::SetAllocation(const std::wstring& owner, const Game::Components::WorldItem* worldItem, bool mine)
    {
        if (worldItem == allocation_ && owner == owner_ && mine == mine_)
            return;
        // A null world item or a reservation already over starts nothing, and the stored owner and
        // mine flag stay as they were.
        if (worldItem != nullptr && worldItem->GetReservationFraction() > 0.0f)
        {
            allocation_ = worldItem;
            owner_ = owner;
            mine_ = mine;
            UpdateAllocation();
        }
        else if (allocation_ != nullptr)
            // A countdown running until now ends here, not at a later frame that would no longer look.
            EndAllocation();
        ShowOwner();
    }

    void GroundItemPopup::ShowOwner()
    {
        ownerLabel_->SetText(owner_);
        ownerLabel_->ApplyAutoSize(true, true);
        allocationFrame_->ApplyAutoSize(true, true);
        // While the bar counts, the box keeps its width as the owner's name changes; its height follows.
        outer_->SetAutoSize(allocation_ == nullptr, true);
        outer_->ApplyAutoSize(allocation_ == nullptr, true);
        ApplyAutoSize(true, true);
    }

    // Needs a running allocation, since the pointer is read unchecked. Both callers see to that.
    void GroundItemPopup::UpdateAllocation()
    {
        const float left = allocation_->GetReservationFraction();
        // Written as a negation so that a fraction that is not a number ends the countdown too.
        if (!(left > 0.0f))
        {
            EndAllocation();
            return;
        }
        SetBrightness(mine_ ? 1.0f : kOtherBrightness);
        SetSaturation(mine_ ? 1.0f : kOtherSaturation);
        if (!allocationFrame_->IsVisible())
        {
            allocationFrame_->SetVisible(true);
            // When SetAllocation starts a countdown the width still follows the content here, as
            // ShowOwner fixes it only afterwards, so the box can widen once for the bar. After a
            // rebuild the width is already fixed and only the height grows.
            outer_->ApplyAutoSize(outer_->GetAutoSize().first, true);
            ApplyAutoSize(true, true);
        }
        bar_->SetPercentage(left);
    }

    // Dropping the pointer first is what stops Update from polling. The width follows the content
    // again, so the box shrinks back to its name; the owner text is kept.
    void GroundItemPopup::EndAllocation()
    {
        allocation_ = nullptr;
        SetBrightness(1.0f);
        SetSaturation(1.0f);
        allocationFrame_->SetVisible(false);
        outer_->SetAutoSize(true, true);
        outer_->ApplyAutoSize(true, true);
        ApplyAutoSize(true, true);
    }

    // Adds the offsets of the nested frames. With the outer frame at 0, 0 and a row 100 by 20 at
    // 4, 4 the centre is 54, 14.
    FloatPoint GroundItemPopup::GetNameCentre() const
    {
        const FloatPoint row = nameRow_->GetPosition(), outer = outer_->GetPosition();
        return {outer.x + row.x + nameRow_->GetWidth() / 2.0f, outer.y + row.y + nameRow_->GetHeight() / 2.0f};
    }

    void GroundItemPopup::Update(float totalTime, float elapsed)
    {
        Frame::Update(totalTime, elapsed);
        if (allocation_ != nullptr)
            UpdateAllocation();
    }

    // Fonts and diagram pixels depend on the screen size, so the children are made anew. The
    // highlight, brightness and saturation belong to the popup itself and survive.
    void GroundItemPopup::OnScreenResized(FloatSize size)
    {
        Frame::OnScreenResized(size);
        Rebuild();
    }
}
