#pragma once
// The strip of the character's skills on the character panel: one cell per skill that has data,
// eight visible at a time behind a clip window, scrolled sideways by the scroll bar under it, with
// a frame around the chosen skill. Hovering a cell shows the skill's popup; pressing it chooses the
// skill, which the selector announces (again when it is already the chosen one).

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "ui/controls/layout/layout_frame.h"
#include "ui/controls/standard/frame.h"
#include "ui/controls/standard/scrollbar.h"
#include "ui/ingame/character/skill_icon.h"
#include "utility/event.h"

namespace UI::Controls::InGame
{
    class SkillSelector : public Standard::Frame
    {
    public:
        bool HasUpdateWork() const override { return FrameUpdateWork<SkillSelector>(); }
        static constexpr float kCellSize = 90.0f;
        // A cell's width and its left margin: the distance from one cell to the next.
        static constexpr float kCellPitch = 100.0f;
        static constexpr std::int32_t kVisibleCells = 8;

        SkillSelector();
        ~SkillSelector() override;

        // Rebuilds the cells from the list and chooses a skill: the chosen one while it is still
        // listed, else the first listed skill with data. The selector keeps the skills weakly: a
        // skill that goes leaves a cell whose press announces nothing.
        void SetSkills(const std::vector<SkillPtr>& skills);
        // Frames the skill's cell and announces the skill when it is listed.
        void Select(std::uint16_t skillId);

        void Draw(const DrawContext& context) override;

        // Raised with the chosen skill.
        Utility::Event<const SkillPtr&> SkillSelected;

        // The parts, for the panel and tests.
        Standard::Frame* GetClipFrame() const { return clipFrame_; }
        Layout::FlowFrame* GetStrip() const { return strip_; }
        Standard::Frame* GetHighlight() const { return highlight_; }
        Standard::Scrollbar* GetScrollbar() const { return scrollbar_; }
        std::uint16_t GetSelectedId() const { return selectedId_; }
        // The cell of a listed skill; null when it has none.
        Standard::Frame* GetCell(std::uint16_t skillId) const;
        std::size_t GetCellCount() const { return idsByCell_.size(); }

    private:
        Standard::Frame* MakeCell(const SkillPtr& skill);
        void OnCellMouseDown(Element* cell, MouseEventArgs* args);
        void OnScroll(Standard::Scrollbar* bar, Standard::ScrollEventArgs* args);
        void ScrollStrip();

        std::shared_ptr<Image> background_;
        Standard::Frame* clipFrame_ = nullptr;
        Layout::FlowFrame* strip_ = nullptr;
        // In the chosen cell, or in no tree before anything is chosen and while cells are remade.
        Standard::Frame* highlight_ = nullptr;
        Standard::Scrollbar* scrollbar_ = nullptr;
        std::uint16_t selectedId_ = 0;
        std::unordered_map<std::uint16_t, Standard::Frame*> cellsById_;
        std::unordered_map<const Element*, std::uint16_t> idsByCell_;
        std::vector<WeakSkill> skills_;
    };
}
