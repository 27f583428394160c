/*
 * Reads layout text by recursive descent and builds the controls while reading. One token of
 * lookahead picks the rule, and each rule applies its result at once, so constants, images,
 * templates and controls must come before whatever refers to them. An included file gets its own
 * parser and error list but writes under the same root and shares templates and load counters with
 * the parser that opened it. Errors are collected and parsing goes on; Element::LoadLayout then
 * clears the children and throws if any text was collected.
 */
#include "ui/loader/parser.h"

#include "ui/float_to_int.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <cwctype>
#include <limits>
#include <stdexcept>

#include "ui/controls/element.h"
#include "ui/controls/control_factory.h"
#include "ui/controls/border_definition.h"
#include "ui/controls/properties.h"
#include "ui/controls/property_interfaces.h"
#include "ui/controls/style_variables.h"
#include "ui/font_descriptor.h"
#include "ui/image_library.h"
#include "ui/renderer_2d.h"
#include "utility/log.h"
#include "utility/string_conversion.h"

namespace UI::Loader
{
    using Controls::Element;

    // Shared by the parsers of one top-level load.
    struct LoadState
    {
        // Controls admitted so far, whole subtrees included. AdmitControl checks before it adds,
        // so this stays at or below kMaxElements.
        std::size_t elements = 0;
        // Characters of included files taken so far; the top-level file is not counted.
        // IncludeDirective sets it to the limit when one file does not fit.
        std::size_t includedText = 0;
        // Errors accepted by AddError from all parsers of the load. ErrorList::Append bypasses
        // this count.
        std::size_t errors = 0;
        // Errors turned away once kMaxErrors was reached; the top-level parser reports the number
        // at the end of Parse.
        std::size_t droppedErrors = 0;
        // Set once a definition passed a limit: the load has failed, and every later definition
        // is refused with the same message without measuring what it would copy again.
        std::wstring refusal;
    };

    namespace
    {
        // An error is reported only if at least this many tokens were consumed since the previous
        // one. Rules carry on after an error, so without this one mistake would give a chain of
        // messages.
        constexpr std::uint32_t kMinimumErrorDistance = 2;
        // Bound on nested Factor calls. Brackets and unary minus both recurse through Factor, so a
        // long run of them could otherwise use up the stack.
        constexpr std::uint32_t kMaximumDepth = 500;

        // For the setters and fields that take a signed number. Colours and image rectangles use
        // TruncateWrapped directly and mask its result.
        std::int32_t TruncateToInt(float value) { return static_cast<std::int32_t>(TruncateWrapped(value)); }

        std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

        // The token kinds that may open a property. Definition goes on reading assignments while
        // this holds, so a new property needs an entry here as well as a case in Parser::Property.
        bool IsPropertyKeyword(std::int32_t kind)
        {
            switch (kind)
            {
            case 21: case 22: case 23: case 24: case 34: case 35: case 36: case 37: case 38: case 39: case 40: case 41:
            case 42: case 43: case 44: case 54: case 65: case 66: case 68: case 69: case 70: case 71: case 72: case 73:
            case 77: case 81: case 82: case 85: case 86: case 87: case 90: case 91: case 92: case 93: case 94: case 95:
            case 96: case 97: case 98: case 99: case 100: case 101: case 102: case 106: case 107: case 108: case 109:
            case 111: case 112: case 115: case 116: case 117: case 118: case 119: case 120: case 121:
                return true;
            default:
                return false;
            }
        }

        std::wstring FormatError(const std::wstring& fileName, std::int32_t line, std::int32_t column, const std::wstring& message)
        {
            return fileName + L"(" + std::to_wstring(line) + L", " + std::to_wstring(column) + L"): error: " + message;
        }

        // Elements in the subtree (attached pop-ups and tooltips with their own subtrees count as
        // children) and its height in levels, walked without recursion.
        std::pair<std::size_t, std::uint32_t> MeasureSubtree(const Element& top)
        {
            std::size_t count = 0;
            std::uint32_t height = 0;
            // The top control is level 1, so a control with nothing below it measures {1, 1} and
            // one with a single child {2, 2}. The depth sum in AdmitControl relies on this.
            std::vector<std::pair<const Element*, std::uint32_t>> pending{{&top, 1u}};
            while (!pending.empty())
            {
                // Copied, not referenced: pop_back destroys the entry and the pushes below may
                // move the storage.
                const auto [element, level] = pending.back();
                pending.pop_back();
                ++count;
                height = std::max(height, level);
                for (const Element* child : element->children.Items())
                    pending.emplace_back(child, level + 1);
                for (const Element* popup : element->attachedControls)
                    if (popup != nullptr)
                        pending.emplace_back(popup, level + 1);
                if (const Element* tooltip = element->GetTooltip())
                    pending.emplace_back(tooltip, level + 1);
            }
            return {count, height};
        }

        // The screen a top-level control sits in, in the control's own units: its position and size
        // are units that its scale turns into pixels, so the back buffer's pixels are divided by that
        // scale (a 600-unit logo centred in a 1024-pixel screen at 0.48 pixels per unit sits at about
        // 767 units, not 212). Without a usable scale (no device yet) the pixels are taken as they are.
        std::pair<float, float> ScreenExtent(const Element& control)
        {
            const auto& renderer = Renderer2D::Get();
            const float width = static_cast<float>(renderer.backBufferWidth), height = static_cast<float>(renderer.backBufferHeight);
            const FloatPoint scale = control.GetScale();
            // Rejects zero, negative, infinite and NaN scales. Each axis is judged by itself, so
            // one unusable scale leaves the other axis converted.
            const auto usable = [](float s) { return std::isfinite(s) && s > 0.0f; };
            return {usable(scale.x) ? width / scale.x : width, usable(scale.y) ? height / scale.y : height};
        }
    }

    // --- Error list -------------------------------------------------------------------------------

    std::wstring ErrorList::SyntaxErrorText(std::int32_t number)
    {
        // Indexed by the token kind itself, 0 to 5.
        static const wchar_t* const kFirst[] = {L"EOF expected", L"ident expected", L"integer expected",
                                                 L"float expected", L"string expected", L"char expected"};
        // Indexed by error number minus 130, so the order has to match the numbers passed to
        // SyntaxError: 136 picks the seventh entry, PropertyAssignment. Some names repeat because
        // several places in one rule have their own number.
        static const wchar_t* const kRules[] = {
            L"ConstantDefinition", L"Definition", L"Boolean", L"Factor", L"NumericPropertyValue", L"ImageDefAssignment",
            L"PropertyAssignment", L"TextAlignAssignmentExpression", L"LocationAssignmentExpression",
            L"LocationAssignmentExpression", L"XAssignmentExpression", L"YAssignmentExpression",
            L"PivotAssignmentExpression", L"PivotAssignmentExpression", L"SizeAssignmentExpression",
            L"SizeAssignmentExpression", L"WidthAssignmentExpression", L"HeightAssignmentExpression",
            L"RotationAssignmentExpression", L"FloatAssignmentExpression", L"FloatAssignmentExpression",
            L"AspectModeAssignmentExpression", L"BackgroundAssignmentExpression",
            L"BackgroundDisplayTypeAssignmentExpression", L"BorderAssignmentExpression", L"BorderAssignmentExpression",
            L"BorderAssignmentExpression", L"BorderAssignmentExpression", L"BorderAssignmentExpression",
            L"BorderAssignmentExpression", L"BorderAssignmentExpression", L"BorderAssignmentExpression",
            L"BorderAssignmentExpression", L"BorderPositionAssignmentExpression", L"ButtonDrawModeAssignmentExpression",
            L"TextBoxModeAssignmentExpression", L"ComboBoxModeAssignmentExpression",
            L"PercentageStringDislpayModeAssignmentExpression", L"PercentageStringDislpayModeAssignmentExpression",
            L"Colour"};
        // Ties the table to the range 130 to 169 tested below; a new rule has to change the table,
        // this count and that range together.
        static_assert(std::size(kRules) == 40);
        if (number >= 0 && number <= 5)
            return kFirst[number];
        if (number == kTokenDefinitions)
            return L"\"<DEFINITIONS>\" expected";
        if (number == 117)
            return L"\"percentage_string_display_mode expected";
        if (number >= kTokenFirstLiteral && number <= kTokenLastLiteral)
            return L"\"" + std::wstring(kLiteralTokens[number - kTokenFirstLiteral]) + L"\" expected";
        if (number == kTokenUnrecognised)
            return L"??? expected";
        if (number >= 130 && number <= 169)
            return std::wstring(L"invalid ") + kRules[number - 130];
        return L"error " + std::to_wstring(number);
    }

    // All parsers of a load draw on one budget: the first kMaxErrors messages are logged and
    // stored, and later ones are only counted. Without a load state there is no budget.
    void ErrorList::AddError(const std::wstring& fileName, std::int32_t line, std::int32_t column, const std::wstring& message)
    {
        if (load_ != nullptr)
        {
            if (load_->errors >= LoadLimits::kMaxErrors)
            {
                ++load_->droppedErrors;
                return;
            }
            ++load_->errors;
        }
        std::wstring text = FormatError(fileName, line, column, message);
        LOG_INFO(text);
        texts_.push_back(std::move(text));
    }

    // Stores the text with no limit, count or log entry. Included files' errors come this way so
    // that they are not counted twice, and so does the closing summary, which has to get in after
    // the budget is spent.
    void ErrorList::Append(std::wstring text) { texts_.push_back(std::move(text)); }

    void ErrorList::AddSyntaxError(const std::wstring& fileName, std::int32_t line, std::int32_t column, std::int32_t number)
    {
        AddError(fileName, line, column, SyntaxErrorText(number));
    }

    // Gives an empty string when there are no errors, which LoadLayout takes as success.
    std::wstring ErrorList::Joined() const
    {
        std::wstring joined;
        for (const auto& text : texts_)
            joined += text + L"\n";
        return joined;
    }

    // --- Parser -----------------------------------------------------------------------------------

    Parser::Parser(Element& root, Scanner& scanner, Parser* parentParser)
        : scanner_(scanner), root_(root), parentParser_(parentParser),
          load_(parentParser ? parentParser->load_ : std::make_shared<LoadState>()),
          templates_(parentParser ? parentParser->templates_ : std::make_shared<Templates>()),
          includeDepth_(parentParser ? parentParser->includeDepth_ + 1 : 0)
    {
        // The list keeps a plain pointer; the state behind it lives at least as long as this
        // parser, which shares its ownership through load_.
        errors_.SetLoad(load_.get());
        // Serves as both tokens until the first Get, so that last_ and lookahead_ point at a token
        // from the start.
        placeholder_.text = L"Dummy Token";
        last_ = &placeholder_;
        lookahead_ = &placeholder_;
    }

    Parser::~Parser() = default;

    // Builds the key by which included files are compared. Case is folded and a run of slashes of
    // either kind becomes one forward slash, so UI\\Main.txt and ui/main.txt match. Dot segments
    // are not resolved, so a path written with ".." counts as another file.
    std::wstring Parser::NormalisePath(const std::wstring& path)
    {
        std::wstring key;
        key.reserve(path.size());
        for (const wchar_t c : path)
        {
            if (c == L'\\' || c == L'/')
            {
                if (key.empty() || key.back() != L'/')
                    key.push_back(L'/');
            }
            else
                key.push_back(static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c))));
        }
        return key;
    }

    // Each parser records only its own file, so this searches the chain of files being read right
    // now. That stops include cycles, while a file reached a second time after its first parser
    // has finished is read again.
    bool Parser::HasIncluded(const std::wstring& key) const
    {
        return included_.contains(key) || (parentParser_ && parentParser_->HasIncluded(key));
    }

    // Reads the file from start to end. A second call on the same parser does nothing, because its
    // key is already recorded.
    void Parser::Parse()
    {
        const std::wstring key = NormalisePath(scanner_.GetFileName());
        if (included_.contains(key) || (parentParser_ && parentParser_->HasIncluded(key)))
            return;
        // Recorded before any token is read, so that an include inside this file which leads back
        // to it is recognised.
        included_.insert(key);
        lookahead_ = &placeholder_;
        // Fills lookahead_ with the first real token; last_ still holds the placeholder after
        // this.
        Get();
        LayoutFile();
        // LayoutFile has already consumed one end token, so the scanner has to go on returning
        // that token for this to pass.
        Expect(kTokenEnd);
        // Only the top-level parser knows that the load is over, so it alone adds the summary, and
        // the count covers the included files too.
        if (parentParser_ == nullptr && load_->droppedErrors > 0)
        {
            std::wstring text = FormatError(scanner_.GetFileName(), lookahead_->line, lookahead_->column,
                                            L"Too many errors: " + std::to_wstring(load_->droppedErrors) + L" more not reported.");
            LOG_INFO(text);
            errors_.Append(std::move(text));
        }
    }

    // Shifts the window by one token. Rules decide on lookahead_ and read the text of what they
    // consumed from last_, so they copy that text before the next call replaces it.
    void Parser::Get()
    {
        last_ = lookahead_;
        lookahead_ = &scanner_.Scan();
        ++errorDistance_;
    }

    // On a mismatch the token is reported but not consumed, and the rule continues as if the
    // expected one had been there. Loops therefore have to make progress by some other means.
    void Parser::Expect(std::int32_t kind)
    {
        if (Is(kind))
            Get();
        else
            SyntaxError(kind);
    }

    // The kinds that Factor accepts: a control's name, a number, an opening bracket, a minus or a
    // constant. Callers use it to tell an expression from a keyword without raising an error, so
    // it has to change together with the switch in Factor.
    bool Parser::StartsExpression() const
    {
        switch (lookahead_->kind)
        {
        case kTokenIdent: case kTokenInteger: case kTokenFloat: case 11: case 17: case 125:
            return true;
        default:
            return false;
        }
    }

    // Points at lookahead_, the token that did not fit and is still unread. SemanticError points
    // at last_ instead, for rules that have already consumed the offending token.
    void Parser::SyntaxError(std::int32_t number)
    {
        if (errorDistance_ >= kMinimumErrorDistance)
            errors_.AddSyntaxError(scanner_.GetFileName(), lookahead_->line, lookahead_->column, number);
        // Reset even when the message was held back, so a series of errors stays silent until
        // enough tokens go by without one.
        errorDistance_ = 0;
    }

    void Parser::SemanticError(const std::wstring& message)
    {
        if (errorDistance_ >= kMinimumErrorDistance)
            errors_.AddError(scanner_.GetFileName(), last_->line, last_->column, message);
        errorDistance_ = 0;
    }

    // Includes come first, then the definitions marker, then constants, image groups and controls
    // in any order. An include after the marker ends up in the default case.
    void Parser::LayoutFile()
    {
        while (Is(7))
            IncludeDirective();
        Expect(kTokenDefinitions);
        while (!Is(kTokenEnd))
        {
            switch (lookahead_->kind)
            {
            case 8:
                ConstantDefinition();
                break;
            case 25:
                ImageDefinition();
                break;
            case 30:
            case 31:
                // Without a parent the result goes under root_, or into the templates if it is
                // marked as one.
                Definition(nullptr);
                break;
            default:
                // The stray token has to be consumed: the loop would otherwise meet it again for
                // ever. It also puts it in last_, where SemanticError takes its position from.
                Get();
                SemanticError(L"Syntax error.");
                break;
            }
        }
        Expect(kTokenEnd);
    }

    // Runs a nested parser over the named file at once, so its constants, images, templates and
    // controls exist before the rest of this file is read. The checks that need no file come
    // first.
    void Parser::IncludeDirective()
    {
        Expect(7);
        const std::wstring path = StringLiteral();
        // A file already open up the chain would return at once: not even read.
        if (HasIncluded(NormalisePath(path)))
            return;
        const std::wstring textLimit = L"Included files hold more than " + std::to_wstring(LoadLimits::kMaxIncludedText) +
                                       L" characters in one load.";
        if (load_->includedText >= LoadLimits::kMaxIncludedText)
        {
            // Spent already: not even read.
            SemanticError(textLimit);
            return;
        }
        // The top-level file has depth 0, so with a limit of 3 a chain of three nested includes
        // passes and a fourth is refused.
        if (includeDepth_ + 1 > LoadLimits::kMaxIncludeDepth)
        {
            SemanticError(L"Includes nested more than " + std::to_wstring(LoadLimits::kMaxIncludeDepth) + L" levels deep.");
            return;
        }
        Scanner scanner(path);
        if (!scanner.IsInitialised())
        {
            SemanticError(L"Failed to initialise scanner.");
            return;
        }
        // Written as a subtraction so that no sum can overflow; the check above has made sure the
        // remainder is above zero. With a limit of 100 and 90 used, a file of 10 passes and one of
        // 11 does not.
        if (scanner.TextSize() > LoadLimits::kMaxIncludedText - load_->includedText)
        {
            // Marks the budget as spent, so later includes are refused before they are opened,
            // even those that would still have fitted.
            load_->includedText = LoadLimits::kMaxIncludedText;
            SemanticError(textLimit);
            return;
        }
        // Charged before the nested parse, so that includes inside that file already see the
        // smaller remainder.
        load_->includedText += scanner.TextSize();
        Parser included(root_, scanner, this);
        included.Parse();
        // The nested list becomes one entry here, headed by the position of the include, so deeper
        // levels show the path of files that led to the error.
        if (included.errors_.Count() > 0)
        {
            // The included texts were counted and logged when they were reported: passed on as they are.
            if (errorDistance_ >= kMinimumErrorDistance)
                errors_.Append(FormatError(scanner_.GetFileName(), last_->line, last_->column, included.errors_.Joined()));
            errorDistance_ = 0;
        }
    }

    // The first definition of a name wins. A later one is still read in full, which checks its
    // syntax and consumes its tokens, but its value is dropped.
    void Parser::ConstantDefinition()
    {
        Expect(8);
        const std::wstring key = ConstantName();
        const bool existed = Controls::StyleNameExists(key);
        Expect(9);
        // The first token of the value decides the type of the constant. A value that starts with
        // another constant counts as an expression, so only numbers can be derived from earlier
        // constants, not colours or strings.
        if (StartsExpression())
        {
            const float value = Expression();
            if (!existed)
                Controls::AddStyleNumber(key, value);
        }
        else if (Is(kTokenString))
        {
            const std::wstring value = StringLiteral();
            if (!existed)
                Controls::AddStyleString(key, value);
        }
        else if (Is(10) || Is(14))
        {
            const std::uint32_t value = Colour();
            if (!existed)
                Controls::AddStyleColour(key, value);
        }
        else if (Is(66) || Is(124))
        {
            // Both forms hold two bracketed numbers; only the leading keyword tells whether they
            // are stored as a size or a point.
            const bool isSize = Is(66);
            Get();
            Expect(11);
            const float first = Expression();
            Expect(12);
            const float second = Expression();
            Expect(13);
            if (!existed)
            {
                if (isSize)
                    Controls::AddStyleSize(key, {first, second});
                else
                    Controls::AddStylePoint(key, {first, second});
            }
        }
        else if (Is(126) || Is(127))
        {
            const bool value = Boolean();
            if (!existed)
                Controls::AddStyleBoolean(key, value);
        }
        else
            SyntaxError(130);
        Expect(15);
    }

    // One texture path serves a whole group of named rectangles. At least one is required, so an
    // empty group is an error.
    void Parser::ImageDefinition()
    {
        Expect(25);
        Expect(26);
        Expect(27);
        const std::wstring texturePath = StringLiteral();
        ImageDefAssignment(texturePath);
        while (Is(kTokenIdent))
            ImageDefAssignment(texturePath);
        Expect(28);
    }

    // Takes a rectangle either as left, top, width and height in brackets after a keyword, or as
    // four bare edges that are converted to the first form. Without a "=" the rectangle stays all
    // zeros.
    void Parser::ImageDefAssignment(const std::wstring& texturePath)
    {
        Expect(kTokenIdent);
        const std::wstring name = last_->text;
        std::uint32_t values[4] = {0, 0, 0, 0};
        if (Is(9))
        {
            Get();
            const bool bySize = Is(29);
            if (bySize)
            {
                Get();
                Expect(11);
            }
            else if (!StartsExpression())
                SyntaxError(135);
            for (int i = 0; i < 4; ++i)
            {
                if (i > 0)
                    Expect(12);
                values[i] = TruncateWrapped(Expression());
            }
            if (bySize)
                Expect(13);
            else
            {
                // Right and bottom are inclusive.
                values[2] = values[2] - values[0] + 1;
                // Edges 10, 20, 19, 29 become left 10, top 20, width 10 and height 10. The
                // arithmetic is unsigned, so a right edge before the left one wraps around and
                // does not go negative.
                values[3] = values[3] - values[1] + 1;
            }
        }
        Expect(15);
        // Each value keeps only its low 16 bits, so 65537 is stored as 1.
        ImageLibrary::Get().AddDefinition(name, {texturePath, values[0] & 0xFFFF, values[1] & 0xFFFF, values[2] & 0xFFFF,
                                                 values[3] & 0xFFFF});
    }

    void Parser::SkipDefinitionBody()
    {
        // The rest of a refused definition, nested ones included, up to its own "end".
        std::size_t open = 1;
        while (!Is(kTokenEnd))
        {
            // Definition takes either of these as its opening token, never one after the other, so
            // each occurrence opens exactly one level.
            if (Is(30) || Is(31))
                ++open;
            else if (Is(28) && --open == 0)
            {
                // The closing token is consumed here because Definition returns straight after the
                // skip, without reaching its own Expect for it.
                Get();
                return;
            }
            Get();
        }
    }

    // Decides whether a control may join the layout and, if so, charges its whole subtree to the
    // load. Templates are charged when they are defined, and every copy made from them is charged
    // again.
    bool Parser::AdmitControl(const Element& control, std::uint32_t depth)
    {
        if (load_->refusal.empty())
        {
            const auto [count, height] = MeasureSubtree(control);
            // Both depth and height count the control itself, hence the minus one: a subtree three
            // levels high placed at depth 2 reaches level 4.
            if (depth - 1 + height > LoadLimits::kMaxNesting)
                load_->refusal = L"Definitions nested more than " + std::to_wstring(LoadLimits::kMaxNesting) + L" levels deep.";
            else if (count > LoadLimits::kMaxElements - load_->elements)
                load_->refusal = L"The layout creates more than " + std::to_wstring(LoadLimits::kMaxElements) + L" controls.";
            else
            {
                load_->elements += count;
                return true;
            }
        }
        SemanticError(load_->refusal);
        return false;
    }

    // Reads one control from its opening keyword to its end, nested ones by recursion. The control
    // is attached before its body is read, so expressions in the body can already find it by path;
    // a template stays detached until it is complete.
    void Parser::Definition(Element* parent)
    {
        const std::uint32_t depth = definitionDepth_ + 1;
        // AdmitControl checks nesting too, but this test comes before anything is created and also
        // bounds the recursion of this method.
        if (depth > LoadLimits::kMaxNesting)
        {
            // The opening token goes first because SkipDefinitionBody starts with one level open;
            // left in place, it would be counted a second time and the skip would run past this
            // definition's end.
            Get();
            SemanticError(L"Definitions nested more than " + std::to_wstring(LoadLimits::kMaxNesting) + L" levels deep.");
            SkipDefinitionBody();
            return;
        }
        bool isTemplate = false;
        if (Is(30))
        {
            Get();
            if (parent)
            {
                SemanticError(L"\"template\" modifier only valid for top-level definitions.");
                return;
            }
            isTemplate = true;
        }
        else
            Expect(31);
        Expect(kTokenIdent);
        const std::wstring typeName = last_->text;
        // Required even when a base is named below. In that case the name is only checked for
        // existence, and what gets created is a clone of the base.
        if (!Controls::ControlFactory::Exists(typeName))
        {
            SemanticError(L"Unrecognised type " + Quoted(typeName));
            return;
        }
        std::unique_ptr<Element> created;
        if (Is(32))
        {
            Get();
            Expect(33);
            const std::wstring path = ControlPath();
            // The nearest scope wins: the parent's children, then the layout from the root, then
            // the templates. A placed control therefore hides a template of the same name.
            const Element* base = parent ? parent->children.FindByPath(path) : nullptr;
            if (!base)
                base = root_.children.FindByPath(path);
            if (!base)
                base = FindTemplate(path);
            if (!base)
            {
                SemanticError(Quoted(path) + L" is not defined.");
                return;
            }
            // Measured before it is copied: the copy is what the limits are for.
            if (!AdmitControl(*base, depth))
                return SkipDefinitionBody();
            created.reset(base->Clone());
        }
        else
        {
            created.reset(Controls::ControlFactory::Create(typeName));
            // Measured after creation, since only then is it known what the type brings along. On
            // refusal the control is destroyed together with created.
            if (created && !AdmitControl(*created, depth))
                return SkipDefinitionBody();
        }
        if (!created)
        {
            SemanticError(L"Unrecognised type " + Quoted(typeName));
            return;
        }
        // Taken before the release below, which passes ownership to the children list. For a
        // template, created stays the owner until the move at the end.
        Element* control = created.get();
        if (!isTemplate)
            (parent ? parent : &root_)->children.Append(created.release());
        const std::uint32_t outerDepth = definitionDepth_;
        // Set for the body only and put back afterwards, so that the next sibling starts from the
        // same depth as this one.
        definitionDepth_ = depth;
        // Properties have to come before nested controls; one that follows a child fails at the
        // end token below. A leading "=" is let in because MissingProperty leaves it and the value
        // unread, and PropertyAssignment then skips them.
        while (Is(kTokenIdent) || Is(9) || IsPropertyKeyword(lookahead_->kind))
            PropertyAssignment(control, parent);
        while (Is(30) || Is(31))
            Definition(control);
        definitionDepth_ = outerDepth;
        Expect(28);
        if (isTemplate)
        {
            // The id is known only once the body has been read, so a template is stored last and
            // can't be used as a base by its own children.
            if (control->GetName().empty())
                SemanticError(L"A template must have its id set.");
            else
                (*templates_)[control->GetName()] = std::move(created);
        }
    }

    // Applies one property to the control, or to a descendant when a path stands before the
    // property name. This is how a copy adjusts the parts it got from its base.
    void Parser::PropertyAssignment(Element* control, Element* parent)
    {
        Element* target = control;
        Element* targetParent = parent;
        if (Is(kTokenIdent))
        {
            const std::wstring path = ControlPath();
            Expect(20);
            if (Element* child = control->children.FindByPath(path))
            {
                target = child;
                // Relative positions and sizes of the child are then measured against this
                // control, and its id is checked against this control's children.
                targetParent = control;
            }
            else
                SemanticError(L"Child " + Quoted(path) + L" not found.");
        }
        if (Is(9))
        {
            SemanticError(L"Unrecognised property " + Quoted(last_->text));
            Get();
            // Stops at the terminator, which is left for the Expect below, so the next property
            // starts cleanly. The end token has to stop it as well, since a file may break off
            // here.
            while (!Is(15) && !Is(kTokenEnd))
                Get();
        }
        else if (IsPropertyKeyword(lookahead_->kind))
            Property(target, targetParent);
        else
            SyntaxError(136);
        Expect(15);
    }

    void Parser::MissingProperty(std::int32_t keyword)
    {
        // Kinds 117 and 118 lead to the same setting, so both are reported under the word of 117.
        const std::int32_t named = keyword == 118 ? 117 : keyword;
        SemanticError(L"Control doesn't have an " + Quoted(std::wstring(kLiteralTokens[named - kTokenFirstLiteral])) +
                      L" property.");
    }

    // A bare identifier or a quoted string. Anything else falls through to StringLiteral, which
    // reports the missing string.
    std::wstring Parser::ImageName()
    {
        if (Is(kTokenIdent))
        {
            Get();
            return last_->text;
        }
        return StringLiteral();
    }

    // Works in two stages. The first switch reads the value whatever the control supports; the
    // second asks for an interface first and reads the value only if there is one. The terminator
    // is left to PropertyAssignment in both.
    void Parser::Property(Element* control, Element* parent)
    {
        const std::int32_t keyword = lookahead_->kind;
        // Properties behind an interface the control may lack: the keyword is consumed first, then
        // the interface asked for (these read "=" and the value only when it answers).
        auto choice = [&](std::int32_t first, std::int32_t last, std::int32_t error, auto set) {
            Expect(9);
            if (lookahead_->kind >= first && lookahead_->kind <= last)
            {
                // The kinds of a choice are consecutive, so the offset from the first is the value
                // to set: kind 47 in a run starting at 45 gives 2.
                const std::int32_t value = lookahead_->kind - first;
                Get();
                set(value);
            }
            else
                SyntaxError(error);
        };
        // IdAssignment consumes the keyword itself, so this has to branch off before the Get
        // below.
        if (keyword == 34)
        {
            IdAssignment(control, parent);
            return;
        }
        Get();
        switch (keyword)
        {
        case 21:
        case 22:
        case 54:
            Expect(9);
            // Kind 21 sets x alone, 22 sets y alone and 54 sets both; each flag excludes the
            // keyword of the other axis.
            LocationProperty(control, parent, keyword != 22, keyword != 21);
            return;
        case 23:
        case 24:
        case 66:
            Expect(9);
            // The same scheme as for the location: 23 sets the width, 24 the height and 66 both.
            SizeProperty(control, parent, keyword != 24, keyword != 23);
            return;
        case 65:
        {
            Expect(9);
            // Both values are read before the interface is asked for, so a control without a pivot
            // still leaves the parser at the terminator.
            const float x = PivotValue(control, true);
            Expect(12);
            const float y = PivotValue(control, false);
            if (auto* pivot = control->GetPivotProperties())
                pivot->SetPivotXY(x, y);
            else
                MissingProperty(keyword);
            return;
        }
        case 72:
        {
            Expect(9);
            float value = 0.0f;
            // A single number token is taken here, not an expression, so a constant or a bracketed
            // sum is reported as invalid.
            if (Is(kTokenInteger) || Is(kTokenFloat))
            {
                Get();
                value = std::wcstof(last_->text.c_str(), nullptr);
            }
            else if (!Is(kTokenEnd))
            {
                // The wrong token is consumed, so that the terminator can follow and the message
                // points at it. At the end of the file there is nothing to consume, hence the
                // separate syntax error.
                Get();
                SemanticError(L"Invalid rotation value in rotation assignment");
            }
            else
                SyntaxError(148);
            if (auto* rotation = control->GetRotationProperties())
                rotation->SetRotation(value);
            else
                MissingProperty(keyword);
            return;
        }
        case 35: case 36: case 37: case 42: case 94: case 95: case 120:
        {
            Expect(9);
            const bool value = Boolean();
            switch (keyword)
            {
            case 35: control->SetClipping(value); break;
            case 36: control->SetVisible(value); break;
            case 37: control->acceptsFocus = value; break;
            case 42: control->SetEnabled(value); break;
            case 94: control->mouseEnabled = value; break;
            case 95: control->keyboardEnabled = value; break;
            default: control->SetPropagateProperties(value); break;
            }
            return;
        }
        case 121:
        {
            Expect(9);
            Expect(kTokenInteger);
            control->tabIndex = static_cast<std::uint32_t>(TruncateToInt(std::wcstof(last_->text.c_str(), nullptr)));
            return;
        }
        case 38:
        {
            Expect(9);
            const std::wstring face = StringLiteral();
            Expect(12);
            const float size = Expression();
            Expect(12);
            const bool bold = Boolean();
            Expect(12);
            const bool italic = Boolean();
            control->SetFont(FontDescriptor(face, bold, italic, 1.0f, false, static_cast<std::uint16_t>(TruncateWrapped(size))));
            return;
        }
        case 39:
            Expect(9);
            control->SetFontSize(static_cast<std::uint16_t>(TruncateWrapped(Expression())));
            return;
        case 40:
        case 41:
        {
            Expect(9);
            const bool value = Boolean();
            if (keyword == 40)
                control->SetFontBold(value);
            else
                control->SetFontItalic(value);
            return;
        }
        case 43:
        {
            Expect(9);
            const std::wstring text = StringLiteral();
            if (auto* source = control->GetTextSource())
                source->SetText(text);
            else
                MissingProperty(keyword);
            return;
        }
        case 81:
        {
            Expect(9);
            const std::wstring name = StringLiteral();
            if (auto* source = control->GetImageSource())
                source->SetSource(name, true);
            else
                MissingProperty(keyword);
            return;
        }
        case 73:
            Expect(9);
            FloatProperty(control);
            return;
        case 77:
            Expect(9);
            if (Is(76) || Is(78) || Is(79) || Is(80))
            {
                Get();
                // Kind 76 gives 0, and 78, 79 and 80 give 1, 2 and 3. The gap is 77, the keyword
                // of the property itself.
                control->SetScaleMode(last_->kind == 76 ? 0 : last_->kind - 77);
            }
            else
                SyntaxError(151);
            return;
        default:
            break;
        }

        // The rest go through an interface asked for right after the keyword.
        switch (keyword)
        {
        case 44:
            // Nine alignments, kinds 45 to 53, become the values 0 to 8.
            if (auto* alignment = control->GetTextAlignment())
                return choice(45, 53, 137, [&](std::int32_t value) { alignment->SetTextAlign(value); });
            break;
        case 68:
        case 69:
            if (auto* layout = control->GetLayoutProperties())
            {
                Expect(9);
                const bool horizontal = Boolean();
                // A single value applies to both axes; a second one, if given, replaces the
                // vertical setting.
                bool vertical = horizontal;
                if (Is(12))
                {
                    Get();
                    vertical = Boolean();
                }
                if (keyword == 68)
                    layout->SetAutoSize({horizontal, vertical});
                else
                    layout->SetAutoSpan({horizontal, vertical});
                return;
            }
            break;
        case 70:
        case 71:
            if (auto* layout = control->GetLayoutProperties())
            {
                Expect(9);
                float values[4];
                for (int i = 0; i < 4; ++i)
                {
                    if (i > 0)
                        Expect(12);
                    values[i] = Expression();
                }
                const FloatRect rect{values[0], values[1], values[2], values[3]};
                if (keyword == 70)
                    layout->SetMargin(rect);
                else
                    layout->SetPadding(rect);
                return;
            }
            break;
        case 82:
            // BackgroundProperty, like BorderProperty further down, uses the appearance without
            // testing it, so it may be called only after this check.
            if (control->GetAppearance())
                return BackgroundProperty(control);
            break;
        case 85:
            if (auto* appearance = control->GetAppearance())
            {
                Expect(9);
                // The same mapping of kinds to display types as in BackgroundProperty, with
                // another error number; a new type has to be added in both places.
                switch (lookahead_->kind)
                {
                case 76: Get(); appearance->SetBackgroundDisplayType(0); break;
                case 84: Get(); appearance->SetBackgroundDisplayType(1); break;
                case 83: Get(); appearance->SetBackgroundDisplayType(2); break;
                case 55: case 56: Get(); appearance->SetBackgroundDisplayType(3); break;
                default: SyntaxError(153); break;
                }
                return;
            }
            break;
        case 86:
        case 92:
        case 93:
            if (auto* appearance = control->GetAppearance())
            {
                Expect(9);
                const std::uint32_t colour = Colour();
                if (keyword == 86)
                    appearance->SetBackgroundColour(colour);
                else if (keyword == 92)
                    appearance->SetPixelBorderColour(colour);
                else
                    appearance->SetForegroundColour(colour);
                return;
            }
            break;
        case 87:
            if (control->GetAppearance())
                return BorderProperty(control);
            break;
        case 90:
            if (auto* appearance = control->GetAppearance())
            {
                Expect(9);
                if (Is(74) || Is(75))
                {
                    Get();
                    appearance->SetBorderPosition(last_->kind == 74 ? 0 : 1);
                }
                else if (Is(kTokenEnd))
                    SyntaxError(163);
                else
                {
                    Get();
                    SemanticError(L"Expected \"inside\" or \"outside\".");
                }
                return;
            }
            break;
        case 91:
            if (auto* appearance = control->GetAppearance())
            {
                Expect(9);
                appearance->SetBorderOffset(Expression());
                return;
            }
            break;
        case 106:
        case 107:
        case 108:
            if (auto* images = control->GetButtonImages())
            {
                Expect(9);
                // The image slots do not follow the keyword order: 106 is slot 0, 108 is slot 1
                // and 107 is slot 2.
                images->SetImage(keyword == 106 ? 0 : keyword == 108 ? 1 : 2, StringLiteral());
                return;
            }
            break;
        case 102:
            if (auto* images = control->GetButtonImages())
                return choice(103, 105, 164, [&](std::int32_t value) { images->SetDrawMode(value); });
            break;
        case 109:
            if (auto* textBox = control->GetTextBoxProperties())
            {
                Expect(9);
                if (Is(88) || Is(110))
                {
                    Get();
                    textBox->SetPasswordMode(last_->kind == 110 ? 1 : 0);
                }
                else
                    SyntaxError(165);
                return;
            }
            break;
        case 111:
            if (auto* textBox = control->GetTextBoxProperties())
            {
                Expect(9);
                const std::wstring text = StringLiteral();
                // Counted in UTF-16 units: a character outside the basic plane is two, as the mask needs one.
                const std::u16string units = Utility::ToUtf16(text);
                // An empty string is neither an error nor a change: the control keeps the password
                // character it had.
                if (units.size() > 1)
                    SemanticError(L"Password character cannot be a string of characters.  Please specify a single character.");
                else if (units.size() == 1)
                    textBox->SetPasswordChar(units[0]);
                return;
            }
            break;
        case 97:
        case 98:
            if (auto* textBox = control->GetTextBoxProperties())
            {
                Expect(9);
                const std::uint32_t colour = Colour();
                if (keyword == 97)
                    textBox->SetSelectionBoxColour(colour);
                else
                    textBox->SetCaretColour(colour);
                return;
            }
            break;
        case 96:
            if (auto* selection = control->GetSelectionColourProperties())
            {
                Expect(9);
                selection->SetSelectionColour(Colour());
                return;
            }
            break;
        case 112:
            if (auto* combo = control->GetComboBoxProperties())
                return choice(113, 114, 166, [&](std::int32_t value) { combo->SetComboMode(value); });
            break;
        case 99:
        case 100:
        case 115:
            if (auto* combo = control->GetComboBoxProperties())
            {
                Expect(9);
                if (keyword == 99)
                    combo->SetDropHeight(TruncateToInt(Expression()));
                else if (keyword == 100)
                    combo->SetDropdownBackgroundColour(Colour());
                else
                    combo->SetTextFieldMargin(Expression());
                return;
            }
            break;
        case 101:
            if (auto* scrollbar = control->GetScrollBarProperties())
            {
                Expect(9);
                scrollbar->SetScrollbarWidth(TruncateToInt(Expression()));
                return;
            }
            break;
        case 119:
            if (auto* bar = control->GetBarColourProperties())
            {
                Expect(9);
                bar->SetBarColour(Colour());
                return;
            }
            break;
        case 116:
            if (auto* percentage = control->GetPercentageProperties())
            {
                Expect(9);
                percentage->SetPercentage(Expression());
                return;
            }
            break;
        case 117:
        case 118:
            if (auto* display = control->GetPercentageDisplayProperties())
            {
                Expect(9);
                switch (lookahead_->kind)
                {
                case 76: Get(); display->SetPercentageDisplayMode(0); break;
                case 58: Get(); display->SetPercentageDisplayMode(1); break;
                case 57: Get(); display->SetPercentageDisplayMode(2); break;
                default: SyntaxError(168); break;
                }
                return;
            }
            break;
        default:
            return;
        }
        // Reached only when the interface was missing, since each case above returns once it has
        // been found. The "=" and the value are still unread at this point.
        MissingProperty(keyword);
    }

    // An id has to be unique among siblings, and at the top level among the templates as well.
    // Controls under different parents may share one, because their paths tell them apart.
    void Parser::IdAssignment(Element* control, Element* parent)
    {
        Expect(34);
        Expect(9);
        Expect(kTokenIdent);
        const std::wstring id = last_->text;
        if (!parent)
        {
            if (root_.children.FindByPath(id))
                SemanticError(L"An control with id " + Quoted(id) + L" already exists.");
            else if (FindTemplate(id))
                SemanticError(L"The id " + Quoted(id) + L" is already being used by a template.");
        }
        else if (parent->children.FindByPath(id))
        {
            if (parent->GetName().empty())
                SemanticError(L"An control with id " + Quoted(id) + L" already exists in parent.");
            else
                SemanticError(L"An control with id " + Quoted(id) + L" already exists in parent control " +
                              Quoted(parent->GetFullName()) + L".");
        }
        // Set even after a clash was reported. The load fails in any case, and a template left
        // without a name would add a second, misleading error.
        if (control->GetName() != id)
            control->SetName(id);
    }

    // Turns one coordinate into units. It may be a number, a percentage of the surrounding extent,
    // a centring word or an edge word. The extent is the parent's size, or the screen in the
    // control's own units for a top-level control.
    float Parser::CoordinateValue(Element* control, Element* parent, bool xAxis, std::int32_t rule)
    {
        const auto screen = ScreenExtent(*control);
        const float extent = parent ? (xAxis ? parent->GetWidth() : parent->GetHeight()) : (xAxis ? screen.first : screen.second);
        const float own = xAxis ? control->GetWidth() : control->GetHeight();
        if (StartsExpression())
        {
            float value = Expression();
            // The first suffix leaves the number as it is; the second makes it a percentage, so 25
            // in a parent 200 wide gives 50. A number without a suffix is taken as units.
            if (Is(122))
                Get();
            else if (Is(123))
            {
                Get();
                value = extent * (value * 0.01f);
            }
            return value;
        }
        const std::int32_t kind = lookahead_->kind;
        if (kind == 55 || kind == 56)
        {
            Get();
            // A control 50 wide in a parent 200 wide is centred at 75, and the far edge below puts
            // it at 150. Both use the size the control has now, so its size has to be set earlier
            // in the layout than its location.
            return extent * 0.5f - own * 0.5f;
        }
        // Each axis has its own pair of edge words; a word of the other axis is not matched and
        // ends up as an invalid value.
        if (kind == (xAxis ? 57 : 61))
        {
            Get();
            return 0.0f;
        }
        if (kind == (xAxis ? 58 : 62))
        {
            Get();
            return extent - own;
        }
        if ((xAxis && (kind == 59 || kind == 60)) || (!xAxis && (kind == 63 || kind == 64)))
        {
            Get();
            Expect(kTokenIdent);
            return 0.0f;
        }
        if (kind == kTokenEnd)
        {
            SyntaxError(rule);
            return 0.0f;
        }
        Get();
        // The rule number doubles as a hint on the calling form: 138 and 139 come only from the
        // assignment of both coordinates, so the message names the location there and the single
        // axis otherwise.
        const bool location = rule == 138 || rule == 139;
        SemanticError(std::wstring(L"Invalid ") + (xAxis ? L"x" : L"y") + L" value in " +
                      (location ? L"location" : (xAxis ? L"x" : L"y")) + L" assignment");
        return 0.0f;
    }

    void Parser::LocationProperty(Element* control, Element* parent, bool setX, bool setY)
    {
        // The starting point for both coordinates, so that setting only one writes the other back
        // as it was.
        const FloatPoint stored = control->GetPosition();
        float x = stored.x;
        float y = stored.y;
        if (setX && setY)
        {
            x = CoordinateValue(control, parent, true, 138);
            Expect(12);
            y = CoordinateValue(control, parent, false, 139);
        }
        else if (setX)
            x = CoordinateValue(control, parent, true, 140);
        else
            y = CoordinateValue(control, parent, false, 141);
        // Unchanged: nothing; an anchored control keeps the x its anchor gives it.
        control->SetPosition(x, y);
    }

    // Reads a width or height as a number or as a percentage of the same extent that
    // CoordinateValue uses. Returns false and sets value to 0 if no length was found; the
    // single-dimension callers then leave the size alone, while the two-value form goes on with
    // the 0.
    bool Parser::LengthValue(Element* control, Element* parent, bool width, const wchar_t* message, std::int32_t endError, float& value)
    {
        const auto screen = ScreenExtent(*control);
        const float extent = parent ? (width ? parent->GetWidth() : parent->GetHeight()) : (width ? screen.first : screen.second);
        if (StartsExpression())
        {
            value = Expression();
            if (Is(122))
                Get();
            else if (Is(123))
            {
                Get();
                value = extent * (value * 0.01f);
            }
            return true;
        }
        value = 0.0f;
        if (Is(kTokenEnd))
            SyntaxError(endError);
        else
        {
            Get();
            SemanticError(message);
        }
        return false;
    }

    void Parser::SizeProperty(Element* control, Element* parent, bool setWidth, bool setHeight)
    {
        float value = 0.0f;
        if (setWidth && !setHeight)
        {
            if (LengthValue(control, parent, true, L"Invalid value in width assignment", 146, value))
                control->SetSizeXY(value, control->GetHeight());
            return;
        }
        if (setHeight && !setWidth)
        {
            if (LengthValue(control, parent, false, L"Invalid value in height assignment", 147, value))
                control->SetSizeXY(control->GetWidth(), value);
            return;
        }
        // Copies the current size of another control, once. The name is a single identifier looked
        // up from the root, and templates are not tried, unlike in ControlReference.
        if (Is(66))
        {
            Get();
            Expect(67);
            Expect(kTokenIdent);
            const std::wstring name = last_->text;
            if (const Element* other = root_.children.FindByPath(name))
                control->SetSizeXY(other->GetWidth(), other->GetHeight());
            else
                SemanticError(L"Control " + Quoted(name) + L" doesn't exist.");
            return;
        }
        float width = 0.0f;
        float height = 0.0f;
        LengthValue(control, parent, true, L"Invalid width value in size assignment", 145, width);
        Expect(12);
        LengthValue(control, parent, false, L"Invalid height value in size assignment", 144, height);
        control->SetSizeXY(width, height);
    }

    // Percentages refer to the control's own size here, not to the parent's: 50 percent on a
    // control 80 wide gives 40, the same as the centring words. The size therefore has to be set
    // before the pivot.
    float Parser::PivotValue(Element* control, bool xAxis)
    {
        const float own = xAxis ? control->GetWidth() : control->GetHeight();
        if (StartsExpression())
        {
            float value = Expression();
            if (Is(122))
                Get();
            else if (Is(123))
            {
                Get();
                value = own * (value * 0.01f);
            }
            return value;
        }
        if (Is(55) || Is(56))
        {
            Get();
            return own * (50.0f * 0.01f);
        }
        if (Is(kTokenEnd))
            SyntaxError(xAxis ? 142 : 143);
        else
        {
            Get();
            SemanticError(xAxis ? L"Invalid x value in pivot assignment" : L"Invalid y value in pivot assignment");
        }
        return 0.0f;
    }

    void Parser::FloatProperty(Element* control)
    {
        std::int32_t mode = 0;
        switch (lookahead_->kind)
        {
        case 76:
            Get();
            break;
        case 74:
        case 75:
        {
            const bool inside = Is(74);
            Get();
            // If the side is left out but a separator or the terminator follows, that token is
            // only reported and stays in place, because the optional offset below or
            // PropertyAssignment still needs it.
            if (Is(57) || Is(58))
            {
                Get();
                // Inside left is 1, outside left 2, inside right 3 and outside right 4. Mode 0
                // remains for no anchor and 5 for the centre.
                mode = (last_->kind == 57 ? 1 : 3) + (inside ? 0 : 1);
            }
            else if (Is(12) || Is(15))
                SemanticError(L"Expected \"left\" or \"right\".");
            else
                SyntaxError(149);
            break;
        }
        case 55:
        case 56:
            Get();
            mode = 5;
            break;
        case kTokenEnd:
            SyntaxError(150);
            break;
        default:
            Get();
            SemanticError(L"Expected \"none\", \"inside\", \"outside\" or \"center\".");
            break;
        }
        // The offset is optional in every mode and counts as 0 when it is left out.
        float offset = 0.0f;
        if (Is(12))
        {
            Get();
            offset = Expression();
        }
        control->SetHorizontalAnchor(mode, offset);
    }

    void Parser::BackgroundProperty(Element* control)
    {
        auto* appearance = control->GetAppearance();
        Expect(9);
        const std::wstring name = StringLiteral();
        // The image has to be known by now, so its group must come earlier in the load.
        // BorderProperty, by contrast, hands its names on without looking them up.
        const auto image = ImageLibrary::Get().Find(name);
        if (!image)
        {
            SemanticError(L"Picture " + Quoted(name) + L" is not defined.");
            return;
        }
        appearance->SetBackground(image);
        // Resets the type first, so a control cloned from a base with another display type doesn't
        // keep that one when the assignment names only an image.
        appearance->SetBackgroundDisplayType(0);
        if (!Is(12))
            return;
        Get();
        switch (lookahead_->kind)
        {
        case 76: Get(); appearance->SetBackgroundDisplayType(0); break;
        case 84: Get(); appearance->SetBackgroundDisplayType(1); break;
        case 83: Get(); appearance->SetBackgroundDisplayType(2); break;
        case 55: case 56: Get(); appearance->SetBackgroundDisplayType(3); break;
        default: SyntaxError(152); break;
        }
    }

    void Parser::BorderProperty(Element* control)
    {
        Expect(9);
        if (Is(88) || Is(89))
            Get();
        else
            SyntaxError(154);
        // A name that can't be read stays empty, and the loop goes on so that the remaining names
        // are still consumed. The error numbers 155 to 162 stand for the eight positions.
        std::wstring names[8];
        for (int i = 0; i < 8; ++i)
        {
            Expect(12);
            if (Is(kTokenIdent) || Is(kTokenString))
                names[i] = ImageName();
            else
                SyntaxError(155 + i);
        }
        control->GetAppearance()->SetBorder(
            Controls::BorderDefinition(names[0], names[1], names[2], names[3], names[4], names[5], names[6], names[7]));
    }

    // Gives a colour as one 32-bit number, from three components, four components or a named
    // constant. On anything else it reports an error and returns 0 without consuming the token.
    std::uint32_t Parser::Colour()
    {
        if (Is(10) || Is(14))
        {
            const bool withAlpha = Is(14);
            Get();
            Expect(11);
            // With three components the 0xFF ends up in the top byte as full alpha: 255, 128, 0
            // gives 0xFFFF8000. With four, the first component written takes that byte.
            std::uint32_t colour = withAlpha ? 0 : 0xFF;
            for (int i = 0; i < (withAlpha ? 4 : 3); ++i)
            {
                if (i > 0)
                    Expect(12);
                // Components are masked, not clamped, so 256 becomes 0 and not 255.
                colour = (colour << 8) | (TruncateWrapped(Expression()) & 0xFF);
            }
            Expect(13);
            return colour;
        }
        if (Is(125))
            return Controls::FindStyleColour(ConstantName()).second;
        SyntaxError(169);
        return 0;
    }

    bool Parser::Boolean()
    {
        if (Is(126) || Is(127))
        {
            Get();
            return last_->kind == 126;
        }
        // The token stays unread, so the caller's next Expect trips over it too; that second error
        // is held back by the error distance.
        SyntaxError(132);
        return false;
    }

    // Evaluates while reading, with no tree in between. The loop groups from the left, so 10 - 4 -
    // 3 is 3, and products are finished first because each operand is a whole Term.
    float Parser::Expression()
    {
        float value = Term();
        while (Is(16) || Is(17))
        {
            const bool add = Is(16);
            Get();
            const float term = Term();
            value = add ? value + term : value - term;
        }
        return value;
    }

    // Also groups from the left: 12 / 4 * 2 is 6. All operands are floats, so 1 / 2 gives 0.5.
    float Parser::Term()
    {
        float value = Factor();
        while (Is(18) || Is(19))
        {
            const bool multiply = Is(18);
            Get();
            const float factor = Factor();
            value = multiply ? value * factor : value / factor;
        }
        return value;
    }

    float Parser::Factor()
    {
        if (depth_ >= kMaximumDepth)
        {
            // Too deeply nested to evaluate: refused like any other token that starts no factor.
            SyntaxError(133);
            return 0.0f;
        }
        // Lowers the depth again on every way out of the switch below, including the returns
        // inside its cases.
        struct DepthGuard
        {
            std::uint32_t& depth;
            explicit DepthGuard(std::uint32_t& d) : depth(d) { ++depth; }
            ~DepthGuard() { --depth; }
        } guard(depth_);
        switch (lookahead_->kind)
        {
        case kTokenIdent:
            return ControlReference();
        case kTokenInteger:
        {
            Get();
            errno = 0;
            const long long value = std::wcstoll(last_->text.c_str(), nullptr, 10);
            // Beyond the 32-bit range the value is held at its nearest end.
            const long long clamped = std::clamp<long long>(value, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max());
            // For example 3000000000 is held at 2147483647. A float can't hold that number
            // exactly, so the result is 2147483648.
            return static_cast<float>(static_cast<std::int32_t>(clamped));
        }
        case kTokenFloat:
            Get();
            return std::wcstof(last_->text.c_str(), nullptr);
        case 11:
        {
            Get();
            const float value = Expression();
            Expect(13);
            return value;
        }
        case 17:
            Get();
            // Takes only the next factor, so the minus binds tighter than a product: -2 * 3 is
            // read as (-2) * 3.
            return -Factor();
        case 125:
        {
            const std::wstring name = ConstantName();
            float value = 0.0f;
            // An unknown name is reported and counts as 0, so that the rest of the expression is
            // still read.
            if (!Controls::TryGetStyleNumber(name, value))
                SemanticError(L"Constant " + Quoted(name) + L" does not exist.");
            return value;
        }
        default:
            SyntaxError(133);
            return 0.0f;
        }
    }

    // Gives the position or size the control has at this moment. The result is a plain number, so
    // a later change to that control doesn't carry over to whatever was computed from it.
    float Parser::ControlReference()
    {
        const std::wstring path = ControlPath();
        const Element* control = FindControl(path);
        if (!control)
        {
            SemanticError(L"Control " + Quoted(path) + L" doesn't exist.");
            return 0.0f;
        }
        Expect(20);
        switch (lookahead_->kind)
        {
        case 21: Get(); return control->GetPosition().x;
        case 22: Get(); return control->GetPosition().y;
        case 23: Get(); return control->GetWidth();
        case 24: Get(); return control->GetHeight();
        default: SyntaxError(134); return 0.0f;
        }
    }

    // Joins the names with dots into the form FindByPath takes. The separator inside a path and
    // the one before a property are different token kinds, which is how the loop knows where the
    // path ends.
    std::wstring Parser::ControlPath()
    {
        Expect(kTokenIdent);
        std::wstring path = last_->text;
        while (Is(128))
        {
            Get();
            Expect(kTokenIdent);
            path += L"." + last_->text;
        }
        return path;
    }

    // The "$" is kept as part of the key. Definitions and uses both get their names from here, so
    // the two always agree on that form.
    std::wstring Parser::ConstantName()
    {
        Expect(125);
        Expect(kTokenIdent);
        return L"$" + last_->text;
    }

    std::wstring Parser::StringLiteral()
    {
        Expect(kTokenString);
        const std::wstring& text = last_->text;
        // Too short to hold both quotes, as can happen when Expect failed and last_ is still some
        // other token.
        if (text.size() < 2)
            return {};
        const std::wstring_view inner = std::wstring_view(text).substr(1, text.size() - 2);
        // A run of backslashes directly before a double quote goes; other backslashes stay.
        std::wstring value;
        value.reserve(inner.size());
        for (std::size_t i = 0; i < inner.size();)
        {
            if (inner[i] != L'\\')
            {
                value.push_back(inner[i++]);
                continue;
            }
            std::size_t end = i;
            while (end < inner.size() && inner[end] == L'\\')
                ++end;
            // In a\"b the backslash goes and the quote stays, while a path such as ui\main keeps
            // its backslash. A run at the very end is kept as well, because the closing quote has
            // already been cut off.
            if (end >= inner.size() || inner[end] != L'"')
                value.append(inner.substr(i, end - i));
            i = end;
        }
        return value;
    }

    // The shared map keeps ownership of what is returned. Each top-level load starts with a map of
    // its own, so templates do not carry over to the next load.
    Element* Parser::FindTemplate(const std::wstring& name) const
    {
        const auto found = templates_->find(name);
        return found == templates_->end() ? nullptr : found->second.get();
    }

    // Lookup for expressions: placed controls first, then templates, so the measurements of a
    // template can be used even if no copy of it was placed.
    Element* Parser::FindControl(const std::wstring& path) const
    {
        if (Element* control = root_.children.FindByPath(path))
            return control;
        return FindTemplate(path);
    }
}

namespace UI::Controls
{
    void Element::LoadLayout(const std::wstring& path)
    {
        Loader::Scanner scanner(path);
        LoadLayout(scanner);
    }

    // Adds the layout to the children this control already has; nothing is cleared beforehand.
    // Throws if the scanner isn't ready or if any error was collected.
    void Element::LoadLayout(Loader::Scanner& scanner)
    {
        if (!scanner.IsInitialised())
            throw std::runtime_error("Failed to initialise scanner.");
        std::wstring errors;
        {
            // The inner scope ends the parser, and the templates with it, before the outcome is
            // judged; only the joined text is kept.
            Loader::Parser parser(*this, scanner, nullptr);
            parser.Parse();
            errors = parser.GetErrors().Joined();
        }
        if (!errors.empty())
        {
            // Controls were attached while the text was being read, so a failed load has to remove
            // them again. This empties the whole list, including children from before the load,
            // but constants and images already registered are not taken back.
            children.Clear();
            throw std::runtime_error(Utility::ToNarrowString(errors));
        }
    }
}
