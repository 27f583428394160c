/*
 * Creates the card's labels and description box once, then refills them from a map pin's data row
 * each time a location is shown. Show picks the pictures, sizes the card to its background,
 * composes the text and only then measures the labels to centre them. The pictures are not child
 * elements: DrawBackground paints them, placing the icons by the title's current width. Show does
 * not change the card's own visibility, which is left to the caller.
 */
#include "ui/ingame/world/waypoint_popup.h"

#include "data/map_tables.h"
#include "data/monster_world_tables.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/picture.h"
#include "ui/drawing.h"
#include "ui/image_library.h"
#include "ui/ingame/common/hud_support.h"
#include "ui/ingame/world/map_pin.h"

namespace UI::Controls::InGame
{
    namespace
    {
        constexpr float kLabelX = 40.0f;
        // The title and subtitle lines are vertical centres, not top edges: Show subtracts half of
        // a label's height from them.
        constexpr float kTitleLine = 33.5f;
        constexpr float kSubtitleLine = 72.5f;
        constexpr float kIconGap = 10.0f;
        constexpr float kInfoMargin = 13.0f;

        // A picture can be found and still have no texture; it then counts as absent, both for the
        // fallback picture and for the icons.
        bool PopupArtLoaded(const std::shared_ptr<Image>& image) { return image && image->texture; }
    }

    WaypointPopup::WaypointPopup(std::int32_t difficulty) : difficulty_(difficulty)
    {
        const FontDescriptor font = StyleFont(L"$fontName", L"$globalFontSizeNormal");
        const auto smallSize = static_cast<std::uint16_t>(StyleNumber(L"$globalFontSizeSmall"));

        title_ = new Standard::AdvancedLabel();
        children.Append(title_);
        title_->SetFont(font);
        title_->SetForegroundColour(StyleColour(L"$buttonTextColour"));
        title_->SetX(kLabelX);

        subtitle_ = new Standard::AdvancedLabel();
        children.Append(subtitle_);
        subtitle_->SetFont(font);
        subtitle_->SetFontSize(smallSize);
        subtitle_->SetForegroundColour(0xFFFFFFFFu);
        subtitle_->SetX(kLabelX);

        description_ = new Standard::Frame();
        children.Append(description_);
        description_->SetPropagateProperties(false);
        description_->SetBackgroundColour(StyleColour(L"$globalBackgroundColour"));
        description_->SetPosition(25.0f, 92.0f);
        description_->SetWidth(474.0f);

        separator_ = new Standard::Picture();
        description_->children.Append(separator_);
        separator_->SetSource(L"Art/2DArt/UIImages/Separator", true);
        separator_->SetHorizontalAnchor(kAnchorCentre, separator_->anchorOffset);
        // Placed once by hand, because the subscription below only reports later size changes.
        PlaceSeparator(description_);
        description_->SizeChanged.Subscribe(this, &WaypointPopup::PlaceSeparator);

        info_ = new Standard::AdvancedLabel();
        description_->children.Append(info_);
        info_->SetFont(font);
        info_->SetFontSize(smallSize);
        info_->SetForegroundColour(StyleColour(L"$globalBorderColour"));
        info_->SetPosition(kInfoMargin, kInfoMargin);
        // The width is fixed and the height follows the wrapped text; Show reads that height to
        // size the box around it.
        info_->SetAutoSize(false, true);
        info_->SetWidth(464.0f);
    }

    WaypointPopup::~WaypointPopup()
    {
        if (description_ != nullptr)
            description_->SizeChanged.Unsubscribe(this, &WaypointPopup::PlaceSeparator);
    }

    void WaypointPopup::PlaceSeparator(Element*) { separator_->SetY(description_->GetHeight() - 11.0f); }

    void WaypointPopup::Show(const Data::RowReference& pin, bool travelable)
    {
        // Both arguments are stored before the row is looked up, because OnPlayerStateChanged
        // repeats the call with them. Before the first real location the stored pin is empty, and
        // such a repeat ends at the null check.
        pin_ = pin;
        travelable_ = travelable;
        const auto* row = pin.Get<Data::MapPins_Row>();
        if (row == nullptr)
            return;

        ImageLibrary& images = ImageLibrary::Get();
        std::shared_ptr<Image> picture = images.Find(kPictureFolder + std::wstring(row->PopupImage()));
        if (!PopupArtLoaded(picture))
            picture = images.Find(std::wstring(kPictureFolder) + L"1_default");
        background_ = picture;
        SetSizeXY(ImageWidth(background_), ImageHeight(background_));

        title_->SetText(std::wstring(row->Name()));
        std::wstring text(row->Description());
        // Assigned on each call, null included, so an icon from the previous location does not
        // stay on the card.
        townIcon_ = IsTown(*row, difficulty_) ? images.Find(L"Art/2DArt/UIImages/WorldPanel/TownPinIcon") : nullptr;
        const Data::RowReference& waypoint = GetWaypointArea(*row, difficulty_);
        // A waypoint area is enough for the icon; the travel line also needs travelable. The line
        // break is added only after a description, so the travel line can stand alone without a
        // blank line above it.
        if (const auto* area = waypoint.Get<Data::WorldAreas_Row>())
        {
            waypointIcon_ = images.Find(std::wstring(kPictureFolder) + L"WaypointIcon");
            if (travelable)
            {
                if (!text.empty())
                    text += L'\n';
                text += L"Click to travel to ";
                text += area->Name();
            }
        }
        else
            waypointIcon_ = nullptr;

        if (!text.empty())
            info_->SetText(text);
        description_->SetVisible(!text.empty());
        // The text's top offset, its height and a lower margin: text 40 high gives 13 + 40 + 13 =
        // 66. The size change also moves the separator, to 55 in this case.
        description_->SetHeight(text.empty() ? 0.0f : info_->GetPosition().y + info_->GetHeight() + kInfoMargin);

        const auto areas = GetAreas(*row, difficulty_);
        if (areas.empty())
            subtitle_->SetText(L"<red>{HAS NO AREAS}");
        else
        {
            // The waypoint's own area is preferred, since a location can span several areas;
            // otherwise the first one speaks for it, which exists because the list is not empty
            // here.
            const Data::RowReference& shown = waypoint ? waypoint : areas[0];
            const auto* area = shown.Get<Data::WorldAreas_Row>();
            if (area == nullptr)
                subtitle_->SetText(L"");
            else if (area->HidesMonsterLevel())
                subtitle_->SetText(L"Town");
            else
                subtitle_->SetText(L"Monster level: " + std::to_wstring(area->MonsterLevel()));
        }
        // Done after the texts are set, as the heights depend on them: a title 20 high starts at
        // 33.5 - 10 = 23.5.
        title_->SetY(kTitleLine - title_->GetHeight() / 2.0f);
        subtitle_->SetY(kSubtitleLine - subtitle_->GetHeight() / 2.0f);
    }

    float WaypointPopup::TownIconX() const
    {
        return PopupArtLoaded(townIcon_) ? title_->GetPosition().x + title_->GetWidth() + kIconGap : 0.0f;
    }

    float WaypointPopup::WaypointIconX() const
    {
        if (!PopupArtLoaded(waypointIcon_))
            return 0.0f;
        // Starts where the town icon would and moves on only if that icon is drawn. With a title
        // 100 wide the first icon is at 40 + 100 + 10 = 150; a town icon 30 wide puts the waypoint
        // icon at 190.
        float x = title_->GetPosition().x + title_->GetWidth() + kIconGap;
        if (PopupArtLoaded(townIcon_))
            x += float(townIcon_->width) + kIconGap;
        return x;
    }

    void WaypointPopup::DrawBackground(const DrawContext& context)
    {
        Frame::DrawBackground(context);
        if (PopupArtLoaded(background_))
            DrawImageAt(background_, context, {0.0f, 0.0f});
        if (PopupArtLoaded(townIcon_))
            DrawImageAt(townIcon_, context, {TownIconX(), kTitleLine - float(townIcon_->height) / 2.0f});
        if (PopupArtLoaded(waypointIcon_))
            DrawImageAt(waypointIcon_, context, {WaypointIconX(), kTitleLine - float(waypointIcon_->height) / 2.0f});
    }
}
