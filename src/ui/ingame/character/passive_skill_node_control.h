#pragma once
// One passive of the passive skill tree: its icon cut to a disc, a frame whose art tells a keystone,
// a notable and a plain passive apart and shows whether it is allocated, can be allocated or
// neither, the glows, and a tooltip with the name, stat lines, status and flavour text. A click
// (press and release inside it with the left button) raises Clicked; the tree view answers it.

#include <memory>
#include <string>
#include <vector>

#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/frame.h"
#include "utility/event.h"

namespace Skills
{
    class PassiveSkillAllocation;
    class PassiveSkillNode;
}

namespace UI::Controls::InGame
{
    class PassiveSkillNodeControl : public Standard::Frame
    {
    public:
        bool HasUpdateWork() const override { return FrameUpdateWork<PassiveSkillNodeControl>(); }
        // The lines stay owned by the caller (the node caches its own) and outlive the control.
        PassiveSkillNodeControl(const Skills::PassiveSkillNode& node, const std::vector<std::wstring>& descriptionLines);
        ~PassiveSkillNodeControl() override;
        // A control stands for one node of one view; it is not copied.
        Element* Clone() const override { return nullptr; }

        // Flags, frame and tooltip from the character's allocation; unchanged flags change nothing,
        // so the status line keeps its wording while only the points change.
        void UpdateState(const Skills::PassiveSkillAllocation& state);
        void SetHintGlow(bool on);

        void Draw(const DrawContext& context) override;
        void OnMouseDown(MouseEventArgs& args) override;
        void OnMouseUp(MouseEventArgs& args) override;

        Utility::Event<PassiveSkillNodeControl*> Clicked;

        const Skills::PassiveSkillNode& GetNode() const { return *node_; }
        bool IsIconOnly() const { return iconOnly_; }
        bool IsAllocated() const { return allocated_; }
        bool CanAllocate() const { return canAllocate_; }
        bool HasHintGlow() const { return hintGlowOn_; }
        // Null until the first state update.
        const std::shared_ptr<Image>& GetCurrentFrame() const { return *currentFrame_; }
        const std::shared_ptr<Image>& GetFrameImage(int index) const { return frames_[index]; }
        const std::shared_ptr<Image>& GetIcon() const { return icon_; }
        // Null for an icon-only node.
        Standard::ThemedLabel* GetTooltipLabel() const { return tooltip_; }

        // Frame image indices.
        static constexpr int kFrameNormal = 0, kFrameCanAllocate = 1, kFrameActive = 2;
        // The tints of an icon that is not allocated, and the saturation of both.
        static constexpr float kCanAllocateTint = 0.79f, kUnallocatedTint = 0.58f, kUnallocatedSaturation = 0.4f;
        // The disc's radius as a share of half the control's width.
        static constexpr float kDiscRadius = 0.667f;

    private:
        void DrawDisc(const DrawContext& context, float hw, float hh) const;

        const Skills::PassiveSkillNode* node_;
        const std::vector<std::wstring>* descriptionLines_;
        bool iconOnly_ = false;
        std::shared_ptr<Image> icon_;
        std::shared_ptr<Image> frames_[3];
        std::shared_ptr<Image> allocatedGlow_;
        std::shared_ptr<Image> hintGlow_;
        const std::shared_ptr<Image>* currentFrame_ = &kNoImage;
        Standard::ThemedLabel* tooltip_ = nullptr;
        bool allocated_ = false;
        bool canAllocate_ = false;
        bool hintGlowOn_ = false;
        bool stateSet_ = false;

        static const std::shared_ptr<Image> kNoImage;
    };
}
