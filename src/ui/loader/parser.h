#pragma once
// The parser of the layout language. There is no syntax tree: each rule acts as soon as it has read
// its part, building controls straight into the root element, filling the style tables and the image
// library. Errors only add to the error list; parsing runs to the end of the file, and the loader
// fails the load when the list is not empty.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ui/loader/scanner.h"

namespace UI::Controls
{
    class Element;
}

namespace UI::Loader
{
    struct LoadState;

    class ErrorList
    {
    public:
        // The fixed text of a syntax-error number (0 to 169; "error" and the number beyond).
        static std::wstring SyntaxErrorText(std::int32_t number);

        // "file(line, column): error: message", also written to the console output.
        void AddError(const std::wstring& fileName, std::int32_t line, std::int32_t column, const std::wstring& message);
        void AddSyntaxError(const std::wstring& fileName, std::int32_t line, std::int32_t column, std::int32_t number);
        // Past the load's error limit the error is only counted (a list without a load has none).
        void SetLoad(LoadState* load) { load_ = load; }

        std::size_t Count() const { return texts_.size(); }
        const std::vector<std::wstring>& Texts() const { return texts_; }
        // Every text followed by a line feed.
        std::wstring Joined() const;

    private:
        friend class Parser;
        void Append(std::wstring text);

        std::vector<std::wstring> texts_;
        LoadState* load_ = nullptr;
    };

    // What one load may build and read, so that a small hostile file cannot exhaust the stack, the
    // memory or the time: "based on" copies whole subtrees and a file may include another twice, so
    // without these a few lines could build millions of controls or read a file 2^n times.
    struct LoadLimits
    {
        // Depth of a control below the element the file is loaded into (its top-level controls are
        // at depth 1), counting the subtrees that "based on" copies.
        static constexpr std::uint32_t kMaxNesting = 128;
        // Elements one load creates, the controls' own parts and copied subtrees included.
        static constexpr std::size_t kMaxElements = 20000;
        // UTF-16 units of all the files one load includes together.
        static constexpr std::size_t kMaxIncludedText = std::size_t(4) << 20;
        // Files open at once down one chain of includes.
        static constexpr std::uint32_t kMaxIncludeDepth = 16;
        // Errors one load reports and logs; the rest are counted in one last line.
        static constexpr std::size_t kMaxErrors = 100;
    };

    class Parser
    {
    public:
        using Templates = std::unordered_map<std::wstring, std::unique_ptr<Controls::Element>>;

        // An included file's parser shares the templates of its including parser.
        Parser(Controls::Element& root, Scanner& scanner, Parser* parentParser);
        Parser(const Parser&) = delete;
        Parser& operator=(const Parser&) = delete;
        ~Parser();

        void Parse();
        // Whether this parser or one up its chain of including parsers reads the normalised path.
        bool HasIncluded(const std::wstring& key) const;
        const ErrorList& GetErrors() const { return errors_; }

        // Runs of "\" or "/" become one "/", then lower case.
        static std::wstring NormalisePath(const std::wstring& path);

    private:
        void Get();
        void Expect(std::int32_t kind);
        bool Is(std::int32_t kind) const { return lookahead_->kind == kind; }
        bool StartsExpression() const;
        void SyntaxError(std::int32_t number);
        void SemanticError(const std::wstring& message);

        void LayoutFile();
        void IncludeDirective();
        void ConstantDefinition();
        void ImageDefinition();
        void ImageDefAssignment(const std::wstring& texturePath);
        void Definition(Controls::Element* parent);
        void SkipDefinitionBody();
        bool AdmitControl(const Controls::Element& control, std::uint32_t depth);
        void PropertyAssignment(Controls::Element* control, Controls::Element* parent);
        void Property(Controls::Element* control, Controls::Element* parent);
        void IdAssignment(Controls::Element* control, Controls::Element* parent);
        void LocationProperty(Controls::Element* control, Controls::Element* parent, bool setX, bool setY);
        float CoordinateValue(Controls::Element* control, Controls::Element* parent, bool xAxis, std::int32_t rule);
        void SizeProperty(Controls::Element* control, Controls::Element* parent, bool setWidth, bool setHeight);
        bool LengthValue(Controls::Element* control, Controls::Element* parent, bool width, const wchar_t* message, std::int32_t endError, float& value);
        float PivotValue(Controls::Element* control, bool xAxis);
        void FloatProperty(Controls::Element* control);
        void BackgroundProperty(Controls::Element* control);
        void BorderProperty(Controls::Element* control);
        void MissingProperty(std::int32_t keyword);
        std::wstring ImageName();

        std::uint32_t Colour();
        bool Boolean();
        float Expression();
        float Term();
        float Factor();
        float ControlReference();
        std::wstring ControlPath();
        std::wstring ConstantName();
        std::wstring StringLiteral();
        Controls::Element* FindTemplate(const std::wstring& name) const;
        Controls::Element* FindControl(const std::wstring& path) const;

        Scanner& scanner_;
        Controls::Element& root_;
        Parser* parentParser_;
        ErrorList errors_;
        Token placeholder_;
        const Token* last_;
        const Token* lookahead_;
        std::uint32_t errorDistance_ = 2;
        std::unordered_set<std::wstring> included_;
        // Shared by the parsers of one load (the templates among it).
        std::shared_ptr<LoadState> load_;
        std::shared_ptr<Templates> templates_;
        // Nesting of expressions: bounded so that a hostile file cannot exhaust the stack.
        std::uint32_t depth_ = 0;
        // Depth below the root of the definition being read (0 outside any).
        std::uint32_t definitionDepth_ = 0;
        std::uint32_t includeDepth_ = 0;
    };
}
