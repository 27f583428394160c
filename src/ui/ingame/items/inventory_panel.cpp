/*
 * Binds the player's item grids to a session and keeps the weapon swap controls in step with it.
 * The constructor makes the swap buttons and pictures, while SetSession makes the grids and click
 * areas and takes them away again when the session changes. Layout then places everything from
 * style variables and grid sizes, so it runs after each rebuild and each size change. Update
 * compares the session's slot ids with the ones the grids were made for, and on a difference calls
 * SetSession with the same session. A swap click just sends a request; the button art follows the
 * session's WeaponSetChanged event.
 */
#include "ui/ingame/items/inventory_panel.h"

#include <cmath>

#include "items/inventory_set.h"
#include "session/instance_session.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/picture.h"
#include "ui/controls/style_variables.h"
#include "ui/image_library.h"
#include "ui/ingame/common/hud_support.h"
#include "ui/ingame/items/gem_button_list.h"
#include "ui/ingame/items/item_container_grids.h"

namespace UI::Controls::InGame
{
    namespace
    {
        // Ties a grid to its place on the panel and to the inventory it shows.
        struct GridPlace
        {
            // Names a style point, except for the flasks, whose name is looked up as a plain
            // number and used as the y offset.
            const wchar_t* location;
            // The slot number given to InventorySet::GetSlotId, which is not the grid's index:
            // kHelmet is index 0 but slot 4.
            std::size_t slot;
        };
        // By GridIndex.
        constexpr GridPlace kPlaces[InventoryPanel::kGridCount] = {
            {L"$helmetLoc", 4},      {L"$amuletLoc", 5},       {L"$bodyArmorLoc", 1}, {L"$leftWeaponLoc", 2}, {L"$rightWeaponLoc", 3},
            {L"$leftWeapon2Loc", 14}, {L"$rightWeapon2Loc", 15}, {L"$leftRingLoc", 6}, {L"$rightRingLoc", 7},  {L"$glovesLoc", 8},
            {L"$beltLoc", 10},       {L"$bootsLoc", 9},        {L"$inventoryLoc", 0}, {L"$flaskLocY", 11}};
        // The order the grids become children in: later ones are drawn over earlier ones.
        constexpr InventoryPanel::GridIndex kChildOrder[InventoryPanel::kGridCount] = {
            InventoryPanel::kHelmet,   InventoryPanel::kAmulet,  InventoryPanel::kBodyArmour, InventoryPanel::kOffHand, InventoryPanel::kMainHand,
            InventoryPanel::kSecondOffHand, InventoryPanel::kSecondMainHand, InventoryPanel::kLeftRing, InventoryPanel::kRightRing,
            InventoryPanel::kGloves, InventoryPanel::kBelt, InventoryPanel::kBoots, InventoryPanel::kFlasks, InventoryPanel::kBackpack};
        // Sockets show on the highlight key and with a gem on the cursor, not for "always_highlight".
        constexpr std::int32_t kSocketMask = 14;
        // Stem of the button art; SetSwapImages adds "1" or "2".
        const std::wstring kSwapArt = L"Art/2DArt/UIImages/InventoryPanel/WeaponSwap";

        // A location not defined counts as (0, 0).
        FloatPoint Location(const wchar_t* name)
        {
            const StylePoint* point = FindStylePointNode(name);
            return point != nullptr ? FloatPoint{point->x, point->y} : FloatPoint{};
        }

        // An undefined number counts as 0, which would put the flask grid at the very top of the
        // content.
        float Number(const wchar_t* name)
        {
            const float* value = FindStyleNumber(name);
            return value != nullptr ? *value : 0.0f;
        }
    }

    // Layout does nothing while gemNotices_ is null, so the field is set first. With no session
    // yet, the Layout call at the end places just the gem list.
    InventoryPanel::InventoryPanel(GemButtonList* gemNotices)
        : InGamePanel(1, L"Inventory", L"Art/2DArt/UIImages/IconInventoryPanel", false, true, L"Art/2DArt/UIImages/InventoryPanel/UpperBackground", L"")
    {
        gemNotices_ = gemNotices;
        children.Append(gemNotices_);
        for (auto*& button : swapButtons_)
        {
            button = new Standard::ImageButton(true);
            children.Append(button);
            button->mouseEnabled = true;
            button->Click.Subscribe(this, &InventoryPanel::SwapWeapons);
        }
        swapPictures_[0] = new Standard::Picture();
        children.Append(swapPictures_[0]);
        swapPictures_[0]->SetImage(ImageLibrary::Get().Find(L"Art/2DArt/UIImages/InventoryPanel/WeaponSwapMini"), true);
        // Both pictures stay hidden until Update finds an item in the second weapon set.
        swapPictures_[0]->SetVisible(false);
        swapPictures_[0]->mouseEnabled = false;
        swapPictures_[1] = new Standard::Picture();
        children.Append(swapPictures_[1]);
        swapPictures_[1]->SetImage(swapPictures_[0]->GetImage(), true);
        swapPictures_[1]->SetVisible(false);
        swapPictures_[1]->mouseEnabled = false;
        // First-set art stands in until a session tells which set is active.
        SetSwapImages(false);
        Layout();
    }

    // Unsubscribes from the session, so a session that is still bound must outlive the panel. The
    // gem list is called on this path too and must still exist.
    InventoryPanel::~InventoryPanel() { SetSession(nullptr); }

    // A missing border counts as zero. With a left border 10 wide, a top border 8 high and a title
    // bar 50 high, the origin is (10, 58).
    FloatPoint InventoryPanel::GetOrigin() const
    {
        const auto* border = GetBorderImages();
        const float side = border != nullptr ? ImageWidth(border->left) : 0.0f;
        const float top = border != nullptr ? ImageHeight(border->top) : 0.0f;
        return {side, top + ImageHeight(ImageLibrary::Get().Find(L"Art/2DArt/UIImages/PanelTitleBar"))};
    }

    void InventoryPanel::RemoveGrids()
    {
        // Finds the grids by the tag SetSession gives them; a grid added without that tag would
        // stay behind as a child.
        children.RemoveWithTag(ItemControls::kInventoryViewTag);
        // Layout and Update test these pointers for null, so they must not keep pointing at
        // removed grids.
        grids_.fill(nullptr);
        gridIds_.fill(0);
        // The click areas carry no tag and are removed one by one.
        for (auto*& area : swapAreas_)
            if (area != nullptr)
            {
                children.Remove(area);
                area = nullptr;
            }
    }

    // Accepts null to unbind, and the session already bound to force a full rebuild, which is how
    // Update uses it.
    void InventoryPanel::SetSession(Sessions::InstanceSession* session)
    {
        if (session_ != nullptr)
        {
            // Must happen before session_ is replaced; rebinding the same session would otherwise
            // subscribe the panel twice.
            session_->WeaponSetChanged.Unsubscribe(this, &InventoryPanel::OnWeaponSetChanged);
            RemoveGrids();
        }
        session_ = session;
        if (session != nullptr)
        {
            session->WeaponSetChanged.Subscribe(this, &InventoryPanel::OnWeaponSetChanged);
            const Items::InventorySet& own = session->GetOwnInventories();
            // Off hands first: each main hand draws a two-handed weapon into its off hand as well.
            for (std::size_t i : {kOffHand, kSecondOffHand, kHelmet, kAmulet, kBodyArmour, kMainHand, kSecondMainHand, kLeftRing, kRightRing, kGloves,
                                  kBelt, kBoots, kBackpack, kFlasks})
            {
                // Remembered so that Update can tell when the slot's inventory id has changed. The
                // main hands read their off hand's pointer from grids_ just below, and it would
                // still be null if they were made first.
                gridIds_[i] = own.GetSlotId(kPlaces[i].slot);
                if (i == kFlasks)
                    grids_[i] = new ItemControls::FlaskSlotGrid(session, gridIds_[i]);
                else
                    grids_[i] = new ItemControls::PlayerInventoryGrid(session, gridIds_[i], i == kMainHand         ? grids_[kOffHand]
                                                                                            : i == kSecondMainHand ? grids_[kSecondOffHand]
                                                                                                                   : nullptr);
            }
            grids_[kBackpack]->SetBorderImages(L"12x5");
            for (GridIndex second : {kSecondMainHand, kSecondOffHand})
            {
                // The cell size is set before the click areas are made, because they copy the size
                // of these grids.
                grids_[second]->SetCellSize(kSecondSetCellSize);
                grids_[second]->SetDrawsHighlights(false);
            }
            for (std::size_t i = 0; i < kGridCount; ++i)
            {
                // The second set's grids get an empty mask, so none of the socket display
                // conditions apply to them.
                grids_[i]->SetSocketMask(i == kSecondMainHand || i == kSecondOffHand ? 0 : kSocketMask);
                grids_[i]->RefreshSocketDisplay();
            }
            // Done before the grids are appended, so the grids, and after them the click areas,
            // follow these controls in the child order.
            for (Element* front : {static_cast<Element*>(swapButtons_[0]), static_cast<Element*>(swapButtons_[1]),
                                   static_cast<Element*>(swapPictures_[0]), static_cast<Element*>(swapPictures_[1])})
                children.BringToFront(front);
            // Creation order serves the links between hands; this separate order serves drawing.
            for (GridIndex index : kChildOrder)
            {
                grids_[index]->tag = ItemControls::kInventoryViewTag;
                children.Append(grids_[index]);
            }
            for (std::size_t i = 0; i < swapAreas_.size(); ++i)
            {
                // Appended after the grids, so the areas lie over the second set's grids and a
                // click there swaps sets.
                swapAreas_[i] = new Standard::ButtonBase();
                children.Append(swapAreas_[i]);
                swapAreas_[i]->mouseEnabled = true;
                swapAreas_[i]->SetSize(grids_[i == 0 ? kSecondMainHand : kSecondOffHand]->GetSize());
                swapAreas_[i]->Click.Subscribe(this, &InventoryPanel::SwapWeapons);
            }
        }
        // Null is passed on as well, so the gem list lets go of the session together with the
        // panel.
        gemNotices_->SetSession(session);
        Layout();
    }

    void InventoryPanel::SwapWeapons(Element*)
    {
        // Nothing changes locally here; the art is updated once the session raises
        // WeaponSetChanged.
        if (session_ != nullptr)
            session_->SendSwapWeaponSet();
    }

    void InventoryPanel::OnWeaponSetChanged(std::uint8_t set) { SetSwapImages(set != 0); }

    // Set 0 gives a name ending in "WeaponSwap1", the other set one ending in "WeaponSwap2".
    void InventoryPanel::SetSwapImages(bool secondSet)
    {
        const std::wstring name = kSwapArt + (secondSet ? L"2" : L"1");
        for (Standard::ImageButton* button : swapButtons_)
        {
            // The three button states share one image, so the button looks the same in each of
            // them.
            for (int state = 0; state < 3; ++state)
                button->SetImage(state, name);
            button->SetSize(GetTextureSize(button->GetImage(0)));
        }
    }

    void InventoryPanel::Layout()
    {
        if (gemNotices_ == nullptr)
            return;
        if (session_ != nullptr && grids_[kBackpack] != nullptr)
        {
            // Comes first because it also sizes the buttons, and their widths are used for
            // centring below.
            SetSwapImages(session_->GetActiveWeaponSet() != 0);
            const FloatPoint origin = GetOrigin();
            for (std::size_t i = 0; i < kGridCount; ++i)
            {
                ItemControls::InventoryGrid* grid = grids_[i];
                if (i == kFlasks)
                {
                    // Centred on the panel's full width, then moved by the origin. A panel 986
                    // wide and a grid 400 wide give trunc(493 - 200) = 293, plus origin.x.
                    grid->SetPosition(std::trunc(GetWidth() * 0.5f - grid->GetWidth() * 0.5f) + origin.x, origin.y + Number(kPlaces[i].location));
                    continue;
                }
                FloatPoint at = Location(kPlaces[i].location);
                at = {at.x + origin.x, at.y + origin.y};
                if (i == kBackpack)
                {
                    // Moves the cells in by the border's thickness, leaving room for the border
                    // between the style point and the first cell.
                    at.x += ImageWidth(grid->GetBorderLeft());
                    at.y += ImageHeight(grid->GetBorderTop());
                }
                grid->SetPosition(at.x, at.y);
            }
            for (std::size_t i = 0; i < 2; ++i)
            {
                // Needs the loop above to have run, since the buttons and areas take their places
                // from the grids.
                const ItemControls::InventoryGrid* hand = grids_[i == 0 ? kMainHand : kOffHand];
                Standard::ImageButton* button = swapButtons_[i];
                // Centres the button over the hand with its bottom edge on the grid's top. A hand
                // at x 100, 80 wide, and a button 50 wide give x = 115.
                button->SetPosition(std::trunc(hand->GetPosition().x + (hand->GetWidth() - button->GetWidth()) * 0.5f),
                                    hand->GetPosition().y - button->GetHeight());
                const ItemControls::InventoryGrid* second = grids_[i == 0 ? kSecondMainHand : kSecondOffHand];
                if (swapAreas_[i] != nullptr)
                {
                    swapAreas_[i]->SetPosition(second->GetPosition().x, second->GetPosition().y);
                    swapAreas_[i]->SetSize(second->GetSize());
                }
            }
            // The pictures use fixed offsets from the origin, so changing the weapon style points
            // does not move them.
            swapPictures_[0]->SetPosition(origin.x + 266.0f, origin.y + 41.0f);
            swapPictures_[1]->SetPosition(origin.x + 626.0f, origin.y + 41.0f);
        }
        // Outside the session check and not shifted by the origin, so the list is placed even with
        // no session.
        gemNotices_->SetPosition(kGemNoticesAt.x, kGemNoticesAt.y);
        gemNotices_->SetSizeXY(kGemNoticesSize.width, kGemNoticesSize.height);
    }

    void InventoryPanel::OnScreenResized(FloatSize size)
    {
        InGamePanel::OnScreenResized(size);
        Layout();
    }

    // The base class handles the new size first, and Layout then reads the resulting width.
    void InventoryPanel::OnSizeChanged()
    {
        InGamePanel::OnSizeChanged();
        Layout();
    }

    void InventoryPanel::Update(float totalTime, float elapsed)
    {
        InGamePanel::Update(totalTime, elapsed);
        if (session_ == nullptr)
            return;
        // A slot the server filed after the session was bound: the grids are made again for it.
        const Items::InventorySet& own = session_->GetOwnInventories();
        for (std::size_t i = 0; i < kGridCount; ++i)
            if (own.GetSlotId(kPlaces[i].slot) != gridIds_[i])
            {
                // Renews the whole set of grids and ids at once, so one mismatch is enough and the
                // loop can stop.
                SetSession(session_);
                break;
            }
        // One item in either second-set hand is enough to show both pictures and both click areas.
        bool secondSetHolds = false;
        for (GridIndex second : {kSecondMainHand, kSecondOffHand})
            if (const Items::Inventory* inventory = grids_[second] != nullptr ? grids_[second]->GetInventory() : nullptr)
                secondSetHolds = secondSetHolds || !inventory->GetItems().empty();
        // Visibility is set just when it differs, so an unchanged state costs no call per frame.
        for (Element* control : {static_cast<Element*>(swapPictures_[0]), static_cast<Element*>(swapPictures_[1]),
                                 static_cast<Element*>(swapAreas_[0]), static_cast<Element*>(swapAreas_[1])})
            if (control != nullptr && control->IsVisible() != secondSetHolds)
                control->SetVisible(secondSetHolds);
    }
}
