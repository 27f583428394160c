/*
 * Shows the passive skill tree full screen, with the points left, a refund button and a red list
 * of the attributes the player's equipment still lacks. SetSession binds the screen to a session:
 * it listens to the session's allocation and to the local player's components, then fills the
 * labels once. OnStatChanged keeps the attribute texts current after that. The refund mode lives
 * in the graph view, and the button's caption follows it. Unbind drops every listener before
 * another session is taken or the screen is destroyed, while LeavePlayer drops only those on the
 * player.
 */
#include "ui/ingame/passive_skill_screen.h"

#include <algorithm>
#include <sstream>
#include <tuple>

#include "client_world/client_world.h"
#include "game/components/stats.h"
#include "items/inventory.h"
#include "items/inventory_set.h"
#include "items/item.h"
#include "items/item_components.h"
#include "items/skill_gem.h"
#include "items/sockets.h"
#include "ui/controls/border_definition.h"
#include "ui/drawing.h"
#include "game/game_object.h"
#include "session/instance_session.h"
#include "ui/controls/style_variables.h"
#include "ui/image_library.h"
#include "utility/log.h"
#include "utility/string_conversion.h"

namespace UI::Controls::InGame
{
    namespace
    {
        // The stats behind the three attributes. Strength, dexterity and intelligence keep the
        // indices 0, 1 and 2 throughout: in the view's attribute texts, the item requirements and
        // the names of the missing attributes.
        constexpr int kStrength = 584, kDexterity = 590, kIntelligence = 587;
        constexpr float kPointsGap = 15.0f;

        // The number as the general floating format writes it.
        std::wstring General(std::int32_t value)
        {
            // A default stream keeps six significant digits and writes no trailing zeros, so 12
            // reads "12" but 1234567 would read "1.23457e+06".
            std::wostringstream out;
            out << static_cast<double>(value);
            return out.str();
        }
    }

    FadeFrame::FadeFrame()
    {
        ImageLibrary& library = ImageLibrary::Get();
        corner_ = library.Find(L"Art/2DArt/UIImages/FadeCorner");
        side_ = library.Find(L"Art/2DArt/UIImages/FadeSide");
    }

    // Frames the element with two textures. The corner image is stored for the top left and
    // mirrored for the other three corners, and the side image fills the gaps between them.
    void FadeFrame::Draw(const DrawContext& context)
    {
        const float w = GetWidth(), h = GetHeight();
        const FloatSize corner = GetTextureSize(corner_);
        const float cw = corner.width, ch = corner.height, sh = GetTextureSize(side_).height;
        for (auto [x, y, mirrorX, mirrorY] : {std::tuple{0.0f, 0.0f, false, false}, std::tuple{w - cw, 0.0f, true, false},
                                              std::tuple{0.0f, h - ch, false, true}, std::tuple{w - cw, h - ch, true, true}})
            DrawImage({}, {}, context, corner_, {x, y}, {1.0f, 1.0f}, 0.0f, mirrorX, mirrorY);
        // The horizontal edges start after the left corner and stop before the right one: at a
        // width of 1000 with corners 100 wide, the strip starts at 100 and is 800 wide.
        DrawImageRegion({}, side_, {}, context, {cw, 0.0f}, {w - 2.0f * cw, sh}, 0.0f, false, false);
        DrawImageRegion({}, side_, {}, context, {cw, h - sh}, {w - 2.0f * cw, sh}, 0.0f, false, true);
        // The vertical edges use the same strip, so their thickness is its height, sh, and the
        // right edge starts at w - sh.
        DrawImageTiled(side_, context, {0.0f, ch}, {sh, h - 2.0f * ch}, false, false, true);
        DrawImageTiled(side_, context, {w - sh, ch}, {sh, h - 2.0f * ch}, true, false, true);
    }

    PassiveSkillScreen::PassiveSkillScreen() : InGamePanel(kFullScreen, L"Skills", L"", true, true, L"", L"")
    {
        // Content without a graph still gets its screen, empty, rather than no in-game UI at all.
        try
        {
            // If this throws, graph_ stays empty: the view is built on a null graph,
            // FindAllocation returns null and RefreshPoints does nothing.
            graph_ = Skills::GetPassiveSkillGraph();
        }
        catch (const std::exception& error)
        {
            LOG_WARN(L"The passive skill screen has no tree: " << Utility::ToWideStringReplacingInvalid(error.what()));
        }
        mouseEnabled = true;
        clip = true;
        SetPropagateProperties(false);
        SetBackgroundColour(0xff000000u);

        view_ = new PassiveSkillGraphView(graph_.Get());
        // Index 0 puts the tree before the children the base panel already has. The fade and the
        // title bar are appended after those children, which is why the title and the close button
        // are brought to the front below.
        children.Insert(0, view_);
        // One fade over the whole tree (its origin is the view's middle), one over the screen.
        viewFade_ = new FadeFrame();
        view_->children.Append(viewFade_);
        viewFade_->SetScaleMode(view_->scaleMode);
        // The event reports only later changes, so the first size is applied by hand. viewFade_
        // must exist by now, because the handler resizes it.
        OnViewSizeChanged(view_);
        view_->SizeChanged.Subscribe(this, &PassiveSkillScreen::OnViewSizeChanged);
        screenFade_ = new FadeFrame();
        children.Append(screenFade_);
        screenFade_->SetScaleMode(kScaleBoth);
        screenFade_->SetAutoSpan(true, true);

        ImageLibrary& library = ImageLibrary::Get();
        auto* titleBar = new Standard::Picture();
        children.Append(titleBar);
        titleBar->SetImage(library.Find(L"Art/2DArt/UIImages/PassiveSkillScreen/TitleBar"), true);
        titleBar->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        titleBar->SetY(0.0f);
        titleIcon_ = new Standard::Picture();
        titleBar->children.Append(titleIcon_);
        titleIcon_->SetImage(library.Find(L"Art/2DArt/UIImages/IconPassivesScreen"), true);
        titleIcon_->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        titleIcon_->SetY(17.0f);

        Standard::AdvancedLabel* title = GetTitleLabel();
        title->SetVisible(true);
        title->SetSizeXY(244.0f, 42.0f);
        title->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        title->SetY(80.0f);
        children.BringToFront(title);

        pointsFrame_ = new Standard::Frame();
        children.Append(pointsFrame_);
        pointsFrame_->SetPropagateProperties(false);
        pointsFrame_->SetAutoSize(true, true);
        pointsFrame_->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        pointsFrame_->SetY(150.0f);
        pointsBox_ = new Standard::Picture();
        pointsFrame_->children.Append(pointsBox_);
        pointsBox_->SetImage(library.Find(L"Art/2DArt/UIImages/PassiveSkillScreen/PointsBackground"), true);
        pointsBox_->mouseEnabled = true;
        pointsLabel_ = new Standard::Label();
        pointsBox_->children.Append(pointsLabel_);
        pointsLabel_->SetFont(StyleFont(L"$fontName", L"$globalFontSizeNormal"));
        pointsLabel_->SetForegroundColour(0xffffffffu);
        pointsLabel_->SetAutoSize(true, true);
        pointsLabel_->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        // Cloned only once the box and its label are fully styled, so the respec box needs no
        // setup of its own. The label is the box's only appended child, so the copy's label is
        // found at index 0; another child put before it would break the cast below.
        respecBox_ = static_cast<Standard::Picture*>(pointsBox_->Clone());
        pointsFrame_->children.Append(respecBox_);
        respecLabel_ = static_cast<Standard::Label*>(respecBox_->children[0]);

        refundButton_ = new Standard::Button();
        pointsFrame_->children.Append(refundButton_);
        refundButton_->SetSizeXY(270.0f, StyleNumber(L"$buttonHeight"));
        refundButton_->SetText(L"Refund A Skill");
        refundButton_->Click.Subscribe(this, &PassiveSkillScreen::OnRefundClicked);
        // Puts the view's mode and the button's caption in step from the start.
        SetRefundMode(PassiveSkillGraphView::kAllocate);

        // The base panel may have no close button, in which case there is nothing to place.
        if (Standard::ImageButton* close = GetCloseButton())
        {
            close->SetY(77.0f);
            close->SetHorizontalAnchor(kAnchorCentre, 440.0f);
            close->SetVisible(true);
            children.BringToFront(close);
        }
        requirementsBox_ = new Standard::Frame();
        children.Append(requirementsBox_);
        requirementsBox_->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        requirementsBox_->SetPropagateProperties(false);
        requirementsBox_->SetBackgroundColour(0xdc000000u);
        requirementsBox_->SetBorderImages(BorderDefinition(L"Art/2DArt/UIImages/Borders/OrnateTopLeft", L"Art/2DArt/UIImages/Borders/OrnateTop",
                                                           L"Art/2DArt/UIImages/Borders/OrnateTopRight", L"Art/2DArt/UIImages/Borders/OrnateLeft",
                                                           L"Art/2DArt/UIImages/Borders/OrnateRight", L"Art/2DArt/UIImages/Borders/OrnateBottomLeft",
                                                           L"Art/2DArt/UIImages/Borders/OrnateBottom", L"Art/2DArt/UIImages/Borders/OrnateBottomRight"));
        requirementsLabel_ = new Standard::Label();
        requirementsBox_->children.Append(requirementsLabel_);
        requirementsLabel_->SetFont(StyleFont(L"$fontName", L"$globalFontSizeNormal"));
        requirementsLabel_->SetForegroundColour(0xffff0000u);
        requirementsLabel_->SetPosition(10.0f, 10.0f);
        requirementsLabel_->SetAutoSize(false, true);
        requirementsLabel_->SetWidth(492.0f);
        requirementsLabel_->SetTextAlign(1);
        requirementsBox_->SetVisible(false);

        // Subscribed once for the life of the screen. SetSession and LeavePlayer only change which
        // player is watched.
        player_.lost.Subscribe(this, &PassiveSkillScreen::OnPlayerLost);
    }

    // Keeps the fade exactly over the view. Positions count from the view's middle, so a view of
    // 2000 by 1000 puts the fade's top left corner at (-1000, -500).
    void PassiveSkillScreen::OnViewSizeChanged(Element*)
    {
        const FloatSize size = view_->GetSize();
        viewFade_->SetSize(size);
        viewFade_->SetPosition(-size.width / 2.0f, -size.height / 2.0f);
    }

    PassiveSkillScreen::~PassiveSkillScreen()
    {
        // Comes first because it takes this screen off the allocation and the player's components
        // and clears the view's session. Otherwise they would keep a pointer to a destroyed
        // listener.
        SetSession(nullptr);
        player_.lost.Unsubscribe(this, &PassiveSkillScreen::OnPlayerLost);
        view_->SizeChanged.Unsubscribe(this, &PassiveSkillScreen::OnViewSizeChanged);
        refundButton_->Click.Unsubscribe(this, &PassiveSkillScreen::OnRefundClicked);
    }

    // Gives null without a session or a graph, and also when the session throws while providing
    // the allocation. Callers therefore have to treat null as a normal result.
    Skills::PassiveSkillAllocation* PassiveSkillScreen::FindAllocation() const
    {
        if (session_ == nullptr || !graph_)
            return nullptr;
        try
        {
            return &session_->GetPassiveSkillAllocation();
        }
        catch (const std::exception& error)
        {
            LOG_WARN(L"The passive skill screen has no allocation: " << Utility::ToWideStringReplacingInvalid(error.what()));
            return nullptr;
        }
    }

    // Removes the listeners from the components that AddListener and AddStatListener were called
    // on, then forgets the player. With no player listened to, the first part is skipped, so a
    // second call does no harm.
    void PassiveSkillScreen::LeavePlayer()
    {
        if (listenedPlayer_ != nullptr)
        {
            if (auto* component = listenedPlayer_->GetComponent<Game::Components::Player>("Player"))
                component->RemoveListener(this);
            if (auto* stats = listenedPlayer_->GetComponent<Game::Components::Stats>("Stats"))
                stats->RemoveStatListener(*this);
        }
        listenedPlayer_ = nullptr;
        player_.Watch(nullptr);
    }

    // Leaves session_ as it is; SetSession overwrites it straight afterwards.
    void PassiveSkillScreen::Unbind()
    {
        LeavePlayer();
        if (allocation_ != nullptr)
            allocation_->RemoveListener(*this);
        allocation_ = nullptr;
    }

    // Raised from the player's destructor while its components still exist.
    void PassiveSkillScreen::OnPlayerLost() { LeavePlayer(); }

    void PassiveSkillScreen::SetSession(Sessions::InstanceSession* session)
    {
        // Must run before session_ changes, while allocation_ and listenedPlayer_ still belong to
        // the old session.
        Unbind();
        session_ = session;
        view_->SetSession(session);
        // A null session ends here, with nothing listened to.
        if (session_ == nullptr)
            return;
        // Without an allocation the rest of the binding still goes ahead, so the attributes and
        // item requirements work on their own.
        if ((allocation_ = FindAllocation()) != nullptr)
            allocation_->AddListener(*this);
        Game::GameObject* player = session_->GetWorld().GetLocalPlayer();
        if (player != nullptr)
        {
            player_.Watch(player);
            listenedPlayer_ = player;
            if (auto* stats = player->GetComponent<Game::Components::Stats>("Stats"))
            {
                // The listener hears only of later changes, so the three current values are
                // written by hand.
                stats->AddStatListener(*this);
                const ::Stats::StatLookup& values = stats->GetLookup();
                view_->SetAttributeText(0, std::to_wstring(values.GetStatValue(kStrength)));
                view_->SetAttributeText(1, std::to_wstring(values.GetStatValue(kDexterity)));
                view_->SetAttributeText(2, std::to_wstring(values.GetStatValue(kIntelligence)));
            }
            if (auto* component = player->GetComponent<Game::Components::Player>("Player"))
                component->AddListener(this);
        }
        // Both need the fields set above: the requirements read listenedPlayer_, and the points
        // read allocation_.
        RefreshItemRequirements();
        RefreshPoints();
    }

    void PassiveSkillScreen::OnStatChanged(const ::Stats::StatLookup& changed, int stat)
    {
        // The value 3 means the stat is none of the three attributes. Such changes leave the
        // labels alone and avoid a walk through all the equipment.
        const std::size_t label = stat == kStrength ? 0 : stat == kDexterity ? 1 : stat == kIntelligence ? 2 : 3;
        if (label == 3)
            return;
        view_->SetAttributeText(label, std::to_wstring(changed.GetStatValue(stat)));
        RefreshItemRequirements();
    }

    void PassiveSkillScreen::OnVisibilityChanged()
    {
        InGamePanel::OnVisibilityChanged();
        // RefreshItemRequirements does nothing while the screen is hidden, so changes made in the
        // meantime are caught up on here.
        if (IsVisible())
            RefreshItemRequirements();
    }

    // Finds the highest requirement for each attribute over the equipped items and whatever sits
    // in their sockets, then lists what the player is short of. Requirements are not summed, since
    // one attribute value serves every item. If a helmet needs 100 Strength, a gem 120 and the
    // player has 105, the line reads "15 more Strength required".
    void PassiveSkillScreen::RefreshItemRequirements()
    {
        if (!IsVisible())
            return;
        // Hidden first, so that each return below leaves no outdated list on the screen.
        requirementsBox_->SetVisible(false);
        Game::GameObject* player = listenedPlayer_;
        if (session_ == nullptr || player == nullptr || player->FindComponent("Inventories") == nullptr)
            return;
        const auto* stats = player->GetComponent<Game::Components::Stats>("Stats");
        const int attributeStats[3] = {kStrength, kDexterity, kIntelligence};
        // Starting at 0 means an attribute that nothing asks for gives no deficit, as long as the
        // player's stat is not negative.
        std::int64_t need[3] = {};
        auto raise = [&need](int index, std::int64_t value) { need[index] = std::max(need[index], value); };
        for (const Items::InventorySetEntry& entry : session_->GetOwnInventories().GetEntries())
        {
            // Items that are merely carried do not count, only those in equipment inventories.
            if (!entry.inventory || !entry.inventory->IsEquipment())
                continue;
            for (const auto& [key, placed] : entry.inventory->GetItems())
            {
                const Items::Item* item = placed ? placed->item.get() : nullptr;
                if (item == nullptr)
                    continue;
                if (const auto* requirements = item->GetComponent<Items::AttributeRequirements>())
                    for (int i = 0; i < 3; ++i)
                        raise(i, requirements->GetRequirement(i));
                const auto* sockets = item->GetComponent<Items::Sockets>();
                if (sockets == nullptr)
                    continue;
                // At most six sockets: a count past them names no socket.
                const std::uint32_t count = std::min<std::uint32_t>(sockets->GetSocketCount(), Items::Sockets::MaxSockets);
                for (std::uint32_t s = 0; s < count; ++s)
                {
                    const Items::Item* socketed = sockets->items[s].get();
                    if (socketed == nullptr)
                        continue;
                    if (const auto* requirements = socketed->GetComponent<Items::AttributeRequirements>())
                        for (int i = 0; i < 3; ++i)
                            raise(i, requirements->GetRequirement(i));
                    // A gem's own requirement is read in addition to the general one above. Both
                    // go through raise, so the larger wins and nothing is counted twice.
                    if (const auto* gem = socketed->GetComponent<Items::SkillGem>())
                        for (int i = 0; i < 3; ++i)
                            raise(i, gem->GetAttributeRequirement(i, 0));
                }
            }
        }
        const wchar_t* names[3] = {L" more Strength required", L" more Dexterity required", L" more Intelligence required"};
        std::wstring text = L"Item Requirements:";
        bool short_ = false;
        for (int i = 0; i < 3; ++i)
        {
            // A player without a Stats component counts as having 0, so the full requirement is
            // shown as missing.
            const std::int64_t have = stats != nullptr ? stats->GetLookup().GetStatValue(attributeStats[i]) : 0;
            const std::int64_t deficit = need[i] - have;
            if (deficit <= 0)
                continue;
            short_ = true;
            text += L'\n';
            text += std::to_wstring(deficit);
            text += names[i];
        }
        if (!short_)
            return;
        // The order matters: the text decides the label's height, and the label decides the box.
        // The added 20 is the label's offset of 10 on both sides, so a label 492 wide gives a box
        // 512 wide.
        requirementsLabel_->SetText(text);
        requirementsLabel_->ApplyAutoSize(false, true);
        requirementsBox_->SetSizeXY(requirementsLabel_->GetWidth() + 20.0f, requirementsLabel_->GetHeight() + 20.0f);
        requirementsBox_->SetY(205.0f);
        requirementsBox_->SetVisible(true);
    }

    // Writes both counts, lays the boxes and the button out from left to right, then centres them
    // vertically in their frame. It also hands the allocation to the view, so the tree and the
    // counts change together.
    void PassiveSkillScreen::RefreshPoints()
    {
        if (session_ == nullptr || allocation_ == nullptr)
            return;
        const std::int32_t points = allocation_->GetPointsLeft();
        const std::uint32_t respec = allocation_->GetRespecPoints();

        // Undoes the vertical centring of the previous pass, so that old offsets do not enter into
        // the frame's new height.
        pointsFrame_->SetHeight(0.0f);
        for (Element* control : std::initializer_list<Element*>{pointsBox_, respecBox_, refundButton_})
            if (control->GetPosition().y != 0.0f)
                control->SetY(0.0f);

        // Only exactly zero hides the box. The count is signed, so a negative one would still be
        // shown.
        pointsBox_->SetVisible(points != 0);
        if (points != 0)
        {
            pointsLabel_->SetText(points == 1 ? std::wstring(L"1 Point Left") : General(points) + L" Points Left");
            pointsLabel_->ApplyAutoSize(true, true);
            pointsLabel_->CentreVertically();
        }
        // Without respec points only the button goes; the box stays and reads "0 Respec Points
        // Left".
        refundButton_->SetVisible(respec != 0);
        respecLabel_->SetText(respec == 1 ? std::wstring(L"1 Respec Point Left") : std::to_wstring(respec) + L" Respec Points Left");
        respecLabel_->ApplyAutoSize(true, true);
        respecLabel_->CentreVertically();

        // Each control starts 15 after the one before it. With a points box 200 wide at 0, the
        // respec box sits at 215, and if that is 200 wide too the button sits at 430. With the
        // points box hidden, the respec box moves to 0.
        const float respecX = pointsBox_->IsVisible() ? pointsBox_->GetPosition().x + pointsBox_->GetWidth() + kPointsGap : 0.0f;
        if (respecBox_->GetPosition().x != respecX)
            respecBox_->SetX(respecX);
        if (refundButton_->IsVisible())
        {
            const float buttonX = respecX + respecBox_->GetWidth() + kPointsGap;
            if (refundButton_->GetPosition().x != buttonX)
                refundButton_->SetX(buttonX);
        }

        view_->Refresh(*allocation_);
        // Every change of points or allocation ends refund mode.
        SetRefundMode(PassiveSkillGraphView::kAllocate);

        // If the automatic sizing has not given the frame a height by now, the tallest control
        // sets it.
        if (pointsFrame_->GetHeight() == 0.0f)
            pointsFrame_->SetHeight(std::max({respecBox_->GetHeight(), pointsBox_->GetHeight(), refundButton_->GetHeight()}));
        const float height = pointsFrame_->GetHeight();
        // In a frame 60 high, a control 40 high is placed at 10.
        for (Element* control : std::initializer_list<Element*>{pointsBox_, respecBox_, refundButton_})
            control->SetY((height - control->GetHeight()) / 2.0f);
    }

    // The view holds the mode and the button only displays it. Changing the mode through the view
    // alone would leave the caption wrong.
    void PassiveSkillScreen::SetRefundMode(int mode)
    {
        view_->SetMode(mode);
        refundButton_->SetText(mode == PassiveSkillGraphView::kRefund ? L"Cancel Refund" : L"Refund A Skill");
    }

    void PassiveSkillScreen::OnRefundClicked(Element*)
    {
        // Reads the current mode back from the view, so a reset made by RefreshPoints is taken
        // into account.
        SetRefundMode(view_->GetMode() == PassiveSkillGraphView::kRefund ? PassiveSkillGraphView::kAllocate : PassiveSkillGraphView::kRefund);
    }
}
