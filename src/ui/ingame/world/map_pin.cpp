/*
 * Works out from a player's quest flags and activated waypoints which map pins are revealed or
 * visited and which connections are blocked, and draws a pin to match. The free functions answer
 * for any table row and difficulty; MapPin asks the same for its own row, with its waypoint index
 * worked out once. Update hides the pin or picks its image and position, and stores the revealed
 * and visited state that DrawOverlay later reads. Every quest flag test goes through HasRowFlag,
 * which counts a flag outside its range as clear.
 */
#include "ui/ingame/world/map_pin.h"

#include <cmath>
#include <unordered_set>

#include "data/monster_world_tables.h"
#include "game/components/player.h"
#include "ui/drawing.h"
#include "ui/image_library.h"
#include "utility/log.h"

namespace UI::Controls::InGame
{
    namespace
    {
        constexpr const wchar_t* kPinArt = L"Art/2DArt/UIImages/WorldPanel/";
        constexpr std::uint32_t kNoAreasColour = 0xFFFF0000u;
        // Waypoint indexes from this number up read as not activated and never reach the set's
        // test.
        constexpr std::size_t kWaypointCount = 192;

        std::shared_ptr<Image> PinImage(const wchar_t* name) { return ImageLibrary::Get().Find(std::wstring(kPinArt) + name); }

        bool Loaded(const std::shared_ptr<Image>& image) { return image && image->texture; }

        const Data::WorldAreas_Row* Area(const Data::RowReference& area) { return area.Get<Data::WorldAreas_Row>(); }
    }

    namespace
    {
        // Broken rows reported since the world panel was built (a handful at most).
        std::unordered_set<const void*>& ReportedRows()
        {
            static std::unordered_set<const void*> reported;
            return reported;
        }
    }

    void ForgetReportedRowFlags() { ReportedRows().clear(); }

    // Reports are remembered by row address, so a row with several bad flags, or one asked about
    // every frame, is logged once until ForgetReportedRowFlags empties the set.
    bool HasRowFlag(const Game::Components::Player& player, std::uint32_t flag, std::uint32_t difficulty, const void* row, const wchar_t* table)
    {
        if (flag >= 1 && flag <= 512)
            return player.HasQuestFlag(flag, difficulty);
        if (ReportedRows().insert(row).second)
            LOG_WARN(L"A row of " << table << L" names quest flag " << flag << L", outside 1 to 512: it counts as clear");
        return false;
    }

    const Data::RowReference& GetWaypointArea(const Data::MapPins_Row& pin, std::int32_t difficulty) { return pin.AreaIn(difficulty); }

    std::span<const Data::RowReference> GetAreas(const Data::MapPins_Row& pin, std::int32_t difficulty) { return pin.AreasIn(difficulty); }

    // A pin standing for several areas is never a town, even if one of them hides its monster
    // level.
    bool IsTown(const Data::MapPins_Row& pin, std::int32_t difficulty)
    {
        const auto areas = GetAreas(pin, difficulty);
        if (areas.size() != 1)
            return false;
        const Data::WorldAreas_Row* area = Area(areas[0]);
        return area != nullptr && area->HidesMonsterLevel();
    }

    // The index is the number of rows with a waypoint that come before this one in the table: if
    // rows 0, 2 and 5 have waypoints, row 5 has index 2. The row is recognised by its address, so
    // the reference must point into the table that is walked. A null row or one without a waypoint
    // gives -1.
    std::int32_t GetWaypointIndex(const Data::RowReference& area)
    {
        const Data::WorldAreas_Row* row = Area(area);
        if (row == nullptr || !row->HasWaypoint())
            return -1;
        const Data::TableBase& table = *area.Table();
        std::int32_t index = 0;
        for (std::uint32_t i = 0; i < table.RowCount(); ++i)
        {
            const void* address = table.RowAddress(i);
            if (address == row)
                return index;
            if (static_cast<const Data::WorldAreas_Row*>(address)->HasWaypoint())
                ++index;
        }
        return -1;
    }

    // Walks the area table on each call; MapPin's member of the same name uses its stored index
    // instead.
    bool IsWaypointActivated(const Data::RowReference& area, const WaypointSet& activated)
    {
        const std::int32_t index = GetWaypointIndex(area);
        return index >= 0 && static_cast<std::size_t>(index) < kWaypointCount && activated.test(static_cast<std::size_t>(index));
    }

    bool IsRevealed(const Data::MapPins_Row& pin, const Game::Components::Player& player, std::int32_t difficulty)
    {
        // A pin without areas in difficulty 1 to 3 stays unrevealed whatever its flags say. Other
        // difficulty values skip this test and go by the flags alone.
        if (difficulty >= 1 && difficulty <= 3 && GetAreas(pin, difficulty).empty())
            return false;
        // One set flag is enough; a pin with no reveal flags is not revealed.
        for (std::uint32_t flag : pin.RevealFlags())
            if (HasRowFlag(player, flag, static_cast<std::uint32_t>(difficulty), &pin, L"Data/MapPins.dat"))
                return true;
        return false;
    }

    bool IsVisited(std::int32_t difficulty, const Game::Components::Player& player, const Data::MapPins_Row& pin, const WaypointSet& activated)
    {
        return IsWaypointActivated(GetWaypointArea(pin, difficulty), activated) ||
               HasRowFlag(player, pin.VisitedFlag(), static_cast<std::uint32_t>(difficulty), &pin, L"Data/MapPins.dat");
    }

    // Blocked from the moment the blocking flag is set until the clearing flag is set too. With
    // neither set, the connection is open.
    bool IsConnectionBlocked(const Data::MapConnections_Row& connection, const Game::Components::Player& player, std::int32_t difficulty)
    {
        const auto d = static_cast<std::uint32_t>(difficulty);
        return HasRowFlag(player, connection.BlockingFlag(), d, &connection, L"Data/MapConnections.dat") &&
               !HasRowFlag(player, connection.ClearingFlag(), d, &connection, L"Data/MapConnections.dat");
    }

    bool IsRouteBlocked(const Data::MapConnections_Row& connection, const Game::Components::Player& player, std::int32_t difficulty)
    {
        const auto d = static_cast<std::uint32_t>(difficulty);
        const std::uint32_t blocking = connection.RouteBlockingFlag();
        const std::uint32_t clearing = connection.RouteClearingFlag();
        // The no-flag value is tested before HasRowFlag so that it is not reported as a broken
        // row. Without a blocking flag the route is never blocked; without a clearing flag it
        // stays blocked for as long as the blocking flag is set.
        return blocking != kNoRouteFlag && HasRowFlag(player, blocking, d, &connection, L"Data/MapConnections.dat") &&
               (clearing == kNoRouteFlag || !HasRowFlag(player, clearing, d, &connection, L"Data/MapConnections.dat"));
    }

    MapPin::MapPin(const Data::RowReference& pin, std::int32_t difficulty, FloatPoint point)
        : pin_(pin), difficulty_(difficulty), point_(point), visitedWaypointImage_(PinImage(L"VisitedWaypointPinIcon")),
          activatedWaypointImage_(PinImage(L"ActivatedWaypointPinIcon")), activatedWaypointHighlightedImage_(PinImage(L"ActivatedWaypointHighlightedPinIcon")),
          visitedImage_(PinImage(L"VisitedPinIcon")), revealedImage_(PinImage(L"RevealedPinIcon")),
          visitedQuestLocationImage_(PinImage(L"VisitedQuestLocationIcon")), revealedQuestLocationImage_(PinImage(L"RevealedQuestLocationIcon")),
          playerImage_(PinImage(L"PlayerIcon")), townImage_(PinImage(L"TownPinIcon")), townHighlightedImage_(PinImage(L"TownHighlightedPinIcon"))
    {
        mouseEnabled = true;
        const Data::WorldAreas_Row* waypoint = Area(GetWaypointArea(Row(), difficulty));
        // The first two characters are skipped, so an id such as "2_3_10_1" matches. The length
        // test must come first, because substr throws when it starts past the end.
        if (waypoint != nullptr && waypoint->Id().size() >= 2 && waypoint->Id().substr(2) == L"3_10_1")
            ladderImage_ = PinImage(L"ladder");
        hasNoAreas_ = GetAreas(Row(), difficulty).empty();
        // Kept because finding it walks the area table and Update needs it every frame.
        waypointIndex_ = GetWaypointIndex(GetWaypointArea(Row(), difficulty));
    }

    bool MapPin::IsWaypointActivated(const WaypointSet& activated) const
    {
        return waypointIndex_ >= 0 && static_cast<std::size_t>(waypointIndex_) < kWaypointCount && activated.test(static_cast<std::size_t>(waypointIndex_));
    }

    // Gives the same answer as the free IsVisited for this pin's row and difficulty, without the
    // table walk.
    bool MapPin::IsVisitedBy(const Game::Components::Player& player, const WaypointSet& activated) const
    {
        return IsWaypointActivated(activated) || HasRowFlag(player, Row().VisitedFlag(), static_cast<std::uint32_t>(difficulty_), &Row(), L"Data/MapPins.dat");
    }

    bool MapPin::IsKnownTo(const Game::Components::Player& player, const WaypointSet& activated) const
    {
        return IsRevealed(Row(), player, difficulty_) || IsVisitedBy(player, activated);
    }

    MapPin::~MapPin() = default;

    void MapPin::Update(float time, float elapsed)
    {
        Picture::Update(time, elapsed);
        if (player_ == nullptr)
            return;
        if (pulsing)
        {
            // The opacity swings between 0.6 and 1.0 and repeats about every 1.43 seconds (pi /
            // 2.2).
            const float pulse = std::fabs(std::sin(time * 2.2f)) * 0.4f + 0.6f;
            if (pulse != GetOpacity())
                SetOpacity(pulse);
        }
        const Data::MapPins_Row& row = Row();
        const bool revealed = IsRevealed(row, *player_, difficulty_);
        const bool visited = IsVisitedBy(*player_, activated_);
        // Nothing is redone while the state is unchanged. A waypoint activated on a pin already
        // visited changes neither value, so the new image then depends on needsUpdate_ being set.
        // An image without a loaded texture also gets past this test.
        if (Loaded(GetImage()) && !needsUpdate_ && revealed == revealed_ && visited == visited_)
            return;
        needsUpdate_ = false;
        revealed_ = revealed;
        visited_ = visited;
        if (!revealed && !visited)
        {
            SetVisible(false);
            return;
        }
        // The order decides: an unvisited pin shows the revealed image even if it is a town, and a
        // visited town shows the town image even if it has a waypoint.
        std::shared_ptr<Image> image;
        if (!visited)
            image = revealedImage_;
        else if (IsTown(row, difficulty_))
            image = townImage_;
        else if (GetWaypointArea(row, difficulty_))
            image = IsWaypointActivated(activated_) ? activatedWaypointImage_ : visitedWaypointImage_;
        else
            image = visitedImage_;
        if (image != GetImage())
        {
            SetImage(image, false);
            if (Loaded(image))
                SizeToImage();
            else
                SetSize(GetSize());
        }
        // Placed after the sizing above, since the size centres the pin on its point: 40 by 40 at
        // (200, 100) starts at (180, 80).
        SetPosition(point_.x - GetWidth() / 2.0f, point_.y - GetHeight() / 2.0f);
        SetVisible(true);
    }

    void MapPin::SetHighlighted(bool on)
    {
        if (on == highlighted_)
            return;
        highlighted_ = on;
        // The current image is recognised by pointer, against the ones looked up in the
        // constructor. Only the activated waypoint and the town have a highlighted form; other
        // pins keep their image.
        const std::shared_ptr<Image> current = GetImage();
        if (on && current == activatedWaypointImage_)
            SetImage(activatedWaypointHighlightedImage_, false);
        else if (on && current == townImage_)
            SetImage(townHighlightedImage_, false);
        else if (!on && current == activatedWaypointHighlightedImage_)
            SetImage(activatedWaypointImage_, false);
        else if (!on && current == townHighlightedImage_)
            SetImage(townImage_, false);
        SetSize(GetSize());
    }

    void MapPin::DrawBackground(const DrawContext& context)
    {
        Picture::DrawBackground(context);
        // Pushed after the background is drawn and popped at the end of DrawOverlay, so the tint
        // also covers what is drawn between the two. Both calls must test the same condition or
        // the tint stack goes out of balance; hasNoAreas_ is set only in the constructor.
        if (hasNoAreas_)
            PushTintColour(context, kNoAreasColour);
    }

    void MapPin::DrawOverlay(const DrawContext& context)
    {
        Picture::DrawOverlay(context);
        const float width = GetWidth(), height = GetHeight();
        if (questLocation)
        {
            // Visited wins over revealed, and a pin that is neither gets no quest icon.
            const std::shared_ptr<Image>& icon = visited_ ? visitedQuestLocationImage_ : revealed_ ? revealedQuestLocationImage_ : nullptr;
            if (Loaded(icon))
                DrawImageAt(icon, context, {(width - float(icon->width)) / 2.0f, (height - float(icon->height)) / 2.0f});
        }
        if (visited_ && Loaded(ladderImage_))
            DrawImageAt(ladderImage_, context, {15.0f, -21.0f});
        // Centred across the pin, with its bottom edge 10 below the pin's centre: on a pin 40
        // high, an icon 50 high starts at y -20 and ends at 30.
        if (playerHere && Loaded(playerImage_))
            DrawImageAt(playerImage_, context, {(width - float(playerImage_->width)) / 2.0f, height / 2.0f - float(playerImage_->height) + 10.0f});
        if (hasNoAreas_)
            PopTintColour(context);
    }
}
