#pragma once
// The picture of one of the character's skills: the active skill's icon stretched over the control
// and, along its right edge, one small square per support that modifies the skill, in the support's
// colour with its letter. Skills-bar slots, minion frames, chooser entries, selector cells and the
// skill popup all show skills through it. A left press and release over it raises Clicked.

#include <cstdint>
#include <memory>
#include <string>

#include "game/components/actor_skill.h"
#include "ui/controls/standard/frame.h"
#include "ui/text_drawing.h"
#include "utility/event.h"

namespace UI
{
    // Where the line through p and q meets the line through r and t; (0, 0) for lines that are
    // (nearly) parallel.
    FloatPoint IntersectLines(FloatPoint p, FloatPoint q, FloatPoint r, FloatPoint t);
}

namespace UI::Controls::InGame
{
    using SkillPtr = std::shared_ptr<Game::Components::ActorSkill>;
    using WeakSkill = std::weak_ptr<Game::Components::ActorSkill>;

    class SkillIcon : public Standard::Frame
    {
    public:
        // The colour of a support's square by its colour index (0: nothing visible).
        static std::uint32_t SupportColour(std::int32_t colourIndex);

        SkillIcon();
        explicit SkillIcon(const WeakSkill& skill);
        ~SkillIcon() override;

        // Shows the skill's active-skill icon; nothing for a gone skill or one without an active
        // skill. The icon never keeps the skill alive: a skill that goes leaves its last picture.
        void SetSkill(const WeakSkill& skill);
        // Forgets the skill and shows a named UI image (no support squares).
        void SetImage(const std::wstring& name);
        SkillPtr GetSkill() const { return skill_.lock(); }

        // Calls fn(rect, colour, letter) for each support square in drawing order (local units).
        template <typename Fn>
        void ForEachSupportSquare(Fn&& fn) const;

        // Its update is its frame's: at rest while no layout is pending.
        bool HasUpdateWork() const override { return FrameUpdateWork<SkillIcon>(); }
        void DrawOverlay(const DrawContext& context) override;
        void OnSizeChanged() override;
        void OnMouseDown(MouseEventArgs& args) override;
        void OnMouseUp(MouseEventArgs& args) override;

        Utility::Event<SkillIcon*> Clicked;

    private:
        WeakSkill skill_;
        // The support letters and their outlines, drawn every frame.
        TextGlyphCache letters_;
    };
}

#include "data/granted_effect_tables.h"
#include "data/monster_type_tables.h"

namespace UI::Controls::InGame
{
    template <typename Fn>
    void SkillIcon::ForEachSupportSquare(Fn&& fn) const
    {
        const SkillPtr skill = skill_.lock();
        if (!skill)
            return;
        const float s = static_cast<float>(GetFont().GetSize());
        const float width = GetWidth(), height = GetHeight();
        FloatRect rect{width - s, 0.0f, width, s};
        for (const Data::RowReference& support : skill->GetSupports())
        {
            const auto* level = support.Get<Data::GrantedEffectsPerLevel_Row>();
            if (level == nullptr || !level->ActiveSkill().IsNull())
                continue;
            const auto* effect = level->GrantedEffect().Get<Data::GrantedEffects_Row>();
            if (effect == nullptr || effect->Text13().empty())
                continue;
            fn(rect, SupportColour(effect->Colour()), effect->Text13().front());
            rect.top += s;
            rect.bottom = rect.top + s;
            if (rect.bottom > height)
            {
                rect.top = 0.0f;
                rect.bottom = s;
                rect.left -= s;
                rect.right = rect.left + s;
            }
        }
    }
}
