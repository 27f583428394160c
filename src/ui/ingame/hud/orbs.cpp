/*
 * Turns life, mana and energy-shield values into the source rectangles and positions of globe
 * images. A control watches a target object and listens to its Life component; SetTarget also
 * calls OnLifeChanged once, so the values are filled in at once. OnLifeChanged does all the
 * arithmetic and stores it in geometry_, and Draw only reads that. Vertical positions run
 * downwards from the top of the globe, so a fuller pool has a smaller top offset. The listener
 * must be removed before the control or the component goes away, which the destructors and the
 * lost event do through SetTarget(nullptr).
 */
#include "ui/ingame/hud/orbs.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "game/game_object.h"
#include "ui/image_library.h"
#include "ui/ingame/common/hud_support.h"
#include "utility/log.h"

namespace UI::Controls::InGame
{
    namespace
    {
        // The globe is 315 units across. Chord relies on 24806.25 being this radius squared and on
        // the inverse below, so the three must change together. It gives 0 at heights 0 and 315, 1
        // at 157.5, and NaN outside that range.
        constexpr float kRadius = 157.5f;
        constexpr float kInverseRadius = 0.0063492064f;

        Game::Components::Life* LifeOf(Game::GameObject* object)
        {
            return object != nullptr ? object->GetComponent<Game::Components::Life>("Life") : nullptr;
        }

        FloatRect RectOf(const std::shared_ptr<Image>& image)
        {
            // A missing image gives an all-zero rectangle, which PoolOrb::Draw also reads as
            // having no reserved part.
            if (!image)
                return {};
            return {static_cast<float>(image->left), static_cast<float>(image->top), static_cast<float>(image->right),
                    static_cast<float>(image->bottom)};
        }

        // The width of the globe's circle at a height, relative to its diameter.
        float Chord(float height) { return std::sqrt(24806.25f - (height - kRadius) * (height - kRadius)) * kInverseRadius; }
    }

    std::int32_t UnreservedMaximum(std::int32_t maximum, std::int32_t flatReserved, std::int32_t percentReserved)
    {
        const float product = static_cast<float>(std::int64_t{maximum} * percentReserved);
        // The percentage part is rounded up: a maximum of 101 with 50 percent reserved gives 50.5,
        // so 51 is taken. With 20 flat as well, 30 remain.
        const double percent = std::ceil(static_cast<double>(product * 0.01f));
        const double unreserved = static_cast<double>(maximum) - flatReserved - percent;
        if (!(unreserved > 0.0))
            return 0;
        // Negative reservations can push the result past the 32-bit range, so it is capped before
        // the cast.
        return unreserved >= 2147483647.0 ? 2147483647 : static_cast<std::int32_t>(unreserved);
    }

    Orb::Orb()
    {
        target_.lost.Subscribe(this, &Orb::OnTargetLost);
        mouseEnabled = true;
        keyboardEnabled = false;
        valueLabel_ = new Standard::ThemedLabel();
        children.Append(valueLabel_);
        valueLabel_->SetVisible(false);
        valueLabel_->SetHorizontalAnchor(kAnchorCentre, valueLabel_->anchorOffset);
        valueLabel_->SetBackgroundColour(0);
        valueLabel_->SizeChanged.Subscribe(this, &Orb::OnLabelSizeChanged);
    }

    // With a null target life_ ends up null, so OnLifeChanged is not called on a derived part that
    // is already destroyed.
    Orb::~Orb() { SetTarget(nullptr); }

    void Orb::SetTarget(Game::GameObject* target)
    {
        // Uses the old component, so it must still exist when the lost event arrives. Without this
        // step it would keep notifying this control about a target it no longer shows.
        if (life_ != nullptr)
            life_->RemoveListener(this);
        target_.Watch(target);
        // A null target or one without Life leaves the last text and geometry as they were.
        life_ = LifeOf(target);
        if (life_ != nullptr)
        {
            life_->AddListener(this);
            OnLifeChanged(*life_);
        }
    }

    void Orb::SetPinned(bool pinned)
    {
        // Unpinning only clears the flag; the label is hidden at the next mouse leave.
        pinned_ = pinned;
        if (pinned)
        {
            PlaceLabel();
            valueLabel_->SetVisible(true);
        }
    }

    void Orb::PlaceLabel()
    {
        // Puts the label's bottom edge 15 units above the globe: a height of 40 gives a y of -55.
        // It depends on the label's height, hence the call on each size change.
        const float y = -valueLabel_->GetHeight() - 15.0f;
        if (valueLabel_->GetPosition().y != y)
            valueLabel_->SetY(y);
    }

    void Orb::OnSizeChanged()
    {
        Frame::OnSizeChanged();
        PlaceLabel();
    }

    void Orb::OnMouseEnter(MouseEventArgs& args)
    {
        Frame::OnMouseEnter(args);
        PlaceLabel();
        valueLabel_->SetVisible(true);
    }

    void Orb::OnMouseLeave(MouseEventArgs& args)
    {
        Frame::OnMouseLeave(args);
        if (!pinned_)
            valueLabel_->SetVisible(false);
    }

    void Orb::Update(float totalTime, float elapsed)
    {
        Frame::Update(totalTime, elapsed);
        if (pinned_)
        {
            // Applied again on every update, so a pinned label comes back even if something else
            // hid it.
            PlaceLabel();
            valueLabel_->SetVisible(true);
        }
    }

    PoolOrb::PoolOrb(Kind kind) : kind_(kind)
    {
        auto& images = ImageLibrary::Get();
        const bool life = kind == Kind::Life;
        background_ = images.Find(life ? L"Art/2DArt/UIImages/HUD/OrbLifeBackground" : L"Art/2DArt/UIImages/HUD/OrbManaBackground");
        content_ = images.Find(life ? L"Art/2DArt/UIImages/HUD/OrbLifeContent" : L"Art/2DArt/UIImages/HUD/OrbManaContent");
        foreground_ = images.Find(life ? L"Art/2DArt/UIImages/HUD/OrbLifeForeground" : L"Art/2DArt/UIImages/HUD/OrbManaForeground");
        reserved_ = images.Find(life ? L"Art/2DArt/UIImages/HUD/OrbReservedLife" : L"Art/2DArt/UIImages/HUD/OrbReserved");
        trim_ = images.Find(L"Art/2DArt/UIImages/HUD/OrbReservedTrim");
        // The foreground image sets the control's size, and the other layers are placed relative
        // to its top left corner.
        SetSizeXY(ImageWidth(foreground_), ImageHeight(foreground_));
    }

    void PoolOrb::OnLifeChanged(Game::Components::Life& life)
    {
        const auto& pool = kind_ == Kind::Life ? life.GetLifePool() : life.GetManaPool();
        const std::int32_t m = pool.GetMaximum();
        const std::int32_t c = pool.GetCurrent();
        // Stored unsigned; Draw casts it back to signed so that a negative value shows no liquid.
        current_ = static_cast<std::uint32_t>(c);
        const std::int32_t u = UnreservedMaximum(m, pool.flatReserved, pool.percentReserved);
        geometry_.unreservedMaximum = u;
        const std::int64_t reserved = std::int64_t{m} - u;

        std::wostringstream text;
        // Opens a brace that each branch below has to close after its last line of text.
        text << L"<outlinecolour:argb(220,0,0,0)>{";
        if (kind_ == Kind::Life)
        {
            const auto& shield = life.GetEnergyShieldPool();
            if (u != m)
                text << L"Reserved Life: " << reserved << L"\n";
            text << L"Life: " << current_ << L" / " << m << L"\nShield: " << shield.GetCurrent() << L" / " << shield.GetMaximum() << L"}";
        }
        else
        {
            if (u != m)
                text << L"Mana Reserved: " << reserved << L"\n";
            text << L"Mana: " << current_ << L" / " << m << L"}";
        }
        GetValueLabel().SetText(text.str());

        const float h = ImageHeight(content_);
        // Clamping covers negative reservations, where the unreserved maximum exceeds the maximum
        // and the reserved share would fall below 0.
        const float rf = m <= 0 ? 0.0f : std::clamp(static_cast<float>(reserved) / static_cast<float>(m), 0.0f, 1.0f);
        const float rp = h * rf;
        // The fill is measured against the unreserved maximum, so a pool at its usable limit
        // reaches up to the reserved layer. A zero maximum counts as empty and avoids the
        // division.
        const float lf = u == 0 ? 0.0f : std::clamp(static_cast<float>(current_) / static_cast<float>(u), 0.0f, 1.0f);
        // Example with a 300-high image, a maximum of 1000, 600 unreserved and 300 current: the
        // reserve takes the top 120, half of the other 180 is filled, and the liquid starts at
        // 210.
        const float top = rp + (h - rp) * (1.0f - lf);
        geometry_.contentSource = RectOf(content_);
        // The source and the drawing offset move down by the same amount, so the liquid is cut off
        // at the top and not shifted.
        geometry_.contentSource.top += top;
        geometry_.contentOffset = {0.0f, top};
        // Cleared on every change, so a reserve that has ended leaves no layer or trim behind.
        geometry_.reservedSource = {};
        geometry_.trimX = geometry_.trimY = geometry_.trimWidth = 0.0f;
        if (rf > 0.0f)
        {
            geometry_.reservedSource = RectOf(reserved_);
            geometry_.reservedSource.bottom = geometry_.reservedSource.top + rp - 3.0f;
            const float wf = std::clamp(Chord(rp), 0.0f, 1.0f);
            const float trimWidth = ImageWidth(trim_);
            geometry_.trimWidth = trimWidth * wf;
            geometry_.trimY = rp - 3.0f;
            // Aligns the trim's right end with the globe's edge at that height. For a reserve 120
            // deep the chord is about 0.971, so the trim ends near 310.5 of 315.
            geometry_.trimX = kRadius + kRadius * wf - trimWidth * wf;
        }
        // The new text may have changed the label's size, so a pinned label is placed again.
        if (IsPinned())
            SetPinned(true);
    }

    void PoolOrb::Draw(const DrawContext& context)
    {
        // Order matters: background, liquid, reserved layer with its trim, then the foreground
        // over them all.
        DrawImageAt(background_, context, {0.0f, 0.0f});
        if (current_ > 0 && static_cast<std::int32_t>(current_) > 0)
            DrawImageSubRect(content_, context, geometry_.contentOffset, geometry_.contentSource);
        const FloatRect& r = geometry_.reservedSource;
        if (r.left != 0.0f || r.top != 0.0f || r.right != 0.0f || r.bottom != 0.0f)
        {
            DrawImageSubRect(reserved_, context, {0.0f, 0.0f}, r);
            DrawImageScaled(trim_, context, {geometry_.trimX, geometry_.trimY}, {geometry_.trimWidth, ImageHeight(trim_)});
        }
        DrawImageAt(foreground_, context, {0.0f, 0.0f});
        Frame::Draw(context);
    }

    ShieldOrbOverlay::ShieldOrbOverlay()
    {
        target_.lost.Subscribe(this, &ShieldOrbOverlay::OnTargetLost);
        // Takes no mouse input, as it lies over the life globe, which shows its numbers on hover.
        mouseEnabled = false;
        edgeOverlap_ = StyleNumber(L"$shieldOrbEdgeOverlap");
        trimEdgeOverlap_ = StyleNumber(L"$shieldTrimOrbEdgeOverlap");
        trimTopOverlap_ = StyleNumber(L"$shieldTrimOrbTopOverlap");
        auto& images = ImageLibrary::Get();
        for (int i = 0; i < 4; ++i)
            crescents_[i] = images.Find(L"Art/2DArt/UIImages/HUD/Shield" + std::to_wstring(i));
        trim_ = images.Find(L"Art/2DArt/UIImages/HUD/ShieldTrim");
        // Needs trim_ loaded first. The style names count from 1 and the images from 0, so Shield0
        // goes with $shield1TrimWidthPercent.
        for (int i = 0; i < 4; ++i)
            trimWidths_[i] = StyleNumber(L"$shield" + std::to_wstring(i + 1) + L"TrimWidthPercent") * ImageWidth(trim_);
    }

    ShieldOrbOverlay::~ShieldOrbOverlay() { SetTarget(nullptr); }

    void ShieldOrbOverlay::SetTarget(Game::GameObject* target)
    {
        if (life_ != nullptr)
            life_->RemoveListener(this);
        target_.Watch(target);
        life_ = LifeOf(target);
        if (life_ != nullptr)
        {
            life_->AddListener(this);
            OnLifeChanged(*life_);
        }
    }

    void ShieldOrbOverlay::OnLifeChanged(Game::Components::Life& life)
    {
        const auto& shield = life.GetEnergyShieldPool();
        current_ = static_cast<std::uint32_t>(shield.GetCurrent());
        maximum_ = static_cast<std::uint32_t>(shield.GetMaximum());
        // Avoids dividing by zero below. The old geometry stays, and Draw skips it while current_
        // is 0.
        if (maximum_ == 0)
            return;
        const float q = static_cast<float>(maximum_) / static_cast<float>(life.GetLifePool().GetMaximum());
        // The limits are exclusive: a shield of 300 against 1000 life is 0.3 and picks crescent 1,
        // while exactly 0.25 picks 0.
        const int pick = q > 0.49f ? 3 : q > 0.375f ? 2 : q > 0.25f ? 1 : 0;
        geometry_.crescent = pick;
        const auto& crescent = crescents_[pick];
        const float tw = trimWidths_[pick];
        const float f = std::min(1.0f, static_cast<float>(current_) / static_cast<float>(maximum_));
        const float h = ImageHeight(crescent);
        // The fill line measured from the top: a 300-high crescent at 75 percent starts at 75.
        const float y = h - h * f;
        geometry_.fillY = y;
        geometry_.source = RectOf(crescent);
        geometry_.source.top += y;
        // Aligns the crescent's right edge with the 315-wide globe, moved outwards by the overlap:
        // a width of 100 and an overlap of 5 give 220.
        geometry_.crescentX = 315.0f - ImageWidth(crescent) + edgeOverlap_;
        float wf = Chord(y);
        if (!std::isfinite(wf))
        {
            // A crescent taller than the globe puts the fill line outside it.
            LOG_WARN(L"Shield crescent " << pick << L" is taller than the globe");
            // This also makes the trim's height 0, so no NaN reaches the drawing.
            wf = 0.0f;
        }
        const float trimImageWidth = ImageWidth(trim_);
        geometry_.trimHeight = ImageHeight(trim_) * wf;
        geometry_.trimWidth = tw;
        // The right end follows the globe's edge at the fill line. The overlap shrinks in the same
        // ratio as the trim's width, and the check avoids dividing by the width of an empty image.
        geometry_.trimX = kRadius + kRadius * wf - tw + (trimImageWidth > 0.0f ? tw / trimImageWidth : 0.0f) * trimEdgeOverlap_;
        geometry_.trimY = y - ImageHeight(trim_) + trimTopOverlap_;
    }

    void ShieldOrbOverlay::Draw(const DrawContext& context)
    {
        // The crescent index is -1 until a shield has been seen, so it is tested before it indexes
        // the array.
        if (geometry_.crescent >= 0 && current_ > 0 && static_cast<std::int32_t>(current_) > 0)
        {
            // Lives only in this block, so the base frame below is drawn after the additive scope
            // has ended.
            AdditiveDrawing additive(context);
            DrawImageSubRect(crescents_[geometry_.crescent], context, {geometry_.crescentX, geometry_.fillY}, geometry_.source);
            DrawImageScaled(trim_, context, {geometry_.trimX, geometry_.trimY}, {geometry_.trimWidth, geometry_.trimHeight});
        }
        Frame::Draw(context);
    }
}
