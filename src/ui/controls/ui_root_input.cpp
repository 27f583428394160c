// The UI root's per-frame walks, its layouts and the routing of window input through the tree.
#include "ui/controls/ui_root.h"
#include "ui/controls/application_focus.h"
#include "ui/float_to_int.h"

#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "ui/controls/element.h"
#include "ui/controls/standard/frame.h"
#include "ui/drawing.h"
#include "ui/font_resource.h"
#include "ui/renderer_2d.h"

namespace UI::Controls
{
    namespace
    {
        // Starts as true, so the application counts as active until an activation message says
        // otherwise; HandleWindowMessage then keeps it current through SetApplicationActive.
        bool g_applicationActive = true;
    }

    bool IsApplicationActive() { return g_applicationActive; }
    void SetApplicationActive(bool active) { g_applicationActive = active; }

    namespace Message = Platform::Message;

    namespace
    {
        constexpr std::uint32_t kLeftButtonDoubleClick = 0x0203;
        constexpr std::uint32_t kRightButtonDoubleClick = 0x0206;
        constexpr std::uint32_t kMiddleButtonDoubleClick = 0x0209;
        constexpr std::uint32_t kDeadChar = 0x0103;
        constexpr std::uint32_t kCaptureChanged = 0x0215;

        // Runs of "\" or "/" become one "/".
        std::wstring NormaliseSeparators(const std::wstring& path)
        {
            // The result is both the lookup key and the path handed to the loader: "ui\\/main" and
            // "ui/main" both become "ui/main". Letter case is left alone, so paths that differ
            // only in case are different layouts.
            std::wstring out;
            out.reserve(path.size());
            for (const wchar_t c : path)
            {
                if (c == L'\\' || c == L'/')
                {
                    if (out.empty() || out.back() != L'/')
                        out.push_back(L'/');
                }
                else
                    out.push_back(c);
            }
            return out;
        }

        // The button of a press, release or double click: 1 left, 2 right, 4 middle; 0 otherwise.
        std::int32_t ButtonOf(std::uint32_t message)
        {
            switch (message)
            {
            case Message::kLeftButtonDown: case Message::kLeftButtonUp: case kLeftButtonDoubleClick: return 1;
            case Message::kRightButtonDown: case Message::kRightButtonUp: case kRightButtonDoubleClick: return 2;
            case Message::kMiddleButtonDown: case Message::kMiddleButtonUp: case kMiddleButtonDoubleClick: return 4;
            default: return 0;
            }
        }
        bool IsPress(std::uint32_t m) { return m == Message::kLeftButtonDown || m == Message::kRightButtonDown || m == Message::kMiddleButtonDown; }
        bool IsRelease(std::uint32_t m) { return m == Message::kLeftButtonUp || m == Message::kRightButtonUp || m == Message::kMiddleButtonUp; }
        bool IsDoubleClick(std::uint32_t m) { return m == kLeftButtonDoubleClick || m == kRightButtonDoubleClick || m == kMiddleButtonDoubleClick; }

        // All four conditions must hold. The tab searches do not simply skip an element that fails
        // one: they may look inside it for a stop, so a plain container leads to the controls it
        // holds.
        bool IsTabCandidate(const Element& e) { return e.tabStop && e.IsEnabled() && e.acceptsFocus && e.IsShown(); }

        void FillWheel(MouseEventArgs& args, Platform::WParam wParam)
        {
            // The wheel distance is the signed high word, 120 to a notch. A high word of 0xFF88 is
            // -120 and gives wheelSteps 1 and wheelLines 3, so both counts are positive when the
            // wheel turns towards the user.
            const auto delta = static_cast<std::int16_t>((wParam >> 16) & 0xFFFF);
            args.wheelSteps = -(delta / 120);
            // Multiplied before dividing, so that part of a notch can still scroll: a delta of 60
            // gives 0 steps, but 3 * 60 / 120 = 1 and therefore -1 line.
            args.wheelLines = -(static_cast<std::int32_t>(UIRoot::GetWheelScrollLines()) * delta / 120);
        }
    }

    // --- Layouts and lifetime ---------------------------------------------------------------------

    void UIRoot::CreateRootFrame()
    {
        SetRootControl(nullptr);
        auto root = std::make_unique<Standard::Frame>();
        const auto& renderer = Renderer2D::Get();
        // The frame takes the renderer's reference size, not the back buffer's; the size in pixels
        // reaches the tree separately, through OnScreenResized.
        root->SetSize({static_cast<float>(renderer.referenceWidth), static_cast<float>(renderer.referenceHeight)});
        root->SetScaleMode(kScaleBoth);
        root->SetPropagateProperties(false);
        if (root->GetName() != L"root")
            root->SetName(L"root");
        SetRootControl(std::move(root));
    }

    void UIRoot::Reset()
    {
        loadedLayouts.clear();
        // These pointers do not own and lead into the tree that CreateRootFrame is about to
        // replace, so they are cleared before it goes. The layout list is emptied for the same
        // reason: the new frame holds none of them.
        captured = focused = topmost = hovered = attachedPopupOwner = tooltipOwner = nullptr;
        mouseArgs = MouseEventArgs{};
        keyArgs = KeyEventArgs{};
        CreateRootFrame();
    }

    bool UIRoot::LoadLayoutOnce(const std::wstring& path)
    {
        const std::wstring key = NormaliseSeparators(path);
        // The key is recorded only after the load returns, so a load that throws leaves the path
        // unrecorded and a later call tries again. The result is true whether the layout was
        // loaded now or earlier.
        if (!loadedLayouts.contains(key))
        {
            m_root->LoadLayout(key);
            loadedLayouts.insert(key);
        }
        return true;
    }

    bool UIRoot::IsLayoutLoaded(const std::wstring& path) const { return loadedLayouts.contains(NormaliseSeparators(path)); }

    std::int32_t UIRoot::OnResetDevice()
    {
        const Dispatching dispatching(*this);
        const DispatchScope scope;
        if (windowCapture)
            windowCapture(false);
        // The member is cleared before the control is told, so its handler already finds no
        // capture in force and anything it captures itself is not wiped out afterwards.
        Element* old = captured;
        captured = nullptr;
        if (old)
            old->OnMouseCaptureLost();
        attachedPopupOwner = nullptr;
        tooltipOwner = nullptr;
        const auto& renderer = Renderer2D::Get();
        // Only the low 16 bits of each back buffer dimension are passed on; a size such as 1920 by
        // 1080 goes through unchanged.
        m_root->OnScreenResized({static_cast<float>(static_cast<std::uint16_t>(renderer.backBufferWidth)),
                                 static_cast<float>(static_cast<std::uint16_t>(renderer.backBufferHeight))});
        return 0;
    }

    // --- Per frame --------------------------------------------------------------------------------

    void UIRoot::Update(std::uint32_t elapsedMilliseconds)
    {
        // Milliseconds become seconds: a frame of 16 gives 0.016. Elements receive both this step
        // and the running total.
        const float elapsed = static_cast<float>(elapsedMilliseconds) * 0.001f;
        totalTime += elapsed;
        UpdateControl(*m_root, totalTime, elapsed);
    }

    void UIRoot::UpdateControl(Element& control, float total, float elapsed)
    {
        // Here rather than in Update: screens may walk their tree with this call alone. One scope
        // for the whole walk: nothing is destroyed before it ends.
        const Dispatching dispatching(*this);
        const DispatchScope scope;
        // An element waiting for a font rests with updateWork false, and the walk would pass it by
        // for good. A changed load count makes every resting element in the whole tree be asked
        // again, even when the caller walks only part of it.
        if (const std::uint32_t loads = Resource::FontResource::LoadCount(); loads != m_fontLoadsSeen && m_root)
        {
            m_fontLoadsSeen = loads;
            AskForWorkEverywhere(*m_root);
        }
        try
        {
            UpdateSubtree(control, total, elapsed);
        }
        catch (...)
        {
            // The walk cleared the marks on its way down: the next one goes everywhere again
            // rather than lose what lay below the update that threw.
            MarkWorkEverywhere(control);
            throw;
        }
    }

    // The walk visits only elements with update work and those with work below them (Element's
    // updateWork and workBelow); the rest would have done nothing. It goes over the children a
    // control has when its own update is done. An update may remove or delete any element
    // (deletion waits for the walk's end): one that has left this root is not updated or walked
    // into, and the walk of a control stops when the control itself leaves. Children added during
    // the walk are updated from the next frame on; one that gains work before the walk reaches it
    // is updated in this frame, as it would have been when every element was visited.
    void UIRoot::UpdateSubtree(Element& control, float total, float elapsed)
    {
        if (control.updateWork)
        {
            control.Update(total, elapsed);
            // The update may have taken the control out of this root. Its memory is still there,
            // as deletion waits for the scope's end, but nothing below it may be updated any more.
            if (control.uiRoot != this)
                return;
            // Asked after the update, so an element that has just finished its work rests from the
            // next frame until something requests an update for it.
            control.updateWork = control.HasUpdateWork();
        }
        else if (control.uiRoot != this)
            return;
        if (!control.workBelow)
            return;
        // Set again below for each element still at work, and by any that gains work meanwhile.
        // A control that updates its own children keeps the mark: the walk does not look there.
        if (!control.updatesOwnChildren)
        {
            control.workBelow = false;
            const std::size_t count = control.children.Size();
            if (count == 1)
                // No sibling comes after it: nothing its update does to the list can be missed.
                UpdateChild(control, *control.children[0], total, elapsed);
            else if (count > 1)
                UpdateChildren(control, total, elapsed);
        }
        // Pop-ups and the tooltip are walked here even for a control that updates its own
        // children, since that exemption covers the child list alone.
        if (control.attachedCount > 0 || control.GetTooltip() != nullptr)
            UpdateAttached(control, total, elapsed);
    }

    void UIRoot::UpdateChild(Element& control, Element& child, float total, float elapsed)
    {
        // Tested before descending, so a resting subtree costs one check however large it is.
        if (child.HasWorkInSubtree())
            UpdateSubtree(child, total, elapsed);
        // Asked again because the update may have ended the child's work or moved the child
        // elsewhere. Only a child still walked from this control puts the mark back; without it
        // the next frame's walk would not come down here.
        if (child.HasWorkInSubtree() && child.WalkParent() == &control)
            control.workBelow = true;
    }

    void UIRoot::UpdateChildren(Element& control, float total, float elapsed)
    {
        // A snapshot of the list, as an update may change it; one list for the whole walk, each
        // level using the end of it, so that a frame allocates nothing once it has grown. A child
        // still in the list is still in this root while the control is.
        const std::size_t first = m_walk.size();
        // Each level appends behind the levels above it. With three children at the top and two
        // below the first of them, the top level uses entries 0 to 2 and the lower one 3 and 4,
        // which are gone again before the top level goes on.
        m_walk.insert(m_walk.end(), control.children.Items().begin(), control.children.Items().end());
        const std::size_t end = m_walk.size();
        // Walked by index, as a deeper level may grow the vector and move its storage, which would
        // invalidate an iterator or pointer into it.
        for (std::size_t i = first; i < end; ++i)
        {
            Element* child = m_walk[i];
            // An earlier sibling's update may have removed this child or given it another parent.
            // The pointer can still be read because deletion waits for the walk's end, but the
            // child is no longer this control's to update.
            if (child->parent == &control)
                UpdateChild(control, *child, total, elapsed);
            if (control.uiRoot != this)
                break;
        }
        // Drops this level's entries, giving the level above back the end of the list it expects;
        // the capacity stays for the next frame.
        m_walk.resize(first);
    }

    void UIRoot::UpdateAttached(Element& control, float total, float elapsed)
    {
        // The children were walked just before, and one of their updates may have removed this
        // control from the root.
        if (control.uiRoot != this)
            return;
        if (control.attachedCount > 0)
        {
            // A copy, as an update may open or close pop-ups. A slot is walked only while it still
            // holds the pop-up it held at the start, so one that was closed is left out and one
            // put in its place waits for the next frame.
            const auto popups = control.attachedControls;
            for (std::size_t slot = 0; slot < popups.size(); ++slot)
            {
                if (popups[slot] != nullptr && control.attachedControls[slot] == popups[slot])
                    UpdateChild(control, *popups[slot], total, elapsed);
                if (control.uiRoot != this)
                    return;
            }
        }
        // Read only now, since a pop-up's update may have changed the tooltip.
        if (Element* tip = control.GetTooltip())
            UpdateChild(control, *tip, total, elapsed);
    }

    namespace
    {
        // The control, then everything under it: children, attached popups and the tooltip.
        template <typename Visit>
        void VisitTree(Element& control, const Visit& visit)
        {
            // The control comes before what is under it. The loops run over the live lists, so a
            // visitor may set marks but must not add or remove elements.
            visit(control);
            for (Element* child : control.children.Items())
                VisitTree(*child, visit);
            for (Element* popup : control.attachedControls)
                if (popup != nullptr)
                    VisitTree(*popup, visit);
            if (Element* tip = control.GetTooltip())
                VisitTree(*tip, visit);
        }
    }

    void UIRoot::MarkWorkEverywhere(Element& control)
    {
        // updateWork needs no such repair: it is rewritten only after an Update has returned, so
        // the element that threw still has its own. A mark set on an element with nothing below
        // costs one needless look and is cleared by the next walk.
        VisitTree(control, [](Element& element) { element.workBelow = true; });
    }

    void UIRoot::AskForWorkEverywhere(Element& control)
    {
        VisitTree(control, [](Element& element) {
            // An element already at work is left alone, as the walk reaches it without being
            // asked.
            if (!element.updateWork && element.HasUpdateWork())
                element.RequestUpdate();
        });
    }

    void UIRoot::Render()
    {
        auto& batch = Renderer2D::Get().batch;
        // Leaves before any visible flag is touched, so a batch that cannot begin costs the frame
        // and changes nothing in the tree.
        if (batch.Begin() < 0)
            return;
        const Dispatching dispatching(*this);
        const DispatchScope scope;
        // The root's draw hides the topmost and focused controls, drawn on top after it: what
        // holds them is drawn afresh in this frame, as it was kept with one of them hidden or
        // shown, and in the next, as it is kept now with them hidden.
        NoteHiddenForDraw();
        if (topmost)
            topmost->visible = false;
        bool focusedVisible = false;
        if (focused)
        {
            // Read after topmost was hidden: a control that is both focused and topmost is saved
            // here as not visible, is skipped in the focused step and is drawn once, at the
            // topmost step.
            focusedVisible = focused->visible;
            focused->visible = false;
        }
        // What is drawn later lies on top, so the order of the steps is the stacking order: the
        // tree, the focused control, the tooltip, the topmost control and last the attached
        // pop-ups.
        DrawTopLevelControl(*m_root);
        if (focused)
        {
            focused->visible = focusedVisible;
            if (focusedVisible)
                DrawTopLevelControl(*focused);
        }
        if (tooltipOwner && tooltipOwner->visible)
            if (Element* tip = tooltipOwner->GetTooltip(); tip && tip->visible)
                DrawTopLevelControl(*tip);
        if (topmost)
        {
            topmost->visible = true;
            DrawTopLevelControl(*topmost);
        }
        if (attachedPopupOwner && attachedPopupOwner->visible && attachedPopupOwner->attachedCount > 0)
        {
            const FloatRect screen{0, 0, batch.BackBufferWidth(), batch.BackBufferHeight()};
            for (Element* popup : attachedPopupOwner->attachedControls)
                if (popup)
                    DrawControl(*popup, screen, popup->opacity, popup->brightness, popup->saturation);
        }
        NoteHiddenForDraw();
        batch.End();
    }

    void UIRoot::NoteHiddenForDraw() const
    {
        if (topmost)
            topmost->NoteDrawChange();
        if (focused)
            focused->NoteDrawChange();
    }

    void UIRoot::DrawTopLevelControl(Element& control)
    {
        const auto& batch = Renderer2D::Get().batch;
        // The clip is the whole back buffer and the colouring is the control's own. An ancestor's
        // clipping, or its opacity of 0.5, therefore has no effect on a control drawn through
        // here.
        DrawControl(control, {0, 0, batch.BackBufferWidth(), batch.BackBufferHeight()}, control.opacity, control.brightness,
                    control.saturation);
    }

    void UIRoot::DrawControl(Element& control, const FloatRect& clip, float opacity, float brightness, float saturation)
    {
        DrawSubtree(control, nullptr, {}, clip, opacity, brightness, saturation);
    }

    // Where and how a control is drawn in this frame.
    struct UIRoot::DrawPlace
    {
        DrawContext context;
        // In the control's own units; rect below has it multiplied by the scale.
        FloatSize size;
        // Its screen rectangle in pixels, and whether that meets the clip.
        FloatRect rect;
        // In pixels like rect, and already narrowed by the ancestors that clip.
        FloatRect clip;
        // Already multiplied down from the control the drawing began at, so they are used as they
        // stand and multiplied once more for each child.
        float opacity = 1.0f, brightness = 1.0f, saturation = 1.0f;
        // Points at a local of the parent's DrawWalked call, so a place must not outlive the draw
        // it was made for.
        const FloatPoint* parentScreen = nullptr;
        FloatPoint parentScale;
        bool underParent = false;
        bool intersects = false;
    };

    bool UIRoot::DrawSubtree(Element& control, const FloatPoint* parentScreen, FloatPoint parentScale, const FloatRect& clip, float opacity,
                             float brightness, float saturation)
    {
        // A control that draws nothing does not keep its ancestors from being recorded, hence
        // true. Their recordings then lack it, so showing it again has to be noted as a draw
        // change.
        if (!control.visible || control.drawSuppressed)
            return true;
        Renderer2D& renderer = Renderer2D::Get();
        DrawPlace place{{}, {}, {}, clip, opacity, brightness, saturation, parentScreen, parentScale, false};
        // The screen rectangle (GetScreenRect) from the context's origin and scale.
        const FloatPoint scale = control.ScaleWith(renderer);
        place.underParent = parentScreen != nullptr && control.parent != nullptr;
        const FloatPoint screen = place.underParent ? control.ScreenPositionUnder(*parentScreen, parentScale, scale) : control.GetScreenPosition();
        place.context = {screen, scale, &renderer.batch};
        place.size = {control.GetWidth(), control.GetHeight()};
        const DrawContext& context = place.context;
        // Both the origin and the size are scaled: an origin of 100 and a width of 50 at scale 1.5
        // give 150 to 225 pixels.
        place.rect = {context.origin.x * context.scale.x, context.origin.y * context.scale.y, (context.origin.x + place.size.width) * context.scale.x,
                      (context.origin.y + place.size.height) * context.scale.y};
        const FloatRect& r = place.rect;
        // The far edges are exclusive and the near ones inclusive. With a clip of 0 to 800, a
        // control that starts at 800 is outside while one that ends at 0 still counts as meeting
        // it. An empty rectangle inside the clip meets it too.
        place.intersects = clip.right > r.left && clip.bottom > r.top && r.right >= clip.left && r.bottom >= clip.top;
        // Outside the clip the control draws nothing, and nothing below it shows when it clips
        // or has nothing below.
        if (!place.intersects && (control.clip || control.children.Empty()))
            return Caches(control);
        SpriteBatch& batch = *context.batch;
        // Put back at the end, so a sibling or the parent's overlay drawn next finds the colour it
        // had before this subtree.
        const std::uint32_t savedColour = batch.GetControlColour();
        // Alpha modulo 256 as the byte it is stored in; out-of-range opacities give what the byte holds.
        const float alphaValue = opacity * 255.0f;
        const std::uint32_t alpha = TruncateWrapped(alphaValue) & 0xFF;
        // Only the colour bits are kept here and the alpha byte is added on the next line: opacity
        // 0.5 at full brightness gives 127, or 0x7F, and so the colour 0x7FFFFFFF.
        const std::uint32_t shade = brightness == 1.0f ? 0x00FFFFFFu : ScaleColour(0xFFFFFFFFu, brightness) & 0x00FFFFFFu;
        batch.SetControlColour(shade | (alpha << 24));
        if (saturation != 1.0f)
            batch.PushSaturation(saturation);
        bool caches = false;
        // A control without children gains nothing from a subtree recording, as DrawOwn already
        // keeps its drawing. subtreeCaches is what the last walk found, so a subtree is walked
        // once with everything caching before it is first recorded.
        if (Caches(control) && !control.children.Empty() && control.subtreeCaches)
            caches = DrawKept(control, place);
        else
        {
            caches = DrawWalked(control, place);
            // Kept from the next frame on once all of it caches (a live child removed).
            control.subtreeCaches = caches;
        }
        if (saturation != 1.0f)
            batch.PopSaturation();
        batch.SetControlColour(savedColour);
        return caches;
    }

    bool UIRoot::DrawWalked(Element& control, const DrawPlace& place)
    {
        const DrawContext& context = place.context;
        SpriteBatch& batch = *context.batch;
        // A replayed draw ran none of the control's code.
        const bool replayed = place.intersects && DrawOwn(control, context, place.size);
        // Starts with the control's own answer and is combined with each visible child's, so a
        // single live element deep in the tree keeps all the controls above it from being replayed
        // as a whole.
        bool caches = Caches(control);
        if (!control.children.Empty())
        {
            FloatRect childClip = place.clip;
            // Remembered, because drawing the children may change control.clip, and the pop below
            // has to match the push whatever the flag says by then.
            const bool pushed = control.clip;
            if (pushed)
                childClip = batch.PushScissor(place.rect);
            // Placed from where the control is after its own drawing, which may have moved it.
            Renderer2D& renderer = Renderer2D::Get();
            // After a replay the position and scale worked out before still hold, since no code of
            // the control ran that could have moved it. After a real draw both are asked for
            // again.
            const FloatPoint childScale = replayed ? context.scale : control.ScaleWith(renderer);
            const FloatPoint childBase = replayed           ? context.origin
                                         : place.underParent ? control.ScreenPositionUnder(*place.parentScreen, place.parentScale, childScale)
                                                             : control.GetScreenPosition();
            // The size is read on every turn, as drawing a child may change the list.
            for (std::size_t i = 0; i < control.children.Size(); ++i)
            {
                Element& child = *control.children[i];
                // The draw stands to the left of the && on purpose: the other way round, the first
                // child that does not cache would stop the rest from being drawn. Opacity,
                // brightness and saturation multiply down, so a child at 0.5 in a parent at 0.5 is
                // drawn at 0.25.
                if (child.visible)
                    caches = DrawSubtree(child, &childBase, childScale, childClip, child.opacity * place.opacity, child.brightness * place.brightness,
                                         child.saturation * place.saturation) &&
                             caches;
            }
            if (pushed)
                batch.PopScissor();
        }
        // Comes after the children and after their scissor is popped, so the overlay lies over
        // them and is not cut to the control's own rectangle. It is outside the recording DrawOwn
        // keeps and runs on each walk.
        if (place.intersects)
            control.DrawOverlay(context);
        return caches;
    }

    // A caching control's subtree, all of whose elements cached their drawing at its last walk, is
    // kept as one recording of everything drawn in it and replayed without a visit to any element
    // below, while no change was noted in it (Element::NoteDrawChange) and it is drawn at the same
    // place, scale, clip and colouring; else it is walked and recorded again. A subtree that changes
    // again before its recording was ever replayed (a bar that moves every frame) is walked without
    // a recording until it rests for a frame: recording copies all it draws once more.
    bool UIRoot::DrawKept(Element& control, const DrawPlace& place)
    {
        SpriteBatch& batch = *place.context.batch;
        const Renderer2D& renderer = Renderer2D::Get();
        // Holds what can change from outside without a change being noted in this subtree: where
        // an ancestor puts it, its clip and its colouring. The renderer's scale is included next
        // to the control's own, because elements below work out their scale from it.
        const Element::KeptSubtree::Stamp stamp{place.context.origin, place.context.scale, {renderer.scaleX, renderer.scaleY}, place.clip,
                                                place.opacity,        place.brightness,    place.saturation};
        std::unique_ptr<Element::KeptSubtree>& kept = control.keptSubtree;
        if (kept && kept->valid && !control.drawChanged && kept->stamp == stamp && batch.CanReplay(kept->recording))
        {
            batch.Replay(kept->recording);
            // Shows that the recording has paid for itself. The next change is then recorded again
            // at once instead of being taken for constant movement.
            kept->replayed = true;
            return true;
        }
        if (!kept)
            kept = std::make_unique<Element::KeptSubtree>();
        // Suppose a frame records and the next one brings a change: nothing was replayed, so that
        // frame is only walked. If the frame after it is quiet, drawChanged is false and it
        // records again, and the one after that can replay.
        const bool churning = control.drawChanged && !kept->replayed;
        // Cleared before anything is drawn, so neither a plain walk nor a draw that throws leaves
        // an outdated recording in use.
        kept->valid = false;
        kept->replayed = false;
        kept->stamp = stamp;
        // Has to be cleared before the walk, not after it: a change noted while drawing then
        // survives, keeps the new recording from being marked valid and brings a fresh draw in the
        // next frame.
        control.drawChanged = false;
        if (churning)
        {
            control.subtreeCaches = DrawWalked(control, place);
            return control.subtreeCaches;
        }
        batch.BeginRecording(kept->recording);
        bool caches = false;
        try
        {
            caches = DrawWalked(control, place);
        }
        catch (...)
        {
            // A recording that broke off holds only part of the subtree and must not be replayed.
            // It is still closed, so that recordings begun and ended stay in pairs while the
            // exception passes through the controls above.
            batch.RefuseReplay();
            batch.EndRecording();
            throw;
        }
        batch.EndRecording();
        // A change noted while it drew (a control's draw moving another) is drawn next frame.
        kept->valid = caches && kept->recording.Replayable() && !control.drawChanged;
        // When something below no longer caches, this sends the next frame down the plain walk in
        // DrawSubtree, which sets the flag again once everything does.
        control.subtreeCaches = caches;
        return caches;
    }

    bool UIRoot::Caches(Element& control)
    {
        // 0 means not asked yet, 1 no and 2 yes. The class is asked once and the answer kept, so
        // CachesDrawing must not depend on state that changes later unless the field is set back
        // to 0.
        if (control.cachesDrawing == 0)
            control.cachesDrawing = control.CachesDrawing() ? 2 : 1;
        return control.cachesDrawing == 2;
    }

    bool UIRoot::DrawOwn(Element& control, const DrawContext& context, FloatSize size)
    {
        // A live control draws itself each time. The false result also tells DrawWalked that its
        // code ran and its place must be read again for the children.
        if (!Caches(control))
        {
            control.DrawBackground(context);
            control.Draw(context);
            return false;
        }
        SpriteBatch& batch = *context.batch;
        // Place, scale and size are compared by value; any other change in what the control shows
        // must raise drawRevision, or the old drawing is replayed.
        const Element::DrawStamp stamp{context.origin, context.scale, size.width, size.height, control.drawRevision};
        std::unique_ptr<Element::DrawCache>& cache = control.drawCache;
        if (cache && cache->stamp == stamp && batch.CanReplay(cache->recording))
        {
            batch.Replay(cache->recording);
            return true;
        }
        if (!cache)
            cache = std::make_unique<Element::DrawCache>();
        // The stamp holds the values from before the draw. A control that raises its own revision
        // while drawing no longer matches it and is drawn again in the next frame.
        cache->stamp = stamp;
        batch.BeginRecording(cache->recording);
        try
        {
            control.DrawBackground(context);
            control.Draw(context);
        }
        catch (...)
        {
            // Left open, the recording would take in what the controls after this one draw.
            batch.RefuseReplay();
            batch.EndRecording();
            throw;
        }
        batch.EndRecording();
        return false;
    }

    // --- Input ------------------------------------------------------------------------------------

    Element* UIRoot::ShownTooltip() const { return tooltipOwner ? tooltipOwner->GetTooltip() : nullptr; }

    std::pair<Element*, Element*> UIRoot::FindControlUnderCursor()
    {
        Element* previous = hovered;
        Element* current = nullptr;
        // While a control holds the capture the hovered control does not change, so nothing is
        // entered or left during a drag. If nothing was hovered yet, the hit test still runs.
        if (captured && previous)
            current = previous;
        else
        {
            const FloatPoint point{static_cast<float>(mouseX), static_cast<float>(mouseY)};
            // Asked ahead of the tree because Render draws the focused control over it: where they
            // overlap, the pointer belongs to the one the user sees.
            if (focused)
                current = focused->FindControlAt(point);
            if (!current)
                if (Element* tip = ShownTooltip())
                    current = tip->FindControlAt(point);
            if (!current && m_root)
                current = m_root->FindControlAt(point);
        }
        // The new value is stored and the old one returned beside it; a mouse move compares the
        // two to tell which control was left and which entered.
        hovered = current;
        return {previous, current};
    }

    bool UIRoot::HandleWindowMessage(Platform::WindowHandle window, std::uint32_t message, Platform::WParam wParam, Platform::LParam lParam)
    {
        const Dispatching dispatching(*this);
        const DispatchScope scope;
        const bool swallow = std::exchange(swallowCharacter, false);
        switch (message)
        {
        case Message::kActivateApp:
            SetApplicationActive(wParam != 0);
            if (wParam != 0)
            {
                // Taken out and cleared before the focus is set, so the saved pointer is used once
                // and is not left behind for handlers run by SetFocus.
                Element* saved = savedFocus;
                savedFocus = nullptr;
                SetFocus(saved);
            }
            else
            {
                // Must come before ClearFocus, after which there would be nothing left to remember
                // for the return to the application.
                savedFocus = focused;
                ClearFocus();
                attachedPopupOwner = nullptr;
                ReleaseMouseCapture();
                // The key-up of a key held now will go to another window, so its release binding
                // runs here; otherwise the action would stay on until the key is pressed and
                // released again.
                ReleaseHeldKeyBindings();
            }
            return false;
        case Message::kKeyDown:
        case Message::kSysKeyDown:
        {
            const bool consumed = HandleKeyMessage(message, wParam, lParam);
            // Takes the handled flag and not the return value, as the two can differ. Tab that
            // only moves the focus returns true without setting the flag, so its character still
            // arrives, while a key that ran a binding sets it and its character is swallowed.
            swallowCharacter = keyArgs.handled;
            return consumed;
        }
        case Message::kChar:
            // Only the character whose key-down was consumed is swallowed; a high surrogate keeps
            // the rule for its low half.
            if (swallow)
            {
                // High surrogates are 0xD800 to 0xDBFF: 0xD83D masked gives 0xD800 and keeps the
                // flag. The low half 0xDE00 gives 0xDC00, so it is swallowed as well but ends the
                // rule.
                swallowCharacter = (wParam & 0xFC00) == 0xD800;
                return true;
            }
            return HandleKeyMessage(message, wParam, lParam);
        case Message::kKeyUp:
        case Message::kSysKeyUp:
            return HandleKeyMessage(message, wParam, lParam);
        case kDeadChar:
            return false;
        case kCaptureChanged:
            // lParam names the window that gains the capture. When it is this one nothing was
            // lost, and letting go would undo a capture just taken.
            if (reinterpret_cast<Platform::WindowHandle>(lParam) != window)
                ReleaseMouseCapture();
            return false;
        default:
            if (message >= Message::kMouseMove && message <= Message::kMouseWheel)
                return HandleMouseMessage(window, message, wParam, lParam);
            return false;
        }
    }

    bool UIRoot::HandleKeyMessage(std::uint32_t message, Platform::WParam wParam, Platform::LParam lParam)
    {
        const bool isDown = message == Message::kKeyDown || message == Message::kSysKeyDown;
        const bool isChar = message == Message::kChar;
        if (isDown)
        {
            const auto key = static_cast<std::int32_t>(wParam);
            keyArgs.key = key;
            keyArgs.handled = false;
            lastKey = key;
            if (key == 27)
            {
                // Escape only closes the tooltip; controls see it as the character 27.
                if (!tooltipOwner)
                    return false;
                HideTooltip();
                keyArgs.handled = true;
                return true;
            }
            // Arrows (37 to 40), Delete (46) and F1 (112) are delivered as key-downs. Keys such as
            // Enter (13), space (32) and A (65) are left out, as they follow up with a character
            // message that goes through the same stages below.
            const bool routed = (key <= 0x2F && key != 3 && key != 8 && key != 13 && key != 32) || (key >= 112 && key <= 127);
            if (routed)
            {
                // Each stage may consume the key and end the message: preview handlers first, then
                // the shown tooltip, the focused control, the unhandled handlers and last the
                // bindings. A binding therefore runs only for a key nobody else wanted.
                if (RaiseKeyInputEvent(previewInput, message, wParam, lParam))
                    return true;
                if (Element* tip = ShownTooltip(); tip && tip->IsEnabled() && RouteKeyMessage(tip, message, wParam))
                    return true;
                if (focused && focused->IsEnabled() && RouteKeyMessage(focused, message, wParam))
                    return true;
                if (RaiseKeyInputEvent(unhandledInput, message, wParam, lParam))
                    return true;
                // Holding F1 runs its press binding once: firing disarms it, and the repeats that
                // follow find it disarmed until the key-up arms it again. The release binding is
                // armed here whether or not a press binding exists.
                const bool fired = FireKeyBinding(kKeyPress, key);
                ArmKeyBinding(kKeyRelease, key);
                if (fired)
                {
                    keyArgs.handled = true;
                    return true;
                }
            }
            // From here on only Tab matters, and it does nothing while a tooltip is shown.
            // Otherwise it counts as consumed even when nothing has the focus or there is no
            // further stop.
            if (key != 9 || ShownTooltip())
                return false;
            if (focused)
            {
                Element* next = FindNextTabStop(focused, !IsShiftDown());
                if (next && next != focused)
                {
                    SetFocus(next);
                    next->OnTabFocus();
                }
            }
            return true;
        }
        if (!isChar)
        {
            keyArgs.handled = false;
            keyArgs.key = static_cast<std::int32_t>(wParam);
            lastKey = keyArgs.key;
        }
        if (RaiseKeyInputEvent(previewInput, message, wParam, lParam))
            return true;
        Element* tip = ShownTooltip();
        if (tip && tip->IsEnabled() && RouteKeyMessage(tip, message, wParam))
            return true;
        // A tooltip that is itself the focused control has just had this message and is not given
        // it a second time.
        if (focused && focused->IsEnabled() && focused != tip && RouteKeyMessage(focused, message, wParam))
            return true;
        if (RaiseKeyInputEvent(unhandledInput, message, wParam, lParam))
            return true;
        // Pressing A sends key-down 65, which only sets lastKey, and then the character 97, which
        // fires the press binding of 65 and arms its release. The key-up fires the release binding
        // and arms the press again.
        const bool fired = FireKeyBinding(isChar ? kKeyPress : kKeyRelease, lastKey);
        ArmKeyBinding(isChar ? kKeyRelease : kKeyPress, lastKey);
        return fired;
    }

    bool UIRoot::HandleMouseMessage(Platform::WindowHandle, std::uint32_t message, Platform::WParam wParam, Platform::LParam lParam)
    {
        if (message == 0x020B || message == 0x020C || message == 0x020D || message == 0x020E)
            return false;
        // Every mouse message's point, the wheel's too, comes in client coordinates: the window
        // layer converts the wheel's.
        mouseX = static_cast<std::int16_t>(lParam & 0xFFFF);
        // Read as signed 16-bit values, as the pointer can be left of or above the client area
        // while the mouse is captured: 0xFFF6 is -10, not 65526.
        mouseY = static_cast<std::int16_t>((lParam >> 16) & 0xFFFF);
        // Done before any routing, so a press outside the tooltip closes it and still goes on to
        // whatever lies under the pointer.
        if (IsPress(message))
            if (Element* tip = ShownTooltip())
            {
                const FloatRect r = tip->GetScreenRect();
                const float x = static_cast<float>(mouseX);
                const float y = static_cast<float>(mouseY);
                if (!(x >= r.left && x < r.right && y >= r.top && y < r.bottom))
                    HideTooltip();
            }
        // A message consumed here returns before the hovered control is looked up again, so the
        // next move that gets through still compares against the control hovered before.
        if (RaiseMouseInputEvent(previewInput, message, wParam))
            return true;
        const auto [previous, current] = FindControlUnderCursor();

        // Collected before any handler runs and without repeating a leaving control: a captured
        // button that is also focused and under the pointer makes one pair and sees a press once.
        // The order of adding is the order of delivery.
        std::array<std::pair<Element*, Element*>, 10> pairs;
        std::size_t count = 0;
        const auto add = [&](Element* leaving, Element* receiving) {
            for (std::size_t i = 0; i < count; ++i)
                if (pairs[i].first == leaving)
                    return;
            if (count < pairs.size())
                pairs[count++] = {leaving, receiving};
        };
        if (Element* tip = ShownTooltip(); tip && tip->IsEnabled())
            add(tip, tip);
        if (captured)
            add(captured, captured);
        if (focused)
            add(focused, focused);
        if (previous || current)
            add(previous, current);
        // A handler of an earlier pair may have taken a later pair's controls out of the tree.
        for (std::size_t i = 0; i < count; ++i)
        {
            // The two sides are checked apart, so a control that has gone does not keep the other
            // from hearing about the move. Reading uiRoot of a removed control works because
            // deletion waits for the scope's end.
            Element* leaving = pairs[i].first != nullptr && pairs[i].first->uiRoot == this ? pairs[i].first : nullptr;
            Element* receiving = pairs[i].second != nullptr && pairs[i].second->uiRoot == this ? pairs[i].second : nullptr;
            if ((leaving != nullptr || receiving != nullptr) && RouteMouseMessage(leaving, receiving, message, wParam))
                return true;
        }
        // Reached only when nobody handled the press: clicking a background or a control that
        // takes no focus removes the focus from where it was.
        if (message == Message::kLeftButtonDown && (!current || current->uiRoot != this || !current->acceptsFocus) && focused)
            ClearFocus();
        return RaiseMouseInputEvent(unhandledInput, message, wParam);
    }

    bool UIRoot::RaiseMouseInputEvent(InputEvents& block, std::uint32_t message, Platform::WParam wParam)
    {
        // One record serves every message and stage, so each field is set afresh here; a handled
        // flag or wheel count left by an earlier message must not leak into this one. The local
        // point stays zero, as no control receives these events.
        MouseEventArgs& args = mouseArgs;
        args.handled = false;
        // A move carries the button pressed last, which lets handlers recognise a drag; 32 is the
        // value between a release and the next press.
        args.button = currentButton;
        args.screenX = static_cast<float>(mouseX);
        args.screenY = static_cast<float>(mouseY);
        args.localX = args.localY = 0.0f;
        args.wheelSteps = args.wheelLines = 0;
        const std::int32_t button = ButtonOf(message);
        if (message == Message::kMouseMove)
            block.mouseMove.Raise(&args);
        else if (IsPress(message))
        {
            currentButton = args.button = button;
            block.mouseDown.Raise(&args);
        }
        else if (IsRelease(message))
        {
            // The state goes back to 32 at once, while this event still names the button that was
            // let go.
            currentButton = 32;
            args.button = button;
            block.mouseUp.Raise(&args);
        }
        else if (IsDoubleClick(message))
        {
            currentButton = args.button = button;
            // The second press of a double click arrives as this message in place of a
            // button-down, so mouseDown is raised too; handlers that only count presses would
            // otherwise miss it.
            block.mouseDoubleClick.Raise(&args);
            block.mouseDown.Raise(&args);
        }
        else if (message == Message::kMouseWheel)
        {
            FillWheel(args, wParam);
            block.mouseWheel.Raise(&args);
        }
        return args.handled;
    }

    bool UIRoot::RaiseKeyInputEvent(InputEvents& block, std::uint32_t message, Platform::WParam wParam, Platform::LParam lParam)
    {
        KeyEventArgs& args = keyArgs;
        args.handled = false;
        args.character = 0;
        // Bit 30 tells whether the key was already down before this message: an lParam of
        // 0x40000001 is an automatic repeat and 0x00000001 a first press.
        args.repeat = ((static_cast<std::uint64_t>(lParam) >> 30) & 1) != 0;
        args.shift = IsShiftDown();
        args.control = IsControlDown();
        args.alt = IsAltDown();
        // For a character the key field is not written and keeps the code from the key message
        // before it. A character other than zero is how handlers tell the two apart, since both
        // are raised as keyDown.
        if (message == Message::kChar)
            args.character = static_cast<std::uint16_t>(wParam);
        else
            args.key = static_cast<std::int32_t>(wParam);
        if (message == Message::kKeyUp || message == Message::kSysKeyUp)
            block.keyUp.Raise(&args);
        else
            block.keyDown.Raise(&args);
        return args.handled;
    }

    bool UIRoot::RouteMouseMessage(Element* leaving, Element* receiving, std::uint32_t message, Platform::WParam wParam)
    {
        MouseEventArgs& args = mouseArgs;
        const FloatPoint screen{static_cast<float>(mouseX), static_cast<float>(mouseY)};
        args.handled = false;
        args.button = currentButton;
        args.screenX = screen.x;
        args.screenY = screen.y;
        const FloatPoint local = receiving ? receiving->ScreenToLocal(screen) : FloatPoint{};
        args.localX = local.x;
        args.localY = local.y;
        args.wheelSteps = args.wheelLines = 0;
        if (message == Message::kMouseMove)
        {
            if (leaving != receiving)
            {
                if (leaving)
                {
                    // The leaving control gets its own copy: its local point differs from the
                    // receiver's, and a handled flag it sets must not count for the control being
                    // entered.
                    MouseEventArgs copy = args;
                    const FloatPoint own = leaving->ScreenToLocal(screen);
                    copy.localX = own.x;
                    copy.localY = own.y;
                    leaving->OnMouseLeave(copy);
                }
                // Leaving may have taken the control being entered out of the tree.
                if (!receiving || receiving->uiRoot != this)
                    return args.handled;
                // Enter and move share one record and handled is not reset between them, so an
                // enter that sets it still gets its move delivered, and the message may end as
                // consumed.
                receiving->OnMouseEnter(args);
                if (receiving->uiRoot != this)
                    return args.handled;
            }
            receiving->OnMouseMove(args);
            return args.handled;
        }
        // Anything but a move needs a control under it; a pair that has only a leaving side has
        // nothing to be told.
        if (!receiving)
            return false;
        const std::int32_t button = ButtonOf(message);
        if (IsPress(message))
        {
            currentButton = args.button = button;
            receiving->OnMouseDown(args);
        }
        else if (IsRelease(message))
        {
            currentButton = 32;
            args.button = button;
            receiving->OnMouseUp(args);
        }
        else if (IsDoubleClick(message))
        {
            currentButton = args.button = button;
            receiving->OnMouseDoubleClick(args);
            // The control also sees the second click as a press, unless it handled the double
            // click or its handler took it out of the tree.
            if (!args.handled && receiving->uiRoot == this)
                receiving->OnMouseDown(args);
        }
        else if (message == Message::kMouseWheel)
        {
            FillWheel(args, wParam);
            receiving->OnMouseWheel(args);
            // A handler that took its control (or an ancestor) out of the tree ends the climb there.
            for (Element* up = receiving->GetParent(); up && up->uiRoot == this && !args.handled; up = up->GetParent())
            {
                // The local point is worked out again for each ancestor, while the wheel counts
                // and the screen point stay as they are. The first one that handles the wheel ends
                // the climb, so an inner list scrolls before the page around it.
                const FloatPoint own = up->ScreenToLocal(screen);
                args.localX = own.x;
                args.localY = own.y;
                up->OnMouseWheel(args);
            }
        }
        return args.handled;
    }

    bool UIRoot::RouteKeyMessage(Element* control, std::uint32_t message, Platform::WParam value)
    {
        // The repeat flag is not written here: it still holds what the preview stage read from
        // this message, which is why RaiseKeyInputEvent has to run first.
        KeyEventArgs& args = keyArgs;
        args.handled = false;
        args.character = 0;
        args.shift = IsShiftDown();
        args.control = IsControlDown();
        args.alt = IsAltDown();
        if (message == Message::kChar)
        {
            // Characters reach a control through OnKeyDown as well, told apart from keys by this
            // field, which is zero for them.
            args.character = static_cast<std::uint16_t>(value);
            control->OnKeyDown(args);
        }
        else if (message == Message::kKeyDown || message == Message::kSysKeyDown)
        {
            args.key = static_cast<std::int32_t>(value);
            control->OnKeyDown(args);
        }
        else
        {
            args.key = static_cast<std::int32_t>(value);
            control->OnKeyUp(args);
        }
        return args.handled;
    }

    // --- Tab navigation ---------------------------------------------------------------------------

    Element* UIRoot::FindFirstTabStop(Element* control, bool forward)
    {
        Element* best = nullptr;
        std::uint32_t bestIndex = forward ? 0xFFFFFFFFu : 0u;
        const auto& items = control->children.Items();
        for (std::size_t n = 0; n < items.size(); ++n)
        {
            // Runs through the children in the direction of travel, so going backwards starts at
            // the last one.
            Element* child = items[forward ? n : items.size() - 1 - n];
            if (IsTabCandidate(*child))
            {
                // Strict comparisons leave a tie to the child met first. For tab indexes 3, 1, 1,
                // going forward picks the second child and going backward the first, whose 3 is
                // the highest. The test for no best yet lets a child win even when its index
                // equals the starting value.
                if (!best || (forward ? child->tabIndex < bestIndex : child->tabIndex > bestIndex))
                {
                    best = child;
                    bestIndex = child->tabIndex;
                }
            }
            else if (!best)
                if (Element* inside = FindFirstTabStop(child, forward))
                    return inside;
        }
        return best;
    }

    Element* UIRoot::FindNextTabStop(Element* from, bool forward) const
    {
        if (!from)
            return nullptr;
        // Going forward, the stops inside the control come before its siblings. Going backward
        // they are not searched, as they lie after it.
        if (forward)
            if (Element* inside = FindFirstTabStop(from, true))
                return inside;
        Element* current = from;
        // When one level has no further stop the parent takes the place of the current control,
        // and its own tab index and position are what the next level is compared with.
        while (Element* parent = current->GetParent())
        {
            const auto& items = parent->children.Items();
            const std::size_t at = parent->children.IndexOf(current);
            Element* best = nullptr;
            std::size_t bestOrder = 0;
            for (std::size_t n = 0; n < items.size(); ++n)
            {
                // Siblings in the direction of travel, starting after the current control.
                const std::size_t order = forward ? n : items.size() - 1 - n;
                Element* sibling = items[order];
                if (sibling == current)
                    continue;
                const bool after = forward ? order > at : order < at;
                if (IsTabCandidate(*sibling))
                {
                    // With the current control at index 2 and position 1, going forward admits a
                    // sibling of index 3 at any position and one of index 2 at position 3, but not
                    // one of index 2 at position 0.
                    const bool admitted = forward ? (sibling->tabIndex > current->tabIndex || (sibling->tabIndex == current->tabIndex && after))
                                                  : (sibling->tabIndex < current->tabIndex || (sibling->tabIndex == current->tabIndex && after));
                    if (!admitted)
                        continue;
                    const bool better = !best || (forward ? sibling->tabIndex < best->tabIndex : sibling->tabIndex > best->tabIndex) ||
                                        (sibling->tabIndex == best->tabIndex && (forward ? order < bestOrder : order > bestOrder));
                    if (better)
                    {
                        best = sibling;
                        bestOrder = order;
                    }
                }
                else if (after && !best)
                {
                    // A container has no place in the index order, so it counts by position only:
                    // it is searched when it lies ahead and no candidate was found before it, and
                    // a stop inside it is taken at once.
                    if (Element* inside = FindFirstTabStop(sibling, forward))
                        return inside;
                }
            }
            if (best)
                return best;
            // A tab scope or the root ends the climb. The search does not wrap round: null comes
            // back, and Tab then leaves the focus where it is.
            if (parent->tabScope || parent == m_root.get())
                break;
            current = parent;
        }
        return nullptr;
    }

    // --- Key bindings -----------------------------------------------------------------------------

    bool UIRoot::FireKeyBinding(std::int32_t phase, std::int32_t key)
    {
        const auto keyFound = keyBindings.find(key);
        if (keyFound == keyBindings.end())
            return false;
        const auto found = keyFound->second.find(phase);
        if (found == keyFound->second.end() || !found->second.armed)
            return false;
        // Disarmed before the callback runs, so a callback that causes the same key to be
        // dispatched again does not run twice. The entry is not touched afterwards, as the
        // callback may have removed it.
        found->second.armed = false;
        // A copy: the callback may change the table.
        const auto callback = found->second.callback;
        if (callback)
            callback();
        return true;
    }

    void UIRoot::ArmKeyBinding(std::int32_t phase, std::int32_t key)
    {
        const auto keyFound = keyBindings.find(key);
        if (keyFound == keyBindings.end())
            return;
        // Arms existing bindings only, so keys without any do not collect empty entries in the
        // table.
        if (const auto found = keyFound->second.find(phase); found != keyFound->second.end())
            found->second.armed = true;
    }

    void UIRoot::ReleaseHeldKeyBindings()
    {
        // Collected first, as the callbacks run below may change the table, which must not happen
        // while it is being iterated.
        std::vector<std::int32_t> held;
        for (const auto& [key, phases] : keyBindings)
        {
            const auto press = phases.find(kKeyPress);
            const auto release = phases.find(kKeyRelease);
            // A press binding that has run beside a release binding still waiting is the state
            // between key-down and key-up, so it marks a held key without asking the keyboard.
            if (press != phases.end() && release != phases.end() && !press->second.armed && release->second.armed)
                held.push_back(key);
        }
        for (const std::int32_t key : held)
        {
            // The same two steps a real key-up takes: the release runs, then the press is armed,
            // so the key works at the first press after the return.
            FireKeyBinding(kKeyRelease, key);
            ArmKeyBinding(kKeyPress, key);
        }
    }
}
