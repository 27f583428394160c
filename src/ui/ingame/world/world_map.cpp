/*
 * Shows one act's map from the pin and connection tables and keeps it in step with the local
 * player. The constructor makes a pin for each row of the act and pairs up the connections between
 * them; SetSession then finds the player and the pin they stand on. The selected quest leads to a
 * quest state, and that to marked pins and a highlighted route. Waypoint messages fill a bit set
 * which, together with travel mode, decides which pins pulse and can be clicked to travel. Drawing
 * and hovering both go through ShapeOf, so a blocked line's icon and its label agree on the place.
 */
#include "ui/ingame/world/world_map.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>

#include "data/monster_world_tables.h"
#include "game/game_object.h"
#include "client_world/client_world.h"
#include "session/instance_session.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/picture.h"
#include "ui/controls/ui_root.h"
#include "ui/drawing.h"
#include "ui/image_library.h"
#include "ui/ingame/world/map_legend.h"
#include "ui/ingame/world/quest_frame.h"
#include "ui/ingame/world/waypoint_popup.h"

namespace UI::Controls::InGame
{
    namespace
    {
        constexpr const wchar_t* kArt = L"Art/2DArt/UIImages/WorldPanel/";

        std::shared_ptr<Image> MapArt(const wchar_t* name) { return ImageLibrary::Get().Find(std::wstring(kArt) + name); }

        FloatPoint PositionOf(const Data::MapPins_Row& pin) { return {float(pin.PositionX()), float(pin.PositionY())}; }

        const Data::MapPins_Row* PinRow(const Data::RowReference& pin) { return pin.Get<Data::MapPins_Row>(); }

        bool Contains(std::span<const Data::RowReference> areas, const Data::RowReference& area)
        {
            // A null area matches nothing, even if the list itself holds a null reference;
            // otherwise a world without an area row could put the player on such a pin.
            return !area.IsNull() && std::find(areas.begin(), areas.end(), area) != areas.end();
        }
    }

    std::wstring WorldMap::MapImageName(std::int32_t act)
    {
        // Acts outside 1 to 4 give an empty name, which the constructor turns into a map without a
        // background instead of an image lookup.
        switch (act)
        {
        case 1: return std::wstring(kArt) + L"MapAct1";
        case 2: return std::wstring(kArt) + L"MapAct2";
        case 3: return std::wstring(kArt) + L"MapAct3";
        case 4: return std::wstring(kArt) + L"MapEndGame";
        default: return {};
        }
    }

    WorldMap::WorldMap(std::int32_t act, std::int32_t difficulty)
        : pinsTable_(Data::GetMapPinsTable()), connectionsTable_(Data::GetMapConnectionsTable()), act_(act), difficulty_(difficulty),
          connectionImage_(MapArt(L"Connection")), connectionHighlightedImage_(MapArt(L"ConnectionHighlighted")),
          blockageImage_(MapArt(L"BrokenConnectionIcon")), blockageHighlightedImage_(MapArt(L"BrokenConnectionHighlightedIcon")),
          legendIconImage_(MapArt(L"LegendIcon"))
    {
        mouseEnabled = true;
        const std::wstring imageName = MapImageName(act);
        const std::shared_ptr<Image> image = imageName.empty() ? nullptr : ImageLibrary::Get().Find(imageName);
        SetBackground(image);
        SetBackgroundDisplayType(kBackgroundNone);
        SetSizeXY(ImageWidth(image), ImageHeight(image));
        // The watch lets the map drop its player pointers when the player's object goes away
        // during a session. ReleasePlayer still calls the player to remove the listeners, so the
        // event has to come while the component exists.
        playerWatch_.lost.Subscribe(this, &WorldMap::ReleasePlayer);

        pinsFrame_ = new Standard::Frame();
        children.Append(pinsFrame_);
        pinsFrame_->SetName(L"pins");
        pinsFrame_->SetClipping(true);
        pinsFrame_->mouseEnabled = false;
        pinsFrame_->SetAutoSpan(true, true);
        for (const Data::MapPins_Row& row : pinsTable_->Rows())
        {
            if (row.Act() != act)
                continue;
            auto* pin = new MapPin(Data::RowReference(pinsTable_, &row), difficulty, PositionOf(row));
            pinsFrame_->children.Append(pin);
            pin->SetVisible(false);
            pin->MouseEnter.Subscribe(this, &WorldMap::OnPinMouseEnter);
            pin->MouseLeave.Subscribe(this, &WorldMap::OnPinMouseLeave);
            pin->MouseDown.Subscribe(this, &WorldMap::OnPinMouseDown);
            pins_.push_back(pin);
        }

        // Connections name their ends by table row, so this finds the pin made for a row. A
        // connection with an end in another act, or with an end that has no row, finds no pin and
        // is left out.
        std::unordered_map<const Data::MapPins_Row*, const MapPin*> pinOfRow;
        for (const MapPin* pin : pins_)
            pinOfRow.emplace(&pin->Row(), pin);
        for (const Data::MapConnections_Row& connection : connectionsTable_->Rows())
        {
            const auto a = pinOfRow.find(PinRow(connection.Pin1())), b = pinOfRow.find(PinRow(connection.Pin2()));
            // The row's address is kept as the connection's identity: the quest route and the
            // public ShapeOf both compare by it. The entries therefore rely on the table's rows
            // staying in place.
            if (a != pinOfRow.end() && b != pinOfRow.end())
                connections_.push_back({&connection, a->second, b->second});
        }

        popup_ = new WaypointPopup(difficulty);
        children.Append(popup_);
        popup_->SetVisible(false);

        blockageLabel_ = new Standard::ThemedLabel();
        children.Append(blockageLabel_);
        blockageLabel_->SetVisible(false);

        // The legend is given the map's height, so the map must already have been sized to its
        // picture.
        legend_ = CreateLegend(GetHeight());
        children.Append(legend_);

        legendIcon_ = new Standard::Picture();
        children.Append(legendIcon_);
        legendIcon_->SetPosition(0.0f, 0.0f);
        legendIcon_->mouseEnabled = true;
        legendIcon_->SetImage(legendIconImage_, true);
        legendIcon_->MouseEnter.Subscribe(this, &WorldMap::OnLegendIconEnter);
        legendIcon_->MouseLeave.Subscribe(this, &WorldMap::OnLegendIconLeave);
    }

    // Ends the session subscription and both player listeners while the pins and the popup, which
    // ReleasePlayer touches, still exist.
    WorldMap::~WorldMap() { SetSession(nullptr); }

    MapPin* WorldMap::FindPin(std::wstring_view id) const
    {
        for (MapPin* pin : pins_)
            if (pin->Row().Id() == id)
                return pin;
        return nullptr;
    }

    void WorldMap::ReleasePlayer()
    {
        // The listeners come off before the pointer is cleared, since they can only be removed
        // through it. With no player the rest just sets null again, so a repeated call does no
        // harm.
        if (player_ != nullptr)
        {
            player_->RemoveListener(this);
            player_->RemoveListener(popup_);
        }
        player_ = nullptr;
        playerWatch_.Watch(nullptr);
        popup_->SetPlayer(nullptr);
        for (MapPin* pin : pins_)
            pin->SetPlayer(nullptr);
    }

    void WorldMap::SetSession(Sessions::InstanceSession* session)
    {
        // The old session is left completely before the new one is taken up. The current pin must
        // be cleared too, because the search below keeps a pin that is already set.
        if (session_ != nullptr)
        {
            session_->WorldMapStateReceived.Unsubscribe(this, &WorldMap::OnWaypointStateChanged);
            ReleasePlayer();
            currentPin_ = nullptr;
        }
        session_ = session;
        Data::RowReference area;
        if (session != nullptr)
        {
            session->WorldMapStateReceived.Subscribe(this, &WorldMap::OnWaypointStateChanged);
            if (Game::GameObject* object = session->GetWorld().GetLocalPlayer())
            {
                player_ = object->GetComponent<Game::Components::Player>("Player");
                // Only a player component that was found is watched; without one, player_ stays
                // null and the pins and popup are handed null.
                if (player_ != nullptr)
                    playerWatch_.Watch(object);
            }
            area = session->GetWorld().GetAreaRow();
        }
        for (MapPin* pin : pins_)
        {
            pin->SetPlayer(player_);
            pin->playerHere = false;
            // The first pin whose areas include the world's area becomes the current one; the null
            // test stops later matches, so two pins sharing an area do not both show the player.
            // The pin is also where the quest route starts.
            if (session != nullptr && currentPin_ == nullptr && Contains(GetAreas(pin->Row(), difficulty_), area))
            {
                currentPin_ = pin;
                pin->playerHere = true;
            }
        }
        popup_->SetPlayer(player_);
        // Two separate listeners: the map refreshes quest state, route and marked pins, while the
        // popup refills its own card. Both must be removed again in ReleasePlayer.
        if (player_ != nullptr)
        {
            player_->AddListener(this);
            player_->AddListener(popup_);
        }
    }

    void WorldMap::RefreshQuestState()
    {
        // Without a selected quest or a player the state becomes an empty reference, which the two
        // refreshes below read as no route and no marked pins.
        selectedQuestState_ = selectedQuest_ && player_ != nullptr ? FindPlayerQuestState(*player_, selectedQuest_, static_cast<std::uint32_t>(difficulty_))
                                                                   : Data::RowReference();
    }

    void WorldMap::SetSelectedQuest(const Data::RowReference& quest)
    {
        selectedQuest_ = quest;
        // The state comes first, because both the route and the marked locations are worked out
        // from it.
        RefreshQuestState();
        RefreshQuestRoute();
        RefreshQuestLocations();
    }

    void WorldMap::OnPlayerStateChanged()
    {
        if (selectedQuest_)
            RefreshQuestState();
        RefreshQuestRoute();
        RefreshQuestLocations();
    }

    void WorldMap::RefreshQuestLocations()
    {
        const auto* state = selectedQuestState_.Get<Data::QuestStates_Row>();
        for (MapPin* pin : pins_)
        {
            // Each pin is written, not just the targets, so marks of the previous quest or state
            // go away, and an empty state clears them all.
            bool target = false;
            if (state != nullptr)
                for (const Data::RowReference& location : state->Pins())
                    target = target || location == pin->GetPin();
            pin->questLocation = target;
        }
    }

    void WorldMap::RefreshQuestRoute()
    {
        // Cleared before the checks, so an early return leaves no line highlighted from an older
        // route.
        routeConnections_.clear();
        const auto* state = selectedQuestState_.Get<Data::QuestStates_Row>();
        if (currentPin_ == nullptr || state == nullptr || player_ == nullptr)
            return;
        // Built anew each time because it depends on the player as well as on the table, and the
        // player's state is what may have changed. The route runs from the current pin to the pins
        // of the quest state.
        const PinGraph graph = BuildPinGraph(connectionsTable_->Rows(), act_, *player_);
        routeConnections_ = FindQuestRoute(graph, &currentPin_->Row(), state->Pins());
    }

    bool WorldMap::AnyPinRevealed() const
    {
        if (player_ == nullptr)
            return false;
        return std::any_of(pins_.begin(), pins_.end(), [&](const MapPin* pin) { return IsRevealed(pin->Row(), *player_, difficulty_); });
    }

    bool WorldMap::AnyWaypointActivated() const
    {
        return std::any_of(pins_.begin(), pins_.end(),
                           [&](const MapPin* pin) { return pin->IsWaypointActivated(activatedWaypoints_); });
    }

    void WorldMap::OnWaypointStateChanged(std::uint32_t objectId, const std::array<std::uint8_t, 24>& activated, std::uint32_t areaKey)
    {
        // Both values are kept for later: the object id goes back to the server with a travel
        // request, and the area key marks the waypoint that is not offered as a destination.
        // SetTravelMode decides the pulsing from what is stored when it runs, so this state should
        // be in before it.
        waypointObjectId_ = objectId;
        waypointAreaKey_ = areaKey;
        activatedWaypoints_.reset();
        for (std::size_t n = 0; n < activatedWaypoints_.size(); ++n)
            if ((activated[n / 8] >> (n % 8) & 1) != 0)
                activatedWaypoints_.set(n);
        for (MapPin* pin : pins_)
            pin->SetActivatedWaypoints(activatedWaypoints_);
    }

    void WorldMap::SetTravelMode(bool enabled)
    {
        travelMode_ = enabled;
        if (!enabled)
            popup_->SetVisible(false);
        for (MapPin* pin : pins_)
        {
            bool pulse = false;
            if (enabled && player_ != nullptr)
            {
                const Data::RowReference& area = GetWaypointArea(pin->Row(), difficulty_);
                const auto* row = area.Get<Data::WorldAreas_Row>();
                // A pin pulses when it is a place to go: its waypoint is activated, it is not the
                // one named by the stored area key, and the player has visited it. The row test
                // comes first because the hash is read from it.
                pulse = row != nullptr && pin->IsWaypointActivated(activatedWaypoints_) && row->AreaHash() != waypointAreaKey_ &&
                        pin->IsVisitedBy(*player_, activatedWaypoints_);
            }
            pin->pulsing = pulse;
            // A pin that stops in the middle of a pulse could be left partly faded, so full
            // opacity is restored.
            if (!pulse && pin->GetOpacity() != 1.0f)
                pin->SetOpacity(1.0f);
        }
    }

    float WorldMap::BlockageAngle(float dx, float dy)
    {
        // Gives the line's angle folded into 0 to pi, since an icon on a line needs its slope and
        // not its direction. For (3, 4) and (-3, -4) the result is acos(0.6), about 0.93; for (-3,
        // 4) and (3, -4) it is acos(0.8) + pi/2, about 2.21. The length must not be zero; ShapeOf
        // returns before calling this for two ends at one point.
        const float length = std::sqrt(dx * dx + dy * dy);
        const float ux = dx / length, uy = dy / length;
        constexpr float halfPi = std::numbers::pi_v<float> / 2.0f;
        // acos is kept to its domain: rounding may put a unit component a hair past 1.
        auto arc = [](float v) { return std::acos(std::clamp(v, -1.0f, 1.0f)); };
        if (dx < 0.0f && dy < 0.0f)
            return arc(-ux);
        if (dx < 0.0f)
            return arc(uy) + halfPi;
        if (dy < 0.0f)
            return arc(-uy) + halfPi;
        return arc(ux);
    }

    bool WorldMap::ShapeOf(const Data::MapConnections_Row& connection, ConnectionShape& shape) const
    {
        // Looks the row up by address, so it must be a row of this map's own table; a copy, or a
        // connection dropped by the constructor, gives false.
        const auto found = std::find_if(connections_.begin(), connections_.end(), [&](const ActConnection& c) { return c.row == &connection; });
        return found != connections_.end() && ShapeOf(*found, shape);
    }

    bool WorldMap::ShapeOf(const ActConnection& connection, ConnectionShape& shape) const
    {
        // A connection appears only when the player knows both ends. On false the shape is left as
        // it was, so callers must not read it.
        if (player_ == nullptr || !connection.a->IsKnownTo(*player_, activatedWaypoints_) || !connection.b->IsKnownTo(*player_, activatedWaypoints_))
            return false;
        const FloatPoint from = connection.a->GetPoint(), to = connection.b->GetPoint();
        shape.highlighted = routeConnections_.contains(connection.row);
        shape.blocked = IsConnectionBlocked(*connection.row, *player_, difficulty_);
        // An open connection is one whole segment. The icon fields are not set in this case, and
        // callers reuse one shape for many connections, so they must test blocked before reading
        // them.
        if (!shape.blocked)
        {
            shape.segments[0] = {from, to};
            shape.segmentCount = 1;
            return true;
        }
        const float dx = to.x - from.x, dy = to.y - from.y;
        const float length = std::sqrt(dx * dx + dy * dy);
        shape.iconCentre = {from.x + dx / 2.0f, from.y + dy / 2.0f};
        if (length == 0.0f)
        {
            // Both ends at one point: no direction to break the line along, only the icon.
            shape.segmentCount = 0;
            shape.iconAngle = 0.0f;
            return true;
        }
        const float ux = dx / length, uy = dy / length;
        const float half = kBlockageGap / 2.0f;
        // The line is broken around its middle, half the gap to each side along its direction.
        // From (0, 0) to (30, 40) the length is 50, the direction (0.6, 0.8) and the icon's centre
        // (15, 20); a gap of 10 ends the first part at (12, 16) and starts the second at (18, 24).
        shape.segments[0] = {from, {shape.iconCentre.x - half * ux, shape.iconCentre.y - half * uy}};
        shape.segments[1] = {{shape.iconCentre.x + half * ux, shape.iconCentre.y + half * uy}, to};
        shape.segmentCount = 2;
        shape.iconAngle = BlockageAngle(dx, dy);
        return true;
    }

    void WorldMap::DrawBackground(const DrawContext& context)
    {
        Frame::DrawBackground(context);
        if (context.batch == nullptr)
            return;
        // The clip rectangle is in scaled coordinates: the size is added to the origin before
        // scaling, so origin 100, width 300 and scale 2 give 200 to 800. The push must be matched
        // by the pop at the end, which is why the loop skips connections with continue and does
        // not return.
        const FloatRect clip{context.origin.x * context.scale.x, context.origin.y * context.scale.y,
                             (context.origin.x + GetWidth()) * context.scale.x, (context.origin.y + GetHeight()) * context.scale.y};
        context.batch->PushScissor(clip);
        if (player_ != nullptr)
        {
            ConnectionShape shape;
            for (const ActConnection& connection : connections_)
            {
                if (!ShapeOf(connection, shape))
                    continue;
                const std::shared_ptr<Image>& line = shape.highlighted ? connectionHighlightedImage_ : connectionImage_;
                for (std::size_t i = 0; i < shape.segmentCount; ++i)
                    DrawImageBetween(line, context, shape.segments[i].first, shape.segments[i].second, 0);
                if (!shape.blocked)
                    continue;
                const std::shared_ptr<Image>& icon = shape.highlighted ? blockageHighlightedImage_ : blockageImage_;
                // The icon's size is read for its centre, so it is used only once its texture is
                // there; the broken line is drawn regardless. Turning about the centre keeps the
                // icon in the gap at each angle.
                if (icon && icon->texture)
                    DrawImage({}, {float(icon->width) / 2.0f, float(icon->height) / 2.0f}, context, icon, shape.iconCentre, {1.0f, 1.0f},
                              shape.iconAngle, false, false);
            }
        }
        context.batch->PopScissor();
    }

    void WorldMap::OnMouseMove(MouseEventArgs& args)
    {
        Frame::OnMouseMove(args);
        if (player_ == nullptr)
            return;
        ConnectionShape shape;
        for (const ActConnection& connection : connections_)
        {
            // The shape is worked out again on each move, so the label reacts to the same
            // blockages that are drawn at that moment.
            if (!ShapeOf(connection, shape) || !shape.blocked)
                continue;
            const FloatPoint m = shape.iconCentre;
            // A square around the icon, with the left and top edges included and the right and
            // bottom ones not. The first blockage that matches wins where two squares overlap.
            if (args.localX >= m.x - kBlockageHoverRange && args.localY >= m.y - kBlockageHoverRange && args.localX < m.x + kBlockageHoverRange &&
                args.localY < m.y + kBlockageHoverRange)
            {
                blockageLabel_->SetText(std::wstring(connection.row->BlockageText()));
                blockageLabel_->SetPosition(m.x + kBlockageHoverRange, m.y - kBlockageHoverRange - float(blockageLabel_->GetFont().GetSize()));
                blockageLabel_->SetVisible(true);
                return;
            }
        }
        blockageLabel_->SetVisible(false);
    }

    void WorldMap::OnMouseLeave(MouseEventArgs& args)
    {
        Frame::OnMouseLeave(args);
        // Runs the hover test once more with the position of the leave event, so the label goes
        // away when the pointer has left the blockage's square.
        OnMouseMove(args);
    }

    void WorldMap::OnPinMouseEnter(Element* element, MouseEventArgs*)
    {
        auto* pin = static_cast<MapPin*>(element);
        // The pointer is on a pin now, so a blockage text left from the map beneath must not stay
        // beside the card.
        blockageLabel_->SetVisible(false);
        if (player_ == nullptr || !pin->IsVisitedBy(*player_, activatedWaypoints_))
            return;
        const Data::RowReference& area = GetWaypointArea(pin->Row(), difficulty_);
        const auto* areaRow = area.Get<Data::WorldAreas_Row>();
        const bool activated = pin->IsWaypointActivated(activatedWaypoints_);
        const bool isCurrent = areaRow != nullptr && areaRow->AreaHash() == waypointAreaKey_;
        // Travel needs travel mode, an activated waypoint and a destination other than the stored
        // waypoint area. The card shows for a visited pin in either case; this only decides about
        // its travel line and the highlight.
        const bool travelable = travelMode_ && activated && !isCurrent;
        popup_->Show(pin->GetPin(), travelable);
        popup_->SetPosition(pin->GetPoint().x + 20.0f, pin->GetPoint().y - 51.0f);
        popup_->SetVisible(true);
        if (travelable)
        {
            // Covers an enter that comes without a leave from the earlier pin, so two pins do not
            // stay highlighted.
            if (highlightedPin_ != nullptr)
                highlightedPin_->SetHighlighted(false);
            pin->SetHighlighted(true);
            highlightedPin_ = pin;
        }
    }

    void WorldMap::OnPinMouseLeave(Element*, MouseEventArgs*)
    {
        if (highlightedPin_ != nullptr)
            highlightedPin_->SetHighlighted(false);
        highlightedPin_ = nullptr;
        popup_->SetVisible(false);
    }

    void WorldMap::OnPinMouseDown(Element* element, MouseEventArgs*)
    {
        auto* pin = static_cast<MapPin*>(element);
        // The highlight stands for the travel checks made when the pointer entered, so they are
        // not repeated here: a pin that failed them was not highlighted and its click is ignored.
        // Travel mode is tested again because it can end while the pointer rests on the pin.
        if (!travelMode_ || session_ == nullptr || pin != highlightedPin_)
            return;
        const auto* area = GetWaypointArea(pin->Row(), difficulty_).Get<Data::WorldAreas_Row>();
        if (area == nullptr)
            return;
        session_->SendWaypointTravel(area->AreaHash(), waypointObjectId_, UIRoot::IsControlDown() ? 1 : 0);
    }

    void WorldMap::OnLegendIconEnter(Element*, MouseEventArgs*) { legend_->SetVisible(true); }

    void WorldMap::OnLegendIconLeave(Element*, MouseEventArgs*) { legend_->SetVisible(false); }
}
