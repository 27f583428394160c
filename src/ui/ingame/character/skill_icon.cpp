/*
 * Shows a skill's picture with its support squares and turns a press and release on it into a
 * click. The picture is looked up once, when the skill or image is set, while the supports are
 * read from the weakly held skill at each draw. The font size doubles as the side of the squares,
 * so OnSizeChanged, which derives it from the height, scales both. A click spans two handlers: the
 * press takes the mouse capture, and the release counts only if this icon still holds it.
 */
#include "ui/ingame/character/skill_icon.h"

#include <algorithm>
#include <cmath>

#include "platform/text/text_font.h"
#include "ui/controls/ui_root.h"
#include "ui/image_library.h"
#include "ui/ingame/common/hud_support.h"
#include "ui/text_drawing.h"

namespace UI
{
    // Solves the two line equations by determinants. The lines are endless, so the result may lie
    // outside both point pairs. For (0,0)-(2,2) and (0,2)-(2,0), d is 8, m is 0 and o is 4, which
    // gives (1, 1). A result of (0, 0) can also be a real crossing at the origin, so callers can't
    // tell the two cases apart.
    FloatPoint IntersectLines(FloatPoint p, FloatPoint q, FloatPoint r, FloatPoint t)
    {
        const float d = (t.y - r.y) * (p.x - q.x) - (p.y - q.y) * (t.x - r.x);
        if (std::fabs(d) < 0.001f)
            return {0.0f, 0.0f};
        const float m = p.x * q.y - p.y * q.x;
        const float o = r.y * t.x - t.y * r.x;
        const float inverse = 1.0f / d;
        return {((t.x - r.x) * m - (p.x - q.x) * o) * inverse, ((t.y - r.y) * m - (p.y - q.y) * o) * inverse};
    }
}

namespace UI::Controls::InGame
{
    namespace
    {
        constexpr std::uint16_t kInitialFontSize = 18;
        constexpr std::int32_t kIconButton = 1;

        FontDescriptor IconFont(std::uint16_t size)
        {
            FontDescriptor font(StyleString(L"$fontName"), false, false, 1.0f, false, size);
            font.Load();
            return font;
        }
    }

    std::uint32_t SkillIcon::SupportColour(std::int32_t colourIndex)
    {
        switch (colourIndex)
        {
        case 1: return 0x8CFF2E10u;
        case 2: return 0x8C01D901u;
        case 3: return 0x8C5882FFu;
        case 4: return 0x8CFFFFFFu;
        // An unknown index makes the square invisible, but DrawOverlay still draws its letter in
        // white.
        default: return 0u;
        }
    }

    SkillIcon::SkillIcon()
    {
        SetPropagateProperties(false);
        SetBackgroundDisplayType(kBackgroundStretch);
        SetFont(IconFont(kInitialFontSize));
    }

    SkillIcon::SkillIcon(const WeakSkill& skill) : SkillIcon() { SetSkill(skill); }

    SkillIcon::~SkillIcon() = default;

    void SkillIcon::SetSkill(const WeakSkill& skill)
    {
        // Cleared first, so that each early way out below leaves no picture of the previous skill.
        SetBackground(nullptr);
        skill_ = skill;
        const SkillPtr held = skill.lock();
        if (!held)
            return;
        const auto* level = held->GetSkillData().Get<Data::GrantedEffectsPerLevel_Row>();
        const auto* active = level != nullptr ? level->ActiveSkill().Get<Data::ActiveSkills_Row>() : nullptr;
        if (active != nullptr && !active->Icon().empty())
            SetBackground(ImageLibrary::Get().FindTextureImage(std::wstring(active->Icon())));
    }

    void SkillIcon::SetImage(const std::wstring& name)
    {
        skill_.reset();
        SetBackground(ImageLibrary::Get().Find(name));
    }

    void SkillIcon::OnSizeChanged()
    {
        Frame::OnSizeChanged();
        // The support squares are as tall as the letters in them: a quarter of the icon.
        const float size = std::clamp(std::trunc(GetHeight() * 0.25f), 0.0f, 65535.0f);
        const auto points = static_cast<std::uint16_t>(size);
        // IconFont loads a font at each call, so one is made only when the whole size changes:
        // heights from 96 to 99 all give 24.
        if (points != GetFont().GetSize())
            SetFont(IconFont(points));
    }

    void SkillIcon::DrawOverlay(const DrawContext& context)
    {
        Frame::DrawOverlay(context);
        const FontDescriptor& font = GetFont();
        letters_.Rewind();
        ForEachSupportSquare([&](const FloatRect& rect, std::uint32_t colour, wchar_t letter) {
            DrawFilledRectangle(colour, rect, context);
            // A single character without a terminator, so its length has to be passed along with
            // it.
            const wchar_t text[1] = {letter};
            DrawText(rect, context, font, std::wstring_view(text, 1), 1, Platform::kTextCentre | Platform::kTextVCentre | Platform::kTextSingleLine,
                     0xFFFFFFFFu, 0xFF000000u, 0, &letters_);
        });
    }

    void SkillIcon::OnMouseDown(MouseEventArgs& args)
    {
        Frame::OnMouseDown(args);
        // A handler of the press may have taken the icon out of the tree.
        UIRoot* root = GetUIRoot();
        if (args.button != kIconButton || root == nullptr || !ContainsScreenPoint({args.screenX, args.screenY}))
            return;
        args.handled = true;
        // With the capture, the release arrives here even if the pointer has left the icon by
        // then.
        root->SetMouseCapture(this);
    }

    void SkillIcon::OnMouseUp(MouseEventArgs& args)
    {
        Frame::OnMouseUp(args);
        UIRoot* root = GetUIRoot();
        // Without the capture the press began elsewhere or was taken over, so the release is no
        // click.
        if (args.button != kIconButton || root == nullptr || root->GetCapturedControl() != this)
            return;
        args.handled = true;
        // Let go before the click is raised, so a handler may take the capture itself. A release
        // outside the icon ends the press without a click.
        root->ReleaseMouseCapture();
        if (ContainsScreenPoint({args.screenX, args.screenY}))
            Clicked.Raise(this);
    }
}
