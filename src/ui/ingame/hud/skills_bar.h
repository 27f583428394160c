#pragma once
// The skills bar: the player's eight skill slots (three mouse buttons, five keys), each showing the
// skill the server assigned to it, dimmed and annotated when it cannot be used, with the recharge
// state of counted uses, a turning circle on active auras and the name of its key. A left press on
// a slot opens the skill chooser; the choice shows at once and goes to the server. A detonate
// button shows above the bar while the player has remote mines out.

#include <array>
#include <set>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "game/components/life.h"
#include "ui/controls/standard/frame.h"
#include "ui/ingame/character/skill_chooser.h"
#include "ui/ingame/character/skill_icon.h"
#include "ui/ingame/character/skill_popup.h"
#include "ui/ingame/common/hud_support.h"
#include "ui/text_drawing.h"
#include "world/components/actor.h"

namespace Sessions
{
    class InstanceSession;
}

namespace UI::Controls::Standard
{
    class ImageButton;
}

namespace UI::Controls::InGame
{
    class SkillsBar : public Standard::Frame, private Game::ActorListener, private Game::LifeListener, private Game::SkillListListener
    {
    public:
        static constexpr std::size_t kSlotCount = 8;

        struct Slot
        {
            SkillIcon* icon = nullptr;
            SkillPtr skill;
        };

        SkillsBar();
        ~SkillsBar() override;

        void SetSession(Sessions::InstanceSession* session);
        // The chooser the in-game UI holds; none: a slot press opens nothing.
        void SetSkillChooser(SkillChooser* chooser) { chooser_ = chooser; }

        // Mouse kind 1 left, 4 middle, 2 right; every other kind gives nothing.
        SkillPtr GetMouseSkill(std::uint32_t kind) const;
        // Key slot 0-4.
        SkillPtr GetSlotSkill(std::size_t index) const;
        void RefreshKeyText(std::size_t index);
        void RefreshDetonateKeyText();
        // The "detonate_mines" key: the same as a click on the detonate button.
        void DetonateMines();
        void SetSkillPopupsShown(bool shown);

        void Update(float totalTime, float elapsed) override;
        void DrawOverlay(const DrawContext& context) override;
        void OnFontChanged() override;

        // What the bar shows, for the in-game UI and tests.
        const Slot& GetSlot(std::size_t index) const { return slots_[index]; }
        bool IsInTown() const { return inTown_; }
        std::uint32_t GetAuraAngle() const { return auraAngle_; }
        Standard::ImageButton* GetDetonateButton() const { return detonateButton_; }
        const std::wstring& GetKeyText(std::size_t index) const { return keyTexts_[index]; }
        const std::wstring& GetDetonateKeyText() const { return detonateKeyText_; }

        // The cost of a skill with the pools as given; negative or above the paying pool is short.
        static std::int32_t ComputeCost(const Game::Components::ActorSkill& skill);
        // The recharge overlay of a skill at a tick count: uses still recharging, the swept part's
        // and the rest's alpha, and the sweep angle (radians clockwise from straight up).
        struct Recharge
        {
            std::int32_t recharging = 0;
            std::uint32_t sweptAlpha = 0;
            std::uint32_t restAlpha = 0;
            float sweep = 0.0f;
        };
        static Recharge ComputeRecharge(const Game::Components::ActorSkill& skill, std::uint32_t now);

    private:
        void OnActionLockChanged(bool locked) override;
        void OnLifeChanged(Game::Components::Life& life) override;
        void OnSkillsChanging(Game::Components::Actor& actor) override;
        void OnSkillsChanged(Game::Components::Actor& actor) override;

        void AssignSlots(const std::array<std::uint8_t, 6>& mouse, const std::array<std::uint8_t, 10>& keys);
        void AssignSlotIds(const std::array<std::uint16_t, kSlotCount>& ids);
        void SetSlotSkill(std::size_t index, const SkillPtr& skill);
        void ClearSlot(std::size_t index);
        void UpdateSlotUsability(std::size_t index, std::int32_t life, std::int32_t pool);
        void OnIconMouseDown(Element* icon, MouseEventArgs* args);
        void OnSkillChosen(std::size_t index, const SkillPtr& skill);
        void OnDetonateClicked(Element* button);
        // The points of a recharge sweep that depend on the icon's size alone: the centre, where the
        // rays at 0 and 2 pi leave the icon, and the corners that split the fans. A frame's sweep
        // finds only where the ray at its own angle leaves.
        struct SweepShape
        {
            // The size it was made for; NaN until made (and a NaN size is made at every draw).
            float w = std::numeric_limits<float>::quiet_NaN(), h = std::numeric_limits<float>::quiet_NaN();
            FloatPoint centre;
            float corner = 0.0f;
            std::array<float, 4> breaks{};
            std::array<FloatPoint, 4> breakEdges{};
            FloatPoint start, end;

            void Make(float width, float height);
            // Where the ray at an angle (clockwise from straight up, 0 to 2 pi) leaves the icon.
            FloatPoint Edge(float angle) const;
        };
        void DrawRecharge(std::size_t index, std::uint32_t now, const DrawContext& context);
        Game::GameObject* LocalPlayer() const;
        // Leaves the player's components and drops the skills they own.
        void ReleasePlayer();
        void Unbind();

        Sessions::InstanceSession* session_ = nullptr;
        ObjectWatch player_;
        Game::Components::Actor* actor_ = nullptr;
        Game::Components::Life* life_ = nullptr;
        SkillChooser* chooser_ = nullptr;
        bool inTown_ = false;
        std::array<Slot, kSlotCount> slots_{};
        std::array<SweepShape, kSlotCount> sweeps_{};
        std::array<std::wstring, 5> keyTexts_;
        std::wstring detonateKeyText_;
        // The texts drawn over the slots every frame: stored-use counts, then the key names.
        TextGlyphCache useCountText_, keyText_;
        std::int32_t lastLife_ = 0;
        std::int32_t lastPool_ = 0;
        // The (skill, recharge time) pairs already warned about: drawn every frame, said once.
        std::set<std::pair<std::uint16_t, std::int32_t>> warnedRecharges_;
        std::shared_ptr<Image> mouseButtonsImage_, auraFrameImage_, auraCircleImage_;
        float buttonSize_ = 0, topButtonGap_ = 0, bottomButtonGap_ = 0;
        float mouseSkillsX_ = 0, mouseSkillsY_ = 0, keySkillsX_ = 0, keySkillsY_ = 0;
        float mouseIconX_ = 0, mouseIconY_ = 0;
        FontDescriptor keyFont_;
        std::uint32_t numberColour_ = 0;
        std::uint32_t dimNumberColour_ = 0;
        Standard::ImageButton* detonateButton_ = nullptr;
        std::uint32_t auraAngle_ = 0;
    };
}
