/*
 * Shows the name, detail lines, life and energy shield of one watched object in a bordered frame.
 * SetTarget builds both texts, picks the border by rarity and joins the target's Life as a
 * listener, after which OnLifeChanged keeps the two bar fractions current. Layout then fits the
 * frame to the measured name by choosing how many border tiles go on each side of the middle
 * piece. Draw and the bar width getters work from that tile count and the fractions, so the texts
 * must be set before Layout runs, and Layout before the sizes mean anything.
 */
#include "ui/ingame/hud/target_frame.h"

#include <cmath>
#include <utility>

#include "data/stats_tables.h"
#include "data/item_component_tables.h"
#include "game/client/render.h"
#include "game/components/player.h"
#include "game/components/stats.h"
#include "items/mods.h"
#include "session/instance_session.h"
#include "client_world/client_world.h"
#include "ui/image_library.h"
#include "ui/ingame/common/hud_support.h"
#include "world/components/magic_properties.h"

namespace UI::Controls::InGame
{
    namespace
    {
        // One source shared by the whole program, returned by reference so that it can be both
        // called and replaced. Being a local static, it is built on first use and does not depend
        // on the initialisation order of other files.
        std::function<std::wstring(const Game::GameObject&)>& NameSource()
        {
            static std::function<std::wstring(const Game::GameObject&)> source;
            return source;
        }

        // Both arrays are indexed by the rarity number, as is borders_, so their order must stay
        // the same. Each tag opens a brace that SetTarget closes after the name.
        const wchar_t* const kRarityNames[4] = {L"Normal", L"Magic", L"Rare", L"Unique"};
        const wchar_t* const kRarityTags[4] = {L"<colour:rgb(255,255,255)>{", L"<colour:rgb(136,136,255)>{", L"<colour:rgb(255,255,119)>{",
                                               L"<colour:rgb(255,144,55)>{"};

        // Resistance or vulnerability lines of the elemental and chaos values passing a test.
        template <typename Test>
        void ResistanceLines(std::wstring& out, const std::int32_t values[4], Test passes, const wchar_t* prefix)
        {
            // Three passing elements fold into one line; otherwise each gets its own. With the
            // test v > 0, the values 40, 20, 0, 10 give lines for Fire, Cold and Chaos. A zero
            // passes neither of the tests used below, so it adds no line.
            if (passes(values[0]) && passes(values[1]) && passes(values[2]))
                out += std::wstring(prefix) + L"Elemental Damage\n";
            else
            {
                const wchar_t* const names[3] = {L"Fire", L"Cold", L"Lightning"};
                for (int i = 0; i < 3; ++i)
                    if (passes(values[i]))
                        out += std::wstring(prefix) + names[i] + L"\n";
            }
            if (passes(values[3]))
                out += std::wstring(prefix) + L"Chaos\n";
        }
    }

    std::wstring GetObjectDisplayName(const Game::GameObject& object)
    {
        // A source that is set replaces the Render text entirely, even when it returns an empty
        // name.
        if (NameSource())
            return NameSource()(object);
        const auto* render = object.GetComponent<Game::Components::Render>("Render");
        return render != nullptr ? render->displayText : std::wstring();
    }

    std::function<std::wstring(const Game::GameObject&)> SetObjectDisplayNameSource(std::function<std::wstring(const Game::GameObject&)> source)
    {
        // The former source goes back to the caller, who can restore it later.
        return std::exchange(NameSource(), std::move(source));
    }

    TargetFrame::TargetFrame()
    {
        target_.lost.Subscribe(this, &TargetFrame::OnTargetLost);
        const float normal = std::trunc(StyleNumber(L"$globalFontSizeNormal"));
        // Nine tenths of the normal size, cut to a whole number: 25 gives 22.5, then 22.
        nameFont_ = FontDescriptor(StyleString(L"$fontName"), false, false, 1.0f, false, static_cast<std::uint16_t>(std::trunc(normal * 0.9f)));
        nameFont_.Load();
        detailsFont_ = StyleFont(L"$fontName", L"$globalFontSizeSmall");
        auto& images = ImageLibrary::Get();
        for (int r = 0; r < 4; ++r)
        {
            const std::wstring base = std::wstring(L"Art/2DArt/UIImages/HUD/EntityFrame") + kRarityNames[r];
            borders_[r] = {images.Find(base + L"Left"), images.Find(base + L"Repeat"), images.Find(base + L"Middle"), images.Find(base + L"Right")};
        }
        lifeBar_ = images.Find(L"Art/2DArt/UIImages/HUD/EntityLifeBar");
        shieldBar_ = images.Find(L"Art/2DArt/UIImages/HUD/EntityShieldBar");

        nameLabel_ = new Standard::AdvancedLabel();
        nameLabel_->SetFont(nameFont_);
        // Layout measures this label's width to size the frame, so the label has to follow its
        // text.
        nameLabel_->SetAutoSize(true, true);
        nameLabel_->SetY(5.0f);
        children.Append(nameLabel_);
        detailsLabel_ = new Standard::AdvancedLabel();
        detailsLabel_->SetFont(detailsFont_);
        detailsLabel_->SetAutoSize(true, true);
        detailsLabel_->SetY(GetHeight() + 10.0f);
        detailsLabel_->SetTextAlign(1);
        children.Append(detailsLabel_);
        Layout();
    }

    TargetFrame::~TargetFrame()
    {
        // SetSession drops the target only if a session was set, so the second call covers a
        // target without one. Otherwise the target's Life would keep a listener pointer to a
        // destroyed frame.
        SetSession(nullptr);
        SetTarget(nullptr);
    }

    void TargetFrame::SetSession(Sessions::InstanceSession* session)
    {
        if (session_ != nullptr)
            SetTarget(nullptr);
        session_ = session;
    }

    void TargetFrame::OnLifeChanged(Game::Components::Life& life)
    {
        // The percent becomes the fraction that the bar width is multiplied by: 50 gives 0.5, half
        // a bar.
        lifeFraction_ = static_cast<float>(WholePercent(life.GetLifePool().GetCurrent(), life.GetLifePool().GetMaximum())) / 100.0f;
        const auto& shield = life.GetEnergyShieldPool();
        shieldFraction_ = static_cast<float>(WholePercent(shield.GetCurrent(), shield.GetMaximum())) / 100.0f;
    }

    void TargetFrame::SetTarget(Game::GameObject* target)
    {
        // From the watch's loss the target is already forgotten, while its Life is still there to leave.
        if (life_ != nullptr)
            life_->RemoveListener(this);
        life_ = nullptr;
        nameLabel_->SetText(std::wstring());
        detailsLabel_->SetText(std::wstring());
        target_.Watch(target);
        if (target == nullptr)
            return;
        life_ = target->GetComponent<Game::Components::Life>("Life");
        if (life_ != nullptr)
        {
            // Joining comes with a direct call, so the bars show this target's pools at once and
            // not only after its next change.
            life_->AddListener(this);
            OnLifeChanged(*life_);
        }

        std::int32_t rarity = 0;
        std::wstring name;
        std::wstring details;
        auto* magic = target->GetComponent<Game::Components::ObjectMagicProperties>("ObjectMagicProperties");
        if (magic != nullptr)
        {
            // The texts are made once and kept by the state; making them is the only change.
            auto& mods = const_cast<Items::ModState&>(magic->GetMods());
            rarity = static_cast<std::int32_t>(mods.GetRarity());
            // Name words take precedence over the object's own name. Without them the display name
            // is used, and affixes are added for rarity 1 alone.
            if (!mods.GetNameWords().empty())
                name = Items::Mods::BuildNameFromWords(mods);
            else
            {
                name = GetObjectDisplayName(*target);
                if (rarity == 1)
                    name = Items::Mods::BuildAffixedName(name, mods);
            }
            if (auto* stats = target->GetComponent<Game::Components::Stats>("Stats"))
            {
                const auto& lookup = stats->GetLookup();
                // The order must match the names in ResistanceLines: fire, cold, lightning, chaos.
                // That is why 314 is read before 313.
                const std::int32_t values[4] = {lookup.GetStatValue(314), lookup.GetStatValue(313), lookup.GetStatValue(315), lookup.GetStatValue(316)};
                ResistanceLines(details, values, [](std::int32_t v) { return v > 0; }, L"Resists ");
                ResistanceLines(details, values, [](std::int32_t v) { return v < 0; }, L"Vulnerable to ");
            }
            for (const std::wstring& line : mods.GetImplicitStatTexts())
                details += line + L"\n";
            for (const std::wstring& line : mods.GetExplicitStatTexts())
                details += line + L"\n";
            // Mods without a row, or whose row has no buff, add nothing.
            for (const Items::ItemMod& mod : mods.GetExplicitMods())
                if (const auto* row = mod.mod.Get<Data::Mods_Row>())
                    if (const auto* buff = row->Buff().Get<Data::BuffDefinitions_Row>())
                        details += std::wstring(buff->Description()) + L"\n";
        }
        else if (auto* player = target->GetComponent<Game::Components::Player>("Player"))
            name = player->GetName() + L" (Level " + std::to_wstring(player->GetLevel()) + L")";

        // Added before the colour tag closes, so the mark takes the rarity's colour too.
        if (life_ != nullptr && life_->GetCurrentLife() <= 0)
            name += L" (Corpse)";
        if (rarity >= 0 && rarity <= 3)
        {
            border_ = &borders_[rarity];
            name = kRarityTags[rarity] + name + L"}";
        }
        nameLabel_->SetText(name);
        detailsLabel_->SetText(details);
        Layout();
    }

    void TargetFrame::Layout()
    {
        if (target_.Get() == nullptr || nameLabel_->GetText().empty())
            return;
        const float w = nameLabel_->GetWidth();
        if (w < 0.01f)
            return;
        const float middle = ImageWidth(border_->middle), repeat = ImageWidth(border_->repeat);
        // Tiles on each side of the middle piece, at least two. With a middle of 100, a tile of 20
        // and a name of 250, the covered width goes 180, 220, 260, so n ends at 4. The upper bound
        // ends the loop for an extreme width.
        std::uint32_t n = 2;
        // A repeat tile of no width can never cover the name: two tiles then, as the least.
        if (repeat > 0.0f)
            while (w > middle + 2.0f * static_cast<float>(n) * repeat && n < 100000)
                ++n;
        repeatCount_ = n;
        const float r = static_cast<float>(n) * repeat;
        // The count comes from the name and the images, never from the frame's own size, so when
        // OnSizeChanged runs Layout again it reaches the same result.
        SetSizeXY(ImageWidth(border_->left) + middle + ImageWidth(border_->right) + 2.0f * r, ImageHeight(border_->middle));
        const float detailsY = GetHeight() + 10.0f;
        if (detailsLabel_->GetPosition().y != detailsY)
            detailsLabel_->SetY(detailsY);
        detailsLabel_->CentreHorizontally();
        nameLabel_->CentreInParent();
    }

    // Must stay equal to b in Draw. Four tiles of 20 on each side give 160 + 176 = 336.
    float TargetFrame::GetBarWidth() const { return 2.0f * static_cast<float>(repeatCount_) * ImageWidth(border_->repeat) + 176.0f; }

    // Rounded up, so a little life still shows: 0.01 of 336 is 3.36, drawn as 4.
    float TargetFrame::GetLifeBarWidth() const { return std::ceil(lifeFraction_ * GetBarWidth()); }

    void TargetFrame::OnSizeChanged()
    {
        Frame::OnSizeChanged();
        Layout();
    }

    void TargetFrame::OnScreenResized(FloatSize size)
    {
        Frame::OnScreenResized(size);
        Layout();
    }

    void TargetFrame::Draw(const DrawContext& context)
    {
        if (target_.Get() == nullptr)
            return;
        const float r = static_cast<float>(repeatCount_) * ImageWidth(border_->repeat);
        const float b = 2.0f * r + 176.0f;
        const float h = ImageHeight(lifeBar_);
        DrawFilledRectangle(0xC8000000u, {46.0f, 24.0f, 51.0f + b + 10.0f, 29.0f + h + 10.0f}, context);
        if (lifeFraction_ > 0.0f)
            DrawImageScaled(lifeBar_, context, {51.0f, 29.0f}, {std::ceil(lifeFraction_ * b), h});
        if (shieldFraction_ > 0.0f)
        {
            // The shield is added over the life bar at the same position, so both remain visible.
            // The block ends the additive mode before the border is drawn.
            AdditiveDrawing additive(context);
            DrawImageScaled(shieldBar_, context, {51.0f, 29.0f}, {std::ceil(shieldFraction_ * b), h});
        }
        // The pieces run left to right and add up to the width set in Layout. With a left piece of
        // 50, r of 80 and a middle of 100, they start at 0, 50, 130, 230 and 310.
        const float lw = ImageWidth(border_->left), mw = ImageWidth(border_->middle);
        DrawImageAt(border_->left, context, {0.0f, 0.0f});
        DrawImageTiled(border_->repeat, context, {lw, 0.0f}, {r, GetHeight()}, false, false, false);
        DrawImageAt(border_->middle, context, {lw + r, 0.0f});
        DrawImageTiled(border_->repeat, context, {lw + r + mw, 0.0f}, {r, GetHeight()}, false, false, false);
        DrawImageAt(border_->right, context, {lw + 2.0f * r + mw, 0.0f});
        // The base draw comes last, so what it draws lies over the bars and border.
        Frame::Draw(context);
    }
}
