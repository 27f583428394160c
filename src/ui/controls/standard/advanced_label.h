#pragma once
// The rich-text label: markup text laid out and broken into lines at the label's width, aligned in
// nine ways, drawn with per-run fonts, colours and effects, sized to its text by default. Text
// regions attach a pop-up to a character range: invisible frames over the range, one per line it
// spans, show the pop-up when hovered.

#include "ui/controls/property_interfaces.h"
#include "ui/controls/standard/frame.h"
#include "ui/markup_format.h"
#include "ui/text_drawing.h"
#include "ui/text_layout.h"
#include "utility/event.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace UI::Controls::Standard
{
    // An invisible frame over one line of a text region. A pop-up has one owner at a time, so the
    // frames of a region that spans several lines pass its pop-up on: the one the pointer enters
    // takes it over from its sibling.
    class TextRegionFrame : public Frame
    {
    public:
        explicit TextRegionFrame(Element* popup) : popup(popup) {}
        // The label makes its copy's region frames afresh.
        Element* Clone() const override { return nullptr; }
        void OnMouseEnter(MouseEventArgs& args) override;
        void OnMouseMove(MouseEventArgs& args) override;
        // Attaches the region's pop-up here, taking it from a sibling region frame that holds it.
        void TakePopup();
        Element* GetPopup() const { return popup; }

    private:
        Element* popup;
    };

    class AdvancedLabel : public Frame, public TextSource, public TextAlignment
    {
    public:
        // The own format is a member: its handle must not delete it.
        struct InlineMemberDeleter
        {
            void operator()(TextFormat*) const {}
        };
        struct TextRegion
        {
            std::int32_t first = 0;
            std::int32_t end = 0;  // exclusive
            Element* popup = nullptr;
        };

        AdvancedLabel();
        ~AdvancedLabel() override;
        Element* Clone() const override { return new AdvancedLabel(*this); }

        TextSource* GetTextSource() override { return this; }
        TextAlignment* GetTextAlignment() override { return this; }

        // Text source: the text with its markup. The silent form raises no event.
        std::wstring GetText() const override { return layout.GetSourceText(); }
        void SetText(const std::wstring& text) override { SetText(text, false); }
        void SetText(const std::wstring& text, bool silent);
        void SetTextAlign(std::int32_t alignment) override;
        std::int32_t GetTextAlign() const override { return alignment; }

        void SetEnabled(bool enabled) override;
        void Update(float time, float elapsed) override;
        bool HasUpdateWork() const override;
        void Draw(const DrawContext& context) override;
        void SetFont(const FontDescriptor& font) override;
        void InheritFont(const FontDescriptor& font) override { AdvancedLabel::SetFont(font); }
        void OnSizeChanged() override;
        void OnScreenResized(FloatSize size) override;
        void Invalidate() override;
        void OnFontChanged() override;
        void OnMaxSizeChanged() override;
        void ApplyAutoSize(bool width, bool height) override;
        void OnBackgroundColourChanged() override;
        void OnForegroundColourChanged() override;

        virtual void SetTextFont(const FontDescriptor& font) { AdvancedLabel::SetFont(font); }
        virtual void ClearText() { SetText(std::wstring()); }
        // Along the whole unbroken text, in pixels; false when the layout cannot answer.
        virtual bool GetCaretX(std::int32_t index, bool trailing, std::int32_t& x);
        virtual bool HitTest(std::int32_t x, std::int32_t& index, std::int32_t& trailing);
        // The caret within the broken lines: x and y of its line and the line's height (pixels).
        virtual bool GetCaretPosition(std::int32_t index, bool trailing, std::int32_t& x, std::int32_t& y, std::int32_t& lineHeight);
        virtual void AddTextRegion(std::int32_t first, std::int32_t length, Element* popup);
        virtual void SetRegionsMouseEnabled(bool enabled);
        // The pop-up stays alive; only its regions go.
        virtual void RemoveTextRegion(Element* popup);
        virtual void ClearTextRegions();
        // As ClearTextRegions, and every region's pop-up is deleted.
        virtual void DeleteTextRegions();
        virtual std::int32_t GetTextRegionCount() const { return std::int32_t(regions.size()); }
        // Null: the label's own format again.
        virtual void SetTextFormat(const std::shared_ptr<TextFormat>& format);
        virtual void RaiseTextChanged() { TextChanged.Raise(this); }
        virtual void RaiseTextAlignChanged() { TextAlignChanged.Raise(this); }
        virtual void RaiseTextEvent2() { TextEvent2.Raise(this); }
        virtual bool LayoutLines();
        virtual void RebuildRegionFrames();

        std::shared_ptr<TextFormat> GetTextFormat() const { return layout.GetFormat(); }
        const std::wstring& GetPlainText();
        std::size_t GetLineCount();
        std::int32_t GetLinesHeight(std::size_t count) const;
        const std::vector<TextLine>& GetLines() const { return lines; }
        // The region frames of a pop-up, one per line of its range (empty when none).
        const std::vector<Frame*>& GetRegionFrames(Element* popup) const;
        FloatSize GetMeasuredSize() const { return {measuredWidth, measuredHeight}; }
        MarkupFormat& GetOwnFormat() { return ownFormat; }
        // The glyphs kept of the text from one draw to the next.
        const TextGlyphCache& GetGlyphCache() const { return glyphCache; }

        Utility::Event<AdvancedLabel*> TextChanged;
        Utility::Event<AdvancedLabel*> TextAlignChanged;
        // Raised only through RaiseTextEvent2; nothing in the toolkit raises it.
        Utility::Event<AdvancedLabel*> TextEvent2;

    protected:
        AdvancedLabel(const AdvancedLabel& other);
        TextLayout& GetLayout() { return layout; }
        // A subclass that writes linesDirty itself updates every frame (HasUpdateWork).
        bool linesDirty = true;
        void SetLinesDirty(bool dirty);

    protected:  // the editable label lays out its one line and places its region frames itself
        void UpdateDefaultStyle();
        // Region frames out, map cleared, owned pop-ups deleted, records dropped.
        void DropTextRegions(bool deleteAllPopups);
        void TakeOutRegionFrames();
        void TakeOutRegionFrame(Frame* frame);
        void MakeRegionFrame(Element* popup, FloatPoint from, FloatPoint to);
        // A region frame for the pop-up, appended to the children; the first frame of a pop-up holds it.
        TextRegionFrame* AddRegionFrame(Element* popup);
        void Relayout();
        bool RefreshLayout();

        std::vector<TextRegion> regions;
        std::unordered_map<Element*, std::vector<Frame*>> regionFrames;
        bool regionsMouseEnabled = true;
        MarkupFormat ownFormat;
        std::shared_ptr<TextFormat> ownFormatHandle;
        std::vector<TextLine> lines;
        TextLayout layout;
        float measuredWidth = 0.0f;
        float measuredHeight = 0.0f;
        std::int32_t alignment = 0;
        TextGlyphCache glyphCache;
    };

    // The rich label preset with the theme's normal font, background colour and padding.
    class ThemedLabel : public AdvancedLabel
    {
    public:
        ThemedLabel();
        Element* Clone() const override { return new ThemedLabel(*this); }

    protected:
        ThemedLabel(const ThemedLabel& other) = default;
    };

    namespace
    {
        [[maybe_unused]] const bool kAdvancedLabelRegistered = ControlFactory::Register<AdvancedLabel>(L"AdvancedLabel");
    }
}
