/*
 * Draws a fixed layout of class icon, name and two bars, fed by a player's life component. The
 * constructor registers the frame as a life listener and watches the player's game object; each
 * life change stores two fractions, which Draw turns into bar widths. When the object goes, the
 * frame lets go of the component and draws on with the last fractions and its own copy of the
 * name.
 */
#include "ui/ingame/hud/local_player_frame.h"

#include "game/components/player.h"
#include "game/game_object.h"
#include "ui/controls/ui_root.h"
#include "ui/image_library.h"
#include "ui/ingame/common/hud_support.h"
#include "ui/ingame/common/hud_services.h"

namespace UI::Controls::InGame
{
    const wchar_t* CharacterClassKey(std::uint32_t classIndex)
    {
        static const wchar_t* const keys[7] = {L"StrDexInt", L"Str", L"Dex", L"Int", L"StrDex", L"StrInt", L"DexInt"};
        return classIndex < 7 ? keys[classIndex] : L"";
    }

    LocalPlayerFrame::LocalPlayerFrame(Game::Components::Player& player) : name_(player.GetName())
    {
        object_.lost.Subscribe(this, &LocalPlayerFrame::OnPlayerLost);
        object_.Watch(&player.GetGameObject());
        SetFont(StyleFont(L"$fontName", L"$globalFontSizeSmall"));
        SetForegroundColour(StyleColour(L"$globalTextColour", 0xFFFFFFFFu));
        life_ = player.GetGameObject().GetComponent<Game::Components::Life>("Life");
        if (life_ != nullptr)
        {
            life_->AddListener(this);
            // Called once by hand so that the bars start with the current values. Without a life
            // component both fractions stay 0.
            OnLifeChanged(*life_);
        }
        nameLabel_ = new Standard::AdvancedLabel();
        nameLabel_->SetForegroundColour(StyleColour(L"$globalLabelTextColour", 0xFFFFFFFFu));
        nameLabel_->GetOwnFormat().GetDefaultStyle().outline = 0xFF000000u;
        nameLabel_->SetAutoSize(true, true);
        children.Append(nameLabel_);
        nameLabel_->SetText(player.GetName());

        auto& images = ImageLibrary::Get();
        background_ = images.Find(L"Art/2DArt/UIImages/HUD/LocalPlayerBackground");
        classIcon_ = images.Find(std::wstring(L"Art/2DArt/UIImages/Social/Icon") + CharacterClassKey(player.GetClass()));
        lifeBar_ = images.Find(L"Art/2DArt/UIImages/HUD/LocalPlayerLifeFill");
        shieldBar_ = images.Find(L"Art/2DArt/UIImages/HUD/LocalPlayerEnergyShieldFill");
        SetSizeXY(ImageWidth(background_), ImageHeight(background_));

        iconFrame_ = new Standard::Frame();
        iconFrame_->SetSizeXY(ImageWidth(classIcon_), ImageHeight(classIcon_));
        iconFrame_->mouseEnabled = true;
        children.Append(iconFrame_);
        iconFrame_->MouseDown.Subscribe(this, &LocalPlayerFrame::OnClassIconMouseDown);

        // The frame must have its size by now, as the name gets the width to the right of x = 144.
        // The position centres the font size on y = 23.5, so size 15 puts the label at y = 16.
        FontDescriptor font = nameLabel_->GetFont();
        font.ShrinkToFit(20, player.GetName(), GetWidth() - 144.0f);
        nameLabel_->SetFont(font);
        nameLabel_->SetPosition(144.0f, 23.5f - static_cast<float>(nameLabel_->GetFont().GetSize()) * 0.5f);
    }

    LocalPlayerFrame::~LocalPlayerFrame() { OnPlayerLost(); }

    void LocalPlayerFrame::OnPlayerLost()
    {
        object_.Watch(nullptr);
        // The component must not keep a pointer to a destroyed frame. The destructor comes here
        // too; after an earlier loss life_ is null and nothing is removed twice.
        if (life_ != nullptr)
            life_->RemoveListener(this);
        life_ = nullptr;
    }

    void LocalPlayerFrame::OnLifeChanged(Game::Components::Life& life)
    {
        // A percentage of 57 becomes 0.57, which Draw shows as 91.2 of the full 160 units.
        lifeFraction_ = static_cast<float>(WholePercent(life.GetLifePool().GetCurrent(), life.GetLifePool().GetMaximum())) * 0.01f;
        const auto& shield = life.GetEnergyShieldPool();
        shieldFraction_ = static_cast<float>(WholePercent(shield.GetCurrent(), shield.GetMaximum())) * 0.01f;
    }

    void LocalPlayerFrame::OnClassIconMouseDown(Element*, MouseEventArgs* args)
    {
        if (args == nullptr || args->button != 2)
            return;
        OpenPlayerMenu(std::wstring(), name_, false, true);
    }

    void LocalPlayerFrame::Draw(const DrawContext& context)
    {
        // Drawn back to front. The shield bar starts at the life bar's corner and is additive, so
        // it brightens that bar instead of hiding it; the background image comes after both,
        // outside the additive scope.
        DrawFilledRectangle(0xC8000000u, {148.0f, 57.0f, 337.0f, 97.0f}, context);
        DrawImageScaled(lifeBar_, context, {163.0f, 61.0f}, {lifeFraction_ * 160.0f, ImageHeight(lifeBar_)});
        {
            AdditiveDrawing additive(context);
            DrawImageScaled(shieldBar_, context, {163.0f, 61.0f}, {shieldFraction_ * 160.0f, ImageHeight(shieldBar_)});
        }
        DrawImageAt(background_, context, {0.0f, 0.0f});
        DrawImageAt(classIcon_, context, {0.0f, 0.0f});
        Frame::Draw(context);
    }
}
