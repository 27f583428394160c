/*
 * Builds and draws one node of the passive tree and turns a mouse press and release on it into a
 * click event. The constructor picks the art and fixes the size from the node's data row, and
 * UpdateState then copies the allocation's answers into cached flags, a frame choice and the
 * tooltip text. Draw works only from those cached members and the root's clock, so a change in the
 * allocation shows after the next UpdateState. Hidden rows take a shorter path throughout: icon
 * only, no tooltip and no mouse.
 */
#include "ui/ingame/character/passive_skill_node_control.h"

#include <algorithm>
#include <cmath>

#include "data/character_tables.h"
#include "stats/passive_skill_allocation.h"
#include "stats/passive_skill_graph.h"
#include "ui/controls/ui_root.h"
#include "ui/colour.h"
#include "ui/drawing.h"
#include "ui/image_library.h"

namespace UI::Controls::InGame
{
    namespace
    {
        // Rows follow the kind index chosen in the constructor (keystone, notable, plain). Columns
        // must stay in the order of kFrameNormal, kFrameCanAllocate and kFrameActive, because
        // UpdateState indexes the loaded images with those constants.
        constexpr const wchar_t* kFrameArt[3][3] = {
            {L"Art/2DArt/UIImages/PassiveSkillScreen/KeystoneFrameNormal", L"Art/2DArt/UIImages/PassiveSkillScreen/KeystoneFrameCanAllocate",
             L"Art/2DArt/UIImages/PassiveSkillScreen/KeystoneFrameActive"},
            {L"Art/2DArt/UIImages/PassiveSkillScreen/NotableFrameNormal", L"Art/2DArt/UIImages/PassiveSkillScreen/NotableFrameCanAllocate",
             L"Art/2DArt/UIImages/PassiveSkillScreen/NotableFrameActive"},
            {L"Art/2DArt/UIImages/PassiveSkillScreen/PassiveFrameNormal", L"Art/2DArt/UIImages/PassiveSkillScreen/PassiveFrameCanAllocate",
             L"Art/2DArt/UIImages/PassiveSkillScreen/PassiveFrameActive"},
        };
        constexpr const wchar_t* kAllocatedGlow = L"Art/2DArt/UIImages/PassiveSkillScreen/AllocatedGlow";
        constexpr const wchar_t* kCanAllocateGlow = L"Art/2DArt/UIImages/PassiveSkillScreen/CanAllocateGlow";
        constexpr int kNodeButton = 1;

        bool NodeArtDrawable(const std::shared_ptr<Image>& image) { return image && image->texture; }
        // An image that is missing or has no texture counts as zero wide, so sizing and centring
        // need no null checks of their own.
        float NodeArtWidth(const std::shared_ptr<Image>& image) { return NodeArtDrawable(image) ? float(image->width) : 0.0f; }
        float NodeArtHeight(const std::shared_ptr<Image>& image) { return NodeArtDrawable(image) ? float(image->height) : 0.0f; }

        std::uint32_t Grey(float v)
        {
            return PackColourARGB(1.0f, v, v, v);
        }
    }

    // Empty image that currentFrame_ points at before the first UpdateState, so dereferencing that
    // pointer is valid from construction on.
    const std::shared_ptr<Image> PassiveSkillNodeControl::kNoImage;

    // Only the addresses of the node and its lines are kept, so both must outlive the control. The
    // node must have a passive row, as it is dereferenced unchecked here and in UpdateState.
    PassiveSkillNodeControl::PassiveSkillNodeControl(const Skills::PassiveSkillNode& node, const std::vector<std::wstring>& descriptionLines)
        : node_(&node), descriptionLines_(&descriptionLines)
    {
        const Data::PassiveSkills_Row& row = *node.GetPassive();
        iconOnly_ = row.IsHidden();
        SetPropagateProperties(false);
        mouseEnabled = !iconOnly_;

        ImageLibrary& library = ImageLibrary::Get();
        // Keystone is tested first, so a row flagged as both keystone and notable gets the
        // keystone art.
        const int kind = row.IsKeystone() ? 0 : row.IsNotable() ? 1 : 2;
        for (int i = 0; i < 3; ++i)
            frames_[i] = library.Find(kFrameArt[kind][i]);
        if (kind == 2)
            allocatedGlow_ = library.Find(kAllocatedGlow);
        if (!iconOnly_)
        {
            tooltip_ = new Standard::ThemedLabel();
            tooltip_->SetPadding({10.0f, 10.0f, 10.0f, 10.0f});
            tooltip_->SetMaxWidth(1000.0f);
            SetAttachedControl(kAttachCursor, tooltip_);
        }
        if (!row.Icon().empty())
            icon_ = library.FindTextureImage(std::wstring(row.Icon()));

        if (iconOnly_)
            SetSizeXY(NodeArtWidth(icon_), NodeArtHeight(icon_));
        else
        {
            // Takes the largest width and height over the three frames, so a change of state never
            // resizes the control.
            float w = 0.0f, h = 0.0f;
            for (const auto& frame : frames_)
            {
                w = std::max(w, NodeArtWidth(frame));
                h = std::max(h, NodeArtHeight(frame));
            }
            SetSizeXY(w, h);
        }
    }

    PassiveSkillNodeControl::~PassiveSkillNodeControl() = default;

    void PassiveSkillNodeControl::UpdateState(const Skills::PassiveSkillAllocation& state)
    {
        const Data::RowReference& rowReference = node_->GetRow();
        const bool allocated = state.IsAllocatedOrOwnStart(rowReference);
        const bool canAllocate = state.CanAllocate(rowReference);
        // Both flags start false, so without stateSet_ a first update with neither flag set would
        // return here and leave the frame and tooltip empty.
        if (stateSet_ && allocated == allocated_ && canAllocate == canAllocate_)
            return;
        stateSet_ = true;
        allocated_ = allocated;
        canAllocate_ = canAllocate;
        // Can-allocate wins over allocated when both are set, while Draw tests allocated_ first.
        // The pointer refers into this object's own frames_ array.
        currentFrame_ = &frames_[canAllocate ? kFrameCanAllocate : allocated ? kFrameActive : kFrameNormal];
        // An icon-only node has a null tooltip_, so it must leave before the text is set.
        if (iconOnly_)
            return;

        const Data::PassiveSkills_Row& row = *node_->GetPassive();
        std::wstring text = L"<bigger>{";
        text += row.Name();
        text += L"}\n";
        for (const std::wstring& line : *descriptionLines_)
        {
            text += L'\n';
            text += line;
        }
        if (!allocated)
        {
            if (canAllocate)
                text += L"\n\n<dodgerblue>{Click to allocate}";
            else if (state.GetPointsLeft() != 0)
                text += L"\n\n<red>{Requirements not met}";
            else
                text += L"\n\nUnallocated";
        }
        if (!row.FlavourText().empty())
        {
            text += L"\n\n<colour:argb(255,175,96,37)>{<italic>{";
            text += row.FlavourText();
            text += L"}}";
        }
        tooltip_->SetText(text);
    }

    void PassiveSkillNodeControl::SetHintGlow(bool on)
    {
        hintGlowOn_ = on;
        hintGlow_ = on ? ImageLibrary::Get().Find(kCanAllocateGlow) : nullptr;
    }

    void PassiveSkillNodeControl::DrawDisc(const DrawContext& context, float hw, float hh) const
    {
        if (!NodeArtDrawable(icon_))
            return;
        const float iw = float(icon_->width), ih = float(icon_->height);
        // The disc's radius follows the control, not the icon: with a width of 60, hw is 30 and
        // the radius is 0.667 * 30, about 20.
        DrawTexturedDisc({hw, hh}, {iw / 2.0f, ih / 2.0f}, context, icon_, iw / 2.0f, kDiscRadius * hw);
    }

    void PassiveSkillNodeControl::Draw(const DrawContext& context)
    {
        const float hw = GetWidth() / 2.0f, hh = GetHeight() / 2.0f;
        auto centred = [&](const std::shared_ptr<Image>& image) {
            DrawImageAt(image, context, {hw - NodeArtWidth(image) / 2.0f, hh - NodeArtHeight(image) / 2.0f});
        };
        if (iconOnly_)
        {
            DrawImageAt(icon_, context, {hw - NodeArtWidth(icon_) / 2.0f, hh - NodeArtHeight(icon_) / 2.0f});
            return;
        }
        if (allocated_)
        {
            centred(allocatedGlow_);
            DrawDisc(context, hw, hh);
        }
        else
        {
            if (canAllocate_ && hintGlowOn_)
            {
                const UIRoot* root = GetUIRoot();
                const float t = root != nullptr ? root->totalTime : 0.0f;
                // The grey pulses between 0.2 and 1.0, repeating whenever t grows by pi / 2.2,
                // about 1.43. Without a root t stays 0 and the glow holds at 0.2.
                PushTintColour(context, Grey(0.2f + 0.8f * std::fabs(std::sin(2.2f * t))));
                centred(hintGlow_);
                PopTintColour(context);
            }
            const float tint = canAllocate_ ? kCanAllocateTint : kUnallocatedTint;
            PushTintColour(context, Grey(tint));
            if (context.batch != nullptr)
                context.batch->PushSaturation(kUnallocatedSaturation);
            DrawDisc(context, hw, hh);
            PopSaturation(context);
            PopTintColour(context);
        }
        // Drawn last, after the tint and saturation are popped, so the frame keeps its own colours
        // and lies over the disc.
        DrawImageAt(*currentFrame_, context, {0.0f, 0.0f});
    }

    void PassiveSkillNodeControl::OnMouseDown(MouseEventArgs& args)
    {
        Frame::OnMouseDown(args);
        UIRoot* root = GetUIRoot();
        if (args.button != kNodeButton || iconOnly_ || root == nullptr)
            return;
        // Capture marks the press as begun on this node; OnMouseUp accepts a release only while
        // this control still holds it.
        root->SetMouseCapture(this);
        args.handled = true;
    }

    void PassiveSkillNodeControl::OnMouseUp(MouseEventArgs& args)
    {
        Frame::OnMouseUp(args);
        UIRoot* root = GetUIRoot();
        if (args.button != kNodeButton || root == nullptr || root->GetCapturedControl() != this)
            return;
        root->ReleaseMouseCapture();
        args.handled = true;
        // Releasing outside the node cancels the click, though the capture is already given up and
        // the event handled.
        if (ContainsScreenPoint({args.screenX, args.screenY}))
            Clicked.Raise(this);
    }
}
