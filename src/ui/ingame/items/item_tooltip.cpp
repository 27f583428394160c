/*
 * Turns an item into a rarity-styled tooltip and arranges tooltips and notes side by side in a
 * pop-up group. A request captures the item, attributes and level, and works out the description
 * on first use. Build runs a request at once or parks it in pending_ until the tooltip is shown,
 * and BuildNow replaces the tooltip's children from it. With kPlayerEvaluated the tooltip listens
 * for level, attribute and gem changes and makes a new request for each refresh; otherwise it
 * reuses one stored request. The group triggers waiting builds when it is shown and positions its
 * visible members.
 */
#include "ui/ingame/items/item_tooltip.h"

#include <algorithm>
#include <exception>

#include "client_world/client_world.h"
#include "game/components/stats.h"
#include "game/game_object.h"
#include "items/item.h"
#include "items/item_markup.h"
#include "items/skill_gem.h"
#include "session/instance_session.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/picture.h"
#include "ui/image_library.h"
#include "ui/ingame/items/item_tooltip_rows.h"
#include "utility/log.h"

namespace UI::Controls::ItemControls
{
    namespace
    {
        constexpr int kStrength = 584, kIntelligence = 587, kDexterity = 590;
        constexpr float kBodyPadding = 10.0f;
        constexpr float kMinimumBodyWidth = 432.0f;
        constexpr float kModLineWidth = 900.0f;
        constexpr float kHelpTextWidth = 600.0f;
        constexpr std::int32_t kTextTopCentre = 1, kTextMiddleCentre = 4;
        const std::wstring kItemArt = L"Art/2DArt/UIImages/Items/";

        struct TooltipFonts
        {
            FontDescriptor title, body, flavour, help, gem;
        };

        FontDescriptor TooltipFont(const wchar_t* sizeVariable, bool italic)
        {
            // Clamping comes before the cast because converting a float outside the 16-bit range
            // is undefined. The floor of 11 is applied afterwards, so a style of 8 gives 11 and
            // one of 14.9 gives 14.
            const float size = std::clamp(InGame::StyleNumber(sizeVariable), 0.0f, 65535.0f);
            FontDescriptor font(InGame::StyleString(L"$fontNameSmallcaps"), false, italic, 1.0f, false,
                                std::max<std::uint16_t>(11, static_cast<std::uint16_t>(size)));
            font.Load();
            return font;
        }

        TooltipFonts MakeFonts()
        {
            return {TooltipFont(L"$globalFontSizeMediumLarge", false), TooltipFont(L"$globalFontSizeNormal", false),
                    TooltipFont(L"$globalFontSizeNormal", true), TooltipFont(L"$globalFontSizeNormal", true),
                    TooltipFont(L"$globalFontSizeNormal", false)};
        }

        // The widths of the end pieces travel with the frame because BuildNow adds them to the
        // title's width when it sets the body's minimum width.
        struct Header
        {
            Standard::Frame* frame;
            float leftWidth;
            float rightWidth;
        };

        // The middle piece is tiled over the full width, and the end pictures are anchored at its
        // left and right. The height comes from the middle texture, while the width is spanned and
        // so is only final after BuildNow applies the span.
        Header BuildTooltipHeader(std::uint32_t rarity, bool singleLine)
        {
            const std::wstring stem = kItemArt + L"ItemHeader" + Items::GetRarityName(rarity) + (singleLine ? L"SingleLine" : L"");
            ImageLibrary& images = ImageLibrary::Get();
            const auto left = images.Find(stem + L"Left"), middle = images.Find(stem + L"Middle"), right = images.Find(stem + L"Right");
            auto* header = new Standard::Frame();
            header->SetPropagateProperties(false);
            header->SetAutoSpan(true, false);
            header->SetHeight(GetTextureSize(middle).height);
            auto* band = new Standard::Frame();
            header->children.Append(band);
            band->SetBackground(middle);
            band->SetBackgroundDisplayType(kBackgroundTile);
            band->SetHeight(GetTextureSize(middle).height);
            band->SetAutoSpan(true, false);
            auto* leftPicture = new Standard::Picture();
            header->children.Append(leftPicture);
            leftPicture->SetImage(left, true);
            leftPicture->SetHorizontalAnchor(kAnchorInsideLeft, 0.0f);
            auto* rightPicture = new Standard::Picture();
            header->children.Append(rightPicture);
            rightPicture->SetImage(right, true);
            rightPicture->SetHorizontalAnchor(kAnchorInsideRight, 0.0f);
            return {header, leftPicture->GetWidth(), rightPicture->GetWidth()};
        }

        Standard::Frame* CreateTooltipSeparator(std::uint32_t rarity)
        {
            const auto image = ImageLibrary::Get().Find(kItemArt + L"Separator" + Items::GetRarityName(rarity));
            auto* separator = new Standard::Frame();
            // BuildNow recognises a trailing separator by this name, so the two strings must stay
            // the same.
            separator->SetName(L"separator");
            separator->SetHorizontalAnchor(kAnchorCentre, 0.0f);
            separator->SetBackground(image);
            separator->SetBackgroundDisplayType(kBackgroundCentre);
            const FloatSize size = GetTextureSize(image);
            separator->SetSizeXY(size.width, size.height);
            return separator;
        }

        // Breaks go only between lines: three lines get two breaks, and an empty list gives an
        // empty string.
        std::wstring Join(const std::vector<std::wstring>& lines)
        {
            std::wstring out;
            for (std::size_t i = 0; i < lines.size(); ++i)
            {
                if (i != 0)
                    out += L"\n";
                out += lines[i];
            }
            return out;
        }
    }

    // ---- request

    ItemDescriptionRequest::ItemDescriptionRequest(const Items::Item& item, const std::array<std::uint32_t, 3>& attributes, std::uint32_t level,
                                                   bool showCost, const Items::Item* hostItem)
        : item_(&item), attributes_(attributes), level_(level), showCost_(showCost), hostItem_(hostItem)
    {
    }

    // The description is made on the first call and kept, so rebuilding from a stored request
    // shows the same values again. If making it throws, description_ stays null and the next call
    // tries again. The request holds only the addresses of the item and host item, so both must
    // still exist when that happens.
    const Items::ItemDescription& ItemDescriptionRequest::Get()
    {
        if (description_ == nullptr)
            description_ = std::make_shared<Items::ItemDescription>(attributes_, *item_, false, level_, showCost_, hostItem_);
        return *description_;
    }

    // ---- tooltip

    ItemTooltip::ItemTooltip(Sessions::InstanceSession* session, const Items::Item& item, const Items::Item* hostItem, std::int32_t flags)
        : session_(session), item_(&item), hostItem_(hostItem), flags_(flags)
    {
        SetAutoSize(true, true);
        SetPropagateProperties(false);
        SetBackgroundColour(InGame::StyleColour(L"$globalBackgroundColour", 0));
        // Subscribed in both modes, since a tooltip that does not follow the player still caches
        // component pointers that must be dropped when the player goes.
        player_.lost.Subscribe(this, &ItemTooltip::StopListening);
        // Without a session or a local player both component pointers stay null, and the item is
        // evaluated at level 0 with attributes 0.
        if (session_ != nullptr)
            if (Game::GameObject* player = session_->GetWorld().GetLocalPlayer())
            {
                player_.Watch(player);
                playerComponent_ = player->GetComponent<Game::Components::Player>("Player");
                stats_ = player->GetComponent<Game::Components::Stats>("Stats");
            }
        if ((flags_ & kPlayerEvaluated) != 0)
        {
            Build(MakeRequest());
            if (playerComponent_ != nullptr)
                playerComponent_->AddListener(this);
            if (stats_ != nullptr)
                stats_->AddStatListener(*this);
            if (session_ != nullptr)
                session_->GemExperienceChanged.Subscribe(this, &ItemTooltip::OnSessionItemEvent);
            // Set even if some of the sources were null, because StopListening repeats the same
            // null checks before it removes anything.
            listening_ = true;
            return;
        }
        // A tooltip that does not follow the player fixes its numbers here. Resolving the
        // description now, even if the build has to wait, makes it show the state at creation and
        // not at first display. A failure is logged once here, and warned_ keeps BuildNow from
        // logging it again.
        stored_ = MakeRequest();
        try
        {
            stored_->Get();
        }
        catch (const std::exception& error)
        {
            LOG_WARN(L"An item's description could not be made: " << error.what());
            warned_ = true;
        }
        Build(stored_);
    }

    // The listeners hold this tooltip's address, so they have to go before it does. The
    // subscription to lost is removed separately, because StopListening leaves it in place.
    ItemTooltip::~ItemTooltip()
    {
        StopListening();
        player_.lost.Unsubscribe(this, &ItemTooltip::StopListening);
    }

    // Runs both when the player is lost and on destruction; listening_ makes the second run skip
    // the removals. Removal uses the cached pointers, so they are cleared only afterwards.
    void ItemTooltip::StopListening()
    {
        if (listening_)
        {
            if (playerComponent_ != nullptr)
                playerComponent_->RemoveListener(this);
            if (stats_ != nullptr)
                stats_->RemoveStatListener(*this);
            if (session_ != nullptr)
                session_->GemExperienceChanged.Unsubscribe(this, &ItemTooltip::OnSessionItemEvent);
            listening_ = false;
        }
        // The player object is going (or gone): later requests evaluate at level 0, attributes 0.
        playerComponent_ = nullptr;
        stats_ = nullptr;
        player_.Watch(nullptr);
    }

    // Takes a snapshot of the player's numbers: a request never follows later changes, so each
    // refresh that should show them needs a new one.
    std::shared_ptr<ItemDescriptionRequest> ItemTooltip::MakeRequest() const
    {
        std::array<std::uint32_t, 3> attributes{0, 0, 0};
        std::uint32_t level = 0;
        if (playerComponent_ != nullptr)
            level = playerComponent_->GetLevel();
        if (stats_ != nullptr)
        {
            // The request takes strength, dexterity, intelligence, which is not the numeric order
            // of the ids: 584, 590, 587.
            const int order[3] = {kStrength, kDexterity, kIntelligence};
            for (int i = 0; i < 3; ++i)
                attributes[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(stats_->GetLookup().GetStatValue(order[i]));
        }
        return std::make_shared<ItemDescriptionRequest>(*item_, attributes, level, (flags_ & kShowCost) != 0, hostItem_);
    }

    // With gemOnly set, items without a SkillGem component are left alone. A fixed tooltip
    // rebuilds from its stored request, so its numbers stay the same and only fonts, art and
    // layout are made anew. Before stored_ exists, Build ignores the null request.
    void ItemTooltip::Refresh(bool gemOnly)
    {
        if (gemOnly && item_->GetComponent<Items::SkillGem>() == nullptr)
            return;
        Build((flags_ & kPlayerEvaluated) != 0 ? MakeRequest() : stored_);
    }

    // The session raises this for its items in general, so the address picks out the one shown; an
    // equal item held elsewhere does not count.
    void ItemTooltip::OnSessionItemEvent(const Items::Item& item, std::uint32_t, std::uint32_t)
    {
        if (&item == item_)
            Refresh(true);
    }

    void ItemTooltip::OnLevelChanged(std::uint32_t) { Refresh(false); }

    // Requests read only these three stats, so a change to another one would rebuild the same
    // content.
    void ItemTooltip::OnStatChanged(const ::Stats::StatLookup&, int stat)
    {
        if (stat == kStrength || stat == kIntelligence || stat == kDexterity)
            Refresh(false);
    }

    // Asks a request directly and not the built rows, so the text is available while a build still
    // waits. A failure yields an empty string instead of an exception.
    std::wstring ItemTooltip::GetText()
    {
        try
        {
            return (flags_ & kPlayerEvaluated) != 0 ? MakeRequest()->GetText() : stored_->GetText();
        }
        catch (const std::exception& error)
        {
            LOG_WARN(L"An item's description could not be made: " << error.what());
            return {};
        }
    }

    // While hidden, a newer request replaces the parked one, so ten changes cost a single build
    // once the tooltip is shown. When shown, a parked request is dropped first, or it would later
    // overwrite the newer content.
    void ItemTooltip::Build(const std::shared_ptr<ItemDescriptionRequest>& request)
    {
        if (request == nullptr)
            return;
        if (!IsShown())
        {
            pending_ = request;
            return;
        }
        pending_.reset();
        BuildNow(*request);
    }

    void ItemTooltip::BuildPending()
    {
        if (pending_ == nullptr)
            return;
        // Moved out before building, so a nested call during the build finds nothing waiting. The
        // local copy also keeps the request alive until BuildNow returns.
        const auto request = std::move(pending_);
        pending_.reset();
        BuildNow(*request);
    }

    // Catches a tooltip that came into view without OnAttachedShown or its owner starting the
    // build: the next update does it.
    void ItemTooltip::Update(float totalTime, float elapsed)
    {
        Frame::Update(totalTime, elapsed);
        if (pending_ != nullptr && IsShown())
            BuildPending();
    }

    // Builds as soon as the tooltip comes into view, without waiting for the next Update.
    // Whichever path comes first empties pending_, so the content is built once.
    void ItemTooltip::OnAttachedShown(bool shown)
    {
        Frame::OnAttachedShown(shown);
        if (shown && pending_ != nullptr && IsShown())
            BuildPending();
    }

    // Fonts and style sizes are read during a build, so a resize runs a full refresh and not just
    // a new layout.
    void ItemTooltip::OnScreenResized(FloatSize size)
    {
        Frame::OnScreenResized(size);
        Refresh(false);
    }

    // Rebuilds everything from scratch. Sections are appended from top to bottom, each ending in a
    // separator, and the last separator is taken off at the end. If the description cannot be
    // made, a default one is used, so the previous content does not stay on screen.
    void ItemTooltip::BuildNow(ItemDescriptionRequest& request)
    {
        const Items::ItemDescription* described = nullptr;
        try
        {
            described = &request.Get();
        }
        catch (const std::exception& error)
        {
            // Refreshes can come with each level or attribute change, so the flag keeps a failing
            // item from filling the log.
            if (!warned_)
                LOG_WARN(L"An item's description could not be made: " << error.what());
            warned_ = true;
        }
        const TooltipFonts fonts = MakeFonts();
        // Both point at children, so they are reset before Clear; otherwise they would refer to
        // frames that are no longer in the tooltip.
        header_ = nullptr;
        body_ = nullptr;
        children.Clear();
        ++builds_;
        static const Items::ItemDescription kEmpty;
        const Items::ItemDescription& d = described != nullptr ? *described : kEmpty;
        const auto rarity = static_cast<std::uint32_t>(d.frameKind);

        // Only rare and unique frames have separate single-line art, used when the name is empty.
        // Other kinds keep the plain header even with one line of title.
        const bool singleLine = (d.frameKind == Items::ItemDescription::Rare || d.frameKind == Items::ItemDescription::Unique) && d.name.empty();
        const Header header = BuildTooltipHeader(rarity, singleLine);
        header_ = header.frame;
        children.Append(header_);

        auto* body = new Layout::LayoutFrame();
        body_ = body;
        body->SetPropagateProperties(true);
        // Layout is held until all sections are in, so the body is arranged once and not after
        // each row.
        body->SuspendLayout();
        children.Append(body);
        body->SetFont(fonts.body);
        body->SetY(header_->GetPosition().y + header_->GetHeight());
        body->SetAutoSize(true, true);
        body->SetPadding({kBodyPadding, kBodyPadding, kBodyPadding, kBodyPadding});

        std::wstring title;
        // A line break is added only when both parts exist, so a lone name or type line gets no
        // blank line beside it.
        if (!d.name.empty() && !d.typeLine.empty())
            title = d.name + L"\n" + d.typeLine;
        else
            title = d.name.empty() ? d.typeLine : d.name;
        auto* titleLabel = new Standard::AdvancedLabel();
        header_->children.Append(titleLabel);
        titleLabel->SetAutoSize(true, false);
        // The label takes the header's full height so that the middle alignment centres one or two
        // lines in it.
        titleLabel->SetHeight(header_->GetHeight());
        titleLabel->SetTextAlign(kTextMiddleCentre);
        titleLabel->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        titleLabel->SetFont(fonts.title);
        titleLabel->SetText(Items::WrapRarity(rarity, title));
        // Read only after the font and text are set, since the label sizes itself to them. Title
        // and end pieces must fit: with ends of 44 each, a title of 400 needs 488, while one of
        // 300 needs 388 and gets the floor of 432.
        body->SetMinWidth(std::max(kMinimumBodyWidth, titleLabel->GetWidth() + header.leftWidth + header.rightWidth));

        const auto separate = [&] { body->children.Append(CreateTooltipSeparator(rarity)); };
        const auto label = [&](const std::wstring& text) -> Standard::AdvancedLabel& {
            auto* l = new Standard::AdvancedLabel();
            body->children.Append(l);
            l->SetHorizontalAnchor(kAnchorCentre, 0.0f);
            l->SetText(text);
            return *l;
        };
        // The limit is set before the caller reads GetWidth, so the width collected in widest is
        // that of the wrapped text.
        const auto wrapped = [&](const std::wstring& text, float maxWidth) -> Standard::AdvancedLabel& {
            Standard::AdvancedLabel& l = label(text);
            l.SetMaxWidth(maxWidth);
            l.SetTextAlign(kTextTopCentre);
            return l;
        };

        // The notice appears only above properties or requirements; an item with neither gets none
        // even when its stats are ignored.
        if ((flags_ & kHideCannotUse) == 0 && d.statsIgnored && (!d.properties.empty() || !d.requirements.empty()))
        {
            label(L"<unmet>{You cannot use this item, its stats will be ignored}");
            separate();
        }
        if (!d.properties.empty())
        {
            AddPropertyRows(*body, d.properties);
            separate();
        }
        if (!d.requirements.empty())
        {
            AddRequirementRow(*body, d.requirements);
            separate();
        }
        // Kept for later: the gem text stands above the modifier lines, but its wrapping width
        // depends on theirs.
        Standard::AdvancedLabel* gemLabel = nullptr;
        if (!d.skillDescription.empty())
        {
            gemLabel = &label(Items::WrapRarity(rarity, d.skillDescription));
            gemLabel->SetFont(fonts.gem);
            gemLabel->SetTextAlign(kTextTopCentre);
            separate();
        }
        float widest = 0.0f;
        if (!d.implicitTexts.empty())
        {
            widest = std::max(widest, wrapped(L"<augmented>{" + Join(d.implicitTexts) + L"}", kModLineWidth).GetWidth());
            separate();
        }
        // Being mirrored or unidentified opens this section even without explicit lines. The
        // unidentified notice takes the place of those lines, while the mirrored one is added in
        // either case.
        if (!d.explicitTexts.empty() || d.mirrored || d.unidentified)
        {
            if (d.unidentified)
                label(L"<unmet>{Unidentified}");
            else
                widest = std::max(widest, wrapped(L"<augmented>{" + Join(d.explicitTexts) + L"}", kModLineWidth).GetWidth());
            if (d.mirrored)
                label(L"<augmented>{Mirrored}");
            separate();
        }
        if (!d.effectLines.empty())
        {
            widest = std::max(widest, wrapped(L"<currencyitem>{" + Join(d.effectLines) + L"}", kModLineWidth).GetWidth());
            separate();
        }
        if (!d.progress.empty())
        {
            AddPropertyRows(*body, d.progress);
            // Progress and the next level's requirements form one section, so the separator waits
            // until after the requirements when there are some.
            if (d.nextLevelRequirements.empty())
                separate();
        }
        if (!d.nextLevelRequirements.empty())
        {
            label(L"<default>{Next Level:}");
            AddRequirementRow(*body, d.nextLevelRequirements);
            separate();
        }
        if (!d.flavourText.empty())
        {
            Standard::AdvancedLabel& flavour = label(L"<uniqueitem>{" + d.flavourText + L"}");
            flavour.SetFont(fonts.flavour);
            flavour.SetTextAlign(kTextMiddleCentre);
            separate();
        }
        Standard::AdvancedLabel* helpLabel = nullptr;
        if (!d.descriptionText.empty())
        {
            helpLabel = &label(L"<default>{" + d.descriptionText + L"}");
            helpLabel->SetFont(fonts.help);
            helpLabel->SetTextAlign(kTextTopCentre);
            separate();
        }
        // Gem and help texts wrap at 600, or at the widest modifier or effect block if that is
        // wider: a block of 750 lets them run to 750, one of 400 leaves them at 600.
        const float textWidth = widest > kHelpTextWidth ? widest : kHelpTextWidth;
        for (Standard::AdvancedLabel* l : {helpLabel, gemLabel})
            if (l != nullptr)
                l->SetMaxWidth(textWidth);

        if (!d.saleCosts.empty())
        {
            auto* costs = new Layout::LayoutFrame();
            body->children.Append(costs);
            costs->SuspendLayout();
            AddCostList(*costs, d.saleCosts, session_, fonts.body);
            // The cost list is arranged and sized here, before the body resumes its own layout and
            // measures it as a child.
            costs->ResumeLayout();
            costs->RequestLayout();
            costs->ApplyAutoSize(true, true);
            separate();
        }
        if (!body->children.Empty())
        {
            // Each section adds a separator after itself, so the final one would divide nothing.
            // The name test keeps a real row from being removed.
            Element* last = body->children.Items().back();
            if (last->GetName() == L"separator")
                body->children.Remove(last);
        }
        // With no rows left, the padding alone would still add 20 below the header.
        if (body->children.Empty())
            body->SetPadding({});
        // Sizes settle from the inside out: the body first, then the tooltip around it, then the
        // header stretched to the tooltip's final width. Spanning the header earlier would use a
        // stale width.
        body->ResumeLayout();
        body->RequestLayout();
        body->ApplyAutoSize(true, true);
        ApplyAutoSize(true, true);
        header_->ApplyAutoSpan({true, false});
        // The tiled band takes its width from the header that was just stretched, so it follows in
        // a second step. Children not set to span keep their size.
        for (Element* child : header_->children.Items())
            if (auto* frame = dynamic_cast<Standard::Frame*>(child); frame != nullptr && frame->GetAutoSpan().first)
                frame->ApplyAutoSpan({true, false});
        UpdatePendingLayout();
    }

    // ---- pop-up group

    ItemPopupGroup::ItemPopupGroup() { SetPropagateProperties(false); }

    ItemPopupGroup::~ItemPopupGroup() = default;

    // An index below Size() means the control is still a child. Null or a control already removed
    // is passed over, so callers need not check.
    void ItemPopupGroup::Drop(Element* control)
    {
        if (control != nullptr && children.IndexOf(control) < children.Size())
            children.Remove(control);
    }

    // Waiting tooltips are built first so that the layout pass places them by their finished
    // sizes.
    void ItemPopupGroup::OnAttachedShown(bool shown)
    {
        LayoutFrame::OnAttachedShown(shown);
        if (!shown)
            return;
        for (Element* child : children.Items())
            if (auto* tooltip = dynamic_cast<ItemTooltip*>(child); tooltip != nullptr && tooltip->IsShown())
                tooltip->BuildPending();
        UpdatePendingLayout();
    }

    void ItemPopupGroup::SetMainTooltip(Element* control)
    {
        SuspendLayout();
        // The exchange stores the new control before the old one is dropped, so main_ does not
        // point at a removed child. Null just empties the slot.
        Drop(std::exchange(main_, control));
        if (control != nullptr)
            children.Append(control);
        ResumeLayout();
    }

    // The order of the calls is the order of the column from top to bottom.
    void ItemPopupGroup::AddComparison(Element* control)
    {
        SuspendLayout();
        comparisons_.push_back(control);
        children.Append(control);
        ResumeLayout();
    }

    void ItemPopupGroup::ClearComparisons()
    {
        SuspendLayout();
        // The list is emptied before the controls are dropped, so comparisons_ holds no removed
        // child while the loop runs.
        for (Element* control : std::exchange(comparisons_, {}))
            Drop(control);
        ResumeLayout();
    }

    void ItemPopupGroup::AddNote(Element* control)
    {
        SuspendLayout();
        notes_.push_back(control);
        children.Append(control);
        ResumeLayout();
    }

    // Only controls added as notes are accepted; a tooltip from another slot, or a note removed
    // earlier, leaves the group unchanged.
    void ItemPopupGroup::RemoveNote(Element* control)
    {
        const auto found = std::find(notes_.begin(), notes_.end(), control);
        if (found == notes_.end())
            return;
        SuspendLayout();
        notes_.erase(found);
        Drop(control);
        ResumeLayout();
    }

    void ItemPopupGroup::SetCornerNote(Element* control)
    {
        SuspendLayout();
        Drop(std::exchange(cornerNote_, control));
        if (control != nullptr)
            children.Append(control);
        ResumeLayout();
    }

    void ItemPopupGroup::SetComparisonsRight(bool right)
    {
        comparisonsRight_ = right;
        RequestLayout();
    }

    // Places the visible members from left to right: the comparison column and the main tooltip in
    // either order, then the notes. The bounds grow with each placement, and hidden members take
    // no space. With a comparison 300 wide on the left and a main tooltip 400 wide, the main one
    // starts at 300 + kSpacing and the bounds end at 700 + kSpacing.
    bool ItemPopupGroup::ArrangeChildren()
    {
        float boundsW = 0.0f, boundsH = 0.0f;
        const auto grow = [&](const Element& e) {
            boundsW = std::max(boundsW, e.GetPosition().x + e.GetWidth());
            boundsH = std::max(boundsH, e.GetPosition().y + e.GetHeight());
        };
        const auto visible = [](const Element* e) { return e != nullptr && e->IsVisible(); };
        if (!comparisonsRight_)
        {
            float y = 0.0f;
            bool first = true;
            for (Element* c : comparisons_)
            {
                if (!visible(c))
                    continue;
                // The gap goes only between entries: heights of 100 and 80 give y 0 and y 100 +
                // kSpacing.
                c->SetPosition(0.0f, first ? 0.0f : y + kSpacing);
                first = false;
                y = c->GetPosition().y + c->GetHeight();
                grow(*c);
            }
            // Needs a second pass because the widest entry is known only now. It lines up the
            // right edges next to the main tooltip: with widths of 300 and 250, the narrower one
            // moves to x 50.
            for (Element* c : comparisons_)
                if (visible(c))
                    c->SetX(boundsW - c->GetWidth());
        }
        // Stays 0 when the column goes to the right or shows nothing, which puts the main tooltip
        // at the left edge without a gap.
        const float columnWidth = boundsW;
        const bool mainShown = visible(main_);
        if (mainShown)
        {
            main_->SetPosition(columnWidth > 0.0f ? columnWidth + kSpacing : 0.0f, 0.0f);
            grow(*main_);
        }
        if (comparisonsRight_)
        {
            // Owners set a main tooltip before comparisons; without one the column starts at 0.
            const float x = mainShown ? main_->GetPosition().x + main_->GetWidth() + (boundsW > 0.0f ? kSpacing : 0.0f) : 0.0f;
            float y = 0.0f;
            bool first = true;
            for (Element* c : comparisons_)
            {
                if (!visible(c))
                    continue;
                c->SetPosition(x, first ? 0.0f : y + kSpacing);
                first = false;
                y = c->GetPosition().y + c->GetHeight();
                grow(*c);
            }
        }
        // Notes form a row to the right of everything placed so far, so this has to follow both
        // comparison cases.
        float noteX = boundsW > 0.0f ? boundsW + kSpacing : 0.0f;
        for (Element* n : notes_)
        {
            if (!visible(n))
                continue;
            n->SetPosition(noteX, 0.0f);
            noteX = n->GetPosition().x + n->GetWidth() + kSpacing;
            grow(*n);
        }
        // Centring waits until the full height is known: a main tooltip 200 high in bounds of 300
        // moves to y 50. It stays within the bounds, so they need no update. Comparisons keep
        // their place from the top.
        if (mainShown && main_->GetHeight() < boundsH)
            main_->SetY(boundsH / 2.0f - main_->GetHeight() / 2.0f);
        for (Element* n : notes_)
            if (visible(n) && n->GetHeight() < boundsH)
                n->SetY(boundsH / 2.0f - n->GetHeight() / 2.0f);
        // Comes after the centring because it hangs on the main tooltip's top right corner, whose
        // y may just have changed. It can still widen the bounds, so the group's size is set after
        // it.
        if (visible(cornerNote_) && mainShown)
        {
            cornerNote_->SetPosition(main_->GetPosition().x + main_->GetWidth(), main_->GetPosition().y);
            grow(*cornerNote_);
        }
        SetSizeXY(boundsW, boundsH);
        return false;
    }
}
