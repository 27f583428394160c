/*
 * Turns HLSL into GLSL in two steps: glslang compiles the source to SPIR-V, then SPIRV-Cross
 * translates the SPIR-V to GLSL 330 and reports the constants, samplers and varyings the stage
 * uses. CompileShader chains the steps and hands the SPIR-V words from one to the other. Before
 * glslang parses a source, its preprocessed text is split into tokens and passed through four
 * checks that refuse forms its HLSL parser cannot survive. The translation renames resources by
 * stage, register and semantic, then adds code to the end of main for the device's pixel offset,
 * alpha test and sRGB writes. Those names and the added uniforms are the contract with the device,
 * so both sides must change together.
 */
#include "platform/shader/shader_compiler.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv_cross/spirv_cross_c.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <vector>

namespace Platform
{
    namespace
    {
        // glslang needs its process-wide setup before the first TShader exists. call_once makes
        // simultaneous first callers wait until one of them has finished it, and later calls cost
        // next to nothing.
        void InitialiseOnce()
        {
            static std::once_flag once;
            std::call_once(once, [] { glslang::InitializeProcess(); });
        }

        // "TEXCOORD3" -> (TexCoord, 3); the slot a vertex input or a varying of that meaning uses.
        int SlotOfSemantic(std::string semantic)
        {
            for (char& c : semantic)
                c = char(std::toupper(static_cast<unsigned char>(c)));
            // Walks back from the end to where the trailing digits start: for "TEXCOORD3" digits
            // ends at 8, which splits the text into "TEXCOORD" and "3".
            std::size_t digits = semantic.size();
            while (digits > 0 && std::isdigit(static_cast<unsigned char>(semantic[digits - 1])))
                --digits;
            // No register has an index of more than two digits; longer ones would overflow.
            if (semantic.size() - digits > 3)
                return -1;
            // A semantic without digits means index 0, so "COLOR" and "COLOR0" give the same slot.
            // At most three digits reach stoul, so it can neither overflow nor find nothing to
            // convert.
            const std::uint32_t index = digits < semantic.size() ? std::uint32_t(std::stoul(semantic.substr(digits))) : 0;
            const std::string name = semantic.substr(0, digits);
            struct Entry
            {
                const char* name;
                DeclUsage usage;
            };
            // Names are compared whole and in upper case after the digits are cut off, so
            // "POSITIONT" is not mistaken for "POSITION". System-value names are absent; the
            // translation maps SV_POSITION to POSITION before it asks.
            static const Entry kEntries[] = {{"POSITION", DeclUsage::Position},    {"BLENDWEIGHT", DeclUsage::BlendWeight},
                                             {"BLENDINDICES", DeclUsage::BlendIndices}, {"NORMAL", DeclUsage::Normal},
                                             {"TEXCOORD", DeclUsage::TexCoord},    {"TANGENT", DeclUsage::Tangent},
                                             {"BINORMAL", DeclUsage::Binormal},    {"COLOR", DeclUsage::Colour},
                                             {"POSITIONT", DeclUsage::PositionT}};
            for (const Entry& entry : kEntries)
                if (name == entry.name)
                    return AttributeSlotOf(entry.usage, index);
            // A negative slot means the semantic is unknown, and TranslateSpirvInProcess turns it
            // into an error that names the semantic.
            return -1;
        }

        // The HLSL front end crashes on some sources instead of reporting them; those are refused
        // before they are parsed, on the preprocessed text so that macros cannot hide them.
        std::vector<std::string> Tokens(const std::string& text)
        {
            // A run of letters, digits and underscores is one token and any other visible
            // character is a token by itself: "3.5" gives "3", ".", "5", and "==" gives two "="
            // tokens. No token is ever empty, which lets the checks read t[0] without asking.
            std::vector<std::string> tokens;
            for (std::size_t i = 0; i < text.size();)
            {
                const unsigned char c = static_cast<unsigned char>(text[i]);
                if (c == '#')  // line directives the preprocessor leaves
                {
                    // Stops at the line break, not past it; the next round drops it as white
                    // space.
                    while (i < text.size() && text[i] != '\n')
                        ++i;
                }
                else if (std::isspace(c))
                    ++i;
                else if (std::isalnum(c) || c == '_')
                {
                    const std::size_t start = i;
                    while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_'))
                        ++i;
                    tokens.push_back(text.substr(start, i - start));
                }
                else
                    tokens.push_back(std::string(1, text[i++]));
            }
            return tokens;
        }

        // Looks at the first character alone, so type names and keywords such as "float" or
        // "return" count as names while "3" does not. The token must not be empty.
        bool IsName(const std::string& t) { return std::isalpha(static_cast<unsigned char>(t[0])) || t[0] == '_'; }

        // The front end's recovery from a global statement whose brackets are still open at its
        // ";" (valid code has such semicolons only in loops, inside function bodies) runs into
        // the crashes above with names the checks cannot see. Such a statement is refused.
        bool GlobalStatementLeavesBracketsOpen(const std::vector<std::string>& tokens)
        {
            // One pass with a running depth for each kind of bracket. "float a[3;" reaches its
            // semicolon with brackets at 1 and is refused, while the semicolons of "for (;;)" in a
            // function body are passed over because braces is 1 there.
            int braces = 0, parens = 0, brackets = 0;
            for (const std::string& t : tokens)
            {
                braces += t == "{" ? 1 : t == "}" ? -1 : 0;
                parens += t == "(" ? 1 : t == ")" ? -1 : 0;
                brackets += t == "[" ? 1 : t == "]" ? -1 : 0;
                if (t == ";" && braces <= 0)
                {
                    if (parens != 0 || brackets != 0)
                        return true;
                    // Forgets surplus closing braces at the end of a global statement. A count
                    // left at -1 would make the next function body look like global scope, and the
                    // first semicolon of a for loop in it would be refused.
                    braces = 0;
                }
            }
            return false;
        }

        // Whether the global statement from start is a plain declaration up to the declarator at
        // nameIndex: qualifiers, a type, then declarators with their array sizes, separated by
        // commas.
        bool PlainDeclarationUpTo(const std::vector<std::string>& tokens, std::size_t start, std::size_t nameIndex)
        {
            static const char* const kQualifiers[] = {"static", "const", "uniform", "extern", "shared", "groupshared",
                                                      "volatile", "row_major", "column_major", "precise"};
            // Trace of "float a[2], b" with nameIndex at b (token 6): the type is token 0, a is
            // token 1, the bracket step moves k from 2 to 5, and the comma at 5 is followed by
            // token 6, so the answer is true.
            std::size_t k = start;
            while (k < nameIndex && std::any_of(std::begin(kQualifiers), std::end(kQualifiers), [&](const char* q) { return tokens[k] == q; }))
                ++k;
            // After the qualifiers there must be a type before nameIndex. A statement that has run
            // out of tokens here, or has punctuation in the type's place, is not plain.
            if (k >= nameIndex || !IsName(tokens[k]))
                return false;
            if (++k == nameIndex)
                return true;
            // The wanted name is not the first declarator, so the first one has to stand here. A
            // templated type fails at this point, since "<" is not a name, and counts as not
            // plain.
            if (!IsName(tokens[k++]))
                return false;
            while (k < nameIndex)
            {
                // Each branch consumes one suffix of a declarator or the comma before the next.
                // Commas inside the parentheses or braces of an initialiser do not end it, so "a =
                // float4(1, 0, 0, 1), b" still leads to b.
                if (tokens[k] == "[")
                {
                    while (k < nameIndex && tokens[k] != "]")
                        ++k;
                    // Steps over the "]". If none came before nameIndex, k passes nameIndex here,
                    // the loop ends and the result is false.
                    ++k;
                }
                else if (tokens[k] == "=" || tokens[k] == ":")
                {
                    // An initialiser, a semantic or a register, up to the next declarator.
                    for (int depth = 0; k < nameIndex && (depth > 0 || tokens[k] != ","); ++k)
                        depth += tokens[k] == "(" || tokens[k] == "{" ? 1 : tokens[k] == ")" || tokens[k] == "}" ? -1 : 0;
                }
                else if (tokens[k] == "," && k + 1 <= nameIndex)
                {
                    if (++k == nameIndex)
                        return true;
                    if (!IsName(tokens[k++]))
                        return false;
                }
                else
                    return false;
            }
            // The tokens before nameIndex ended without a comma directly in front of it, so the
            // name is not a declarator of a plain list.
            return false;
        }

        // The front end also dereferences a null block member when a global is declared again
        // with another type or array size while either is an array, or declared again at all
        // when either declaration is malformed ("float w[3]; float4 p a: float w[3];"). Identical
        // plain declarations are allowed (linked fragments repeat theirs); the others are errors
        // anyway, so they are refused as one. Returns the name declared again, or "".
        std::string RedeclaredGlobal(const std::vector<std::string>& tokens)
        {
            // One entry for each global name, taken from its first declaration; later declarations
            // are compared with it and not stored.
            struct Declared
            {
                std::string name;
                std::string signature;  // type and array sizes
                bool plain;
            };
            std::vector<Declared> seen;
            int braces = 0, parens = 0;
            // The type of the declaration being read, kept across commas so that in "float a,
            // b[2];" the name b also gets "float". It is cleared at each brace and semicolon so
            // that it cannot leak into the next statement.
            std::string type;
            std::size_t statementStart = 0;
            for (std::size_t i = 0; i < tokens.size(); ++i)
            {
                const std::string& t = tokens[i];
                if (t == "{" || t == "}" || t == ";")
                {
                    braces += t == "{" ? 1 : t == "}" ? -1 : 0;
                    type.clear();
                    // A statement starts after a semicolon or closing brace at global scope. An
                    // opening brace does not move the start, because the statement goes on through
                    // its body.
                    if (braces == 0 && t != "{")
                        statementStart = i + 1;
                    continue;
                }
                // Names inside parentheses are parameters or arguments and names inside braces are
                // locals or members; neither are globals, so both are passed over.
                parens += t == "(" ? 1 : t == ")" ? -1 : 0;
                if (braces != 0 || parens != 0 || i == 0 || !IsName(t))
                    continue;
                // A new name is a declarator when punctuation of a declaration follows it; a name
                // declared already is taken as declared again wherever it follows a type or a
                // comma, whatever comes after it ("float o, w?").
                const std::string next = i + 1 < tokens.size() ? tokens[i + 1] : "";
                const auto found = std::find_if(seen.begin(), seen.end(), [&](const Declared& entry) { return entry.name == t; });
                if (found == seen.end() ? next != ";" && next != ":" && next != "=" && next != "[" && next != "," : next == "(")
                    continue;
                // A name directly before this one is its type, which leaves qualifiers out of the
                // signature: "static float a" is recorded as "float". After a comma the type of
                // the same statement carries on; in any other position the name is merely used,
                // not declared.
                if (IsName(tokens[i - 1]))
                    type = tokens[i - 1];
                else if (tokens[i - 1] != "," || type.empty())
                    continue;
                // The signature is the type followed by the tokens of each array size, so "float
                // w[2][3]" gives "float[2][3]". The inner loop copies one bracket pair and the
                // outer one looks for another directly after it.
                std::string signature = type;
                for (std::size_t k = i + 1; k < tokens.size() && tokens[k] == "[";)
                    for (; k < tokens.size(); ++k)
                    {
                        signature += tokens[k];
                        if (tokens[k] == "]")
                        {
                            ++k;
                            break;
                        }
                    }
                // An exact repeat passes when both declarations are plain. "float w[3];" followed
                // by "float w[4];" gives "float[3]" against "float[4]", and w is returned.
                const bool plain = PlainDeclarationUpTo(tokens, statementStart, i);
                if (found == seen.end())
                    seen.push_back({t, signature, plain});
                else if (found->signature != signature || !plain || !found->plain)
                    return t;
            }
            return "";
        }

        // A null variable is dereferenced when the entry point's definition has a parameter
        // without a name ("float4 : POSITION").
        bool EntryPointHasUnnamedParameter(const std::vector<std::string>& tokens, const std::string& entryPoint)
        {
            static const char* const kModifiers[] = {"in", "out", "inout", "uniform", "const", "linear", "centroid", "nointerpolation",
                                                     "noperspective", "sample", "precise", "row_major", "column_major", "static"};
            // Modifiers must not count towards the type and the name of a parameter: with them
            // counted, "uniform float4" would seem to have both.
            const auto isModifier = [](const std::string& t) {
                return std::any_of(std::begin(kModifiers), std::end(kModifiers), [&](const char* m) { return t == m; });
            };
            for (std::size_t i = 0; i + 1 < tokens.size(); ++i)
            {
                if (tokens[i] != entryPoint || tokens[i + 1] != "(")
                    continue;
                // The matching ")", then an optional ": SEMANTIC" and "{" make a definition.
                std::size_t close = i + 2;
                // Depth starts at 1 for the bracket at i + 1, so parentheses inside default values
                // do not end the list early. An unclosed list leaves close at the end of the
                // tokens, and the test below skips it.
                for (int depth = 1; close < tokens.size(); ++close)
                {
                    depth += tokens[close] == "(" ? 1 : tokens[close] == ")" ? -1 : 0;
                    if (depth == 0)
                        break;
                }
                std::size_t after = close + 1;
                if (after + 1 < tokens.size() && tokens[after] == ":")
                    after += 2;
                // Without a body this is a call or a prototype, and the search goes on to the next
                // place the entry point's name occurs.
                if (close >= tokens.size() || after >= tokens.size() || tokens[after] != "{")
                    continue;
                // Each parameter before its semantic or default: at least a type and a name once
                // the modifiers are gone (template and array brackets skipped).
                std::size_t names = 0;
                bool ended = false, any = false, voidOnly = false;
                int depth = 0;
                // Closes one parameter: reports whether it had content but fewer than two names,
                // then resets the counters for the next. An empty list "()" has no content and
                // "(void)" sets voidOnly, so both pass.
                const auto finish = [&] {
                    const bool unnamed = any && names < 2 && !voidOnly;
                    names = 0;
                    ended = any = voidOnly = false;
                    return unnamed;
                };
                // The loop includes the closing parenthesis, because it ends the last parameter as
                // a comma ends the others. For "float4 : POSITION" one name is counted, the colon
                // sets ended so that POSITION is ignored, and finish reports it unnamed.
                for (std::size_t k = i + 2; k <= close; ++k)
                {
                    const std::string& t = tokens[k];
                    if (depth == 0 && (t == "," || k == close))
                    {
                        if (finish())
                            return true;
                        continue;
                    }
                    // Names within brackets are not counted. "Texture2D<float4> t" thus has the
                    // two names Texture2D and t, where counting float4 would let the form without
                    // t pass.
                    if (t == "(" || t == "[" || t == "<")
                        ++depth;
                    else if ((t == ")" || t == "]" || t == ">") && depth > 0)
                        --depth;
                    else if (depth == 0 && (t == ":" || t == "="))
                        ended = true;
                    else if (depth == 0 && !ended && IsName(t) && !isModifier(t))
                    {
                        // Holds while "void" is the parameter's first and sole name; a second name
                        // sets it back to false, as any is then already true.
                        voidOnly = !any && t == "void";
                        any = true;
                        ++names;
                    }
                }
            }
            return false;
        }

        // The front end dereferences a null node when a parameter's array size is an expression
        // that does not resolve ("p[a[0]]", "p[N.x]", "p[N + 1]" with N unknown), whichever
        // function declares it. Our shaders size no parameter arrays at all, so a size other than
        // one number or one name is refused. Parameter lists are those of declarations at global
        // scope or in a struct; a call's arguments and anything after a semantic or a default are
        // left alone. Returns the function's name, or "".
        std::string FunctionWithComputedParameterArraySize(const std::vector<std::string>& tokens)
        {
            // Needed to tell parameter lists from calls: inside a function body, "return f(" has
            // the same name-name-bracket shape as a declaration.
            std::vector<bool> structBodies;  // one entry per open brace: whether it opens a struct
            bool structPending = false;
            for (std::size_t i = 0; i < tokens.size(); ++i)
            {
                const std::string& t = tokens[i];
                if (t == "struct")
                    structPending = true;
                else if (t == ";")
                    structPending = false;
                else if (t == "{")
                {
                    // A body belongs to a struct when "struct" came since the last semicolon or
                    // brace. Function bodies push false, which rules out everything nested in
                    // them, even a struct.
                    structBodies.push_back(structPending);
                    structPending = false;
                }
                else if (t == "}")
                {
                    if (!structBodies.empty())
                        structBodies.pop_back();
                }
                // At global scope the list is empty and all_of gives true, so global functions and
                // struct methods both qualify.
                const bool declarationScope = std::all_of(structBodies.begin(), structBodies.end(), [](bool s) { return s; });
                if (!declarationScope || i == 0 || i + 1 >= tokens.size() || tokens[i + 1] != "(" || !IsName(t) || !IsName(tokens[i - 1]))
                    continue;
                // The scan begins on the opening parenthesis, which brings depth to 1. Array sizes
                // are judged at that depth alone, and a comma there starts a new parameter and
                // lifts the bar that a semantic or default had set.
                int depth = 0;
                bool ended = false;
                for (std::size_t k = i + 1; k < tokens.size(); ++k)
                {
                    const std::string& p = tokens[k];
                    if (p == "(")
                        ++depth;
                    else if (p == ")" && --depth == 0)
                        break;
                    else if (depth == 1 && p == ",")
                        ended = false;
                    else if (depth == 1 && (p == ":" || p == "="))
                        ended = true;
                    else if (depth == 1 && !ended && p == "[")
                    {
                        // Finds the matching bracket with nesting counted: for "p[a[0]]" the
                        // tokens between the outer pair are "a", "[", "0", "]", so length is 4 and
                        // the function is refused.
                        std::size_t close = k + 1;
                        for (int brackets = 1; close < tokens.size(); ++close)
                        {
                            brackets += tokens[close] == "[" ? 1 : tokens[close] == "]" ? -1 : 0;
                            if (brackets == 0)
                                break;
                        }
                        // An empty size has length 0 and passes; a single token passes if it
                        // starts with a letter, a digit or an underscore.
                        const std::size_t length = close - k - 1;
                        if (close >= tokens.size() || length > 1 || (length == 1 && !std::isalnum(static_cast<unsigned char>(tokens[k + 1][0])) &&
                                                                      tokens[k + 1][0] != '_'))
                            return t;
                        // Continues after this bracket, so in "p[2][N + 1]" the second size is
                        // judged by itself.
                        k = close;
                    }
                }
            }
            return "";
        }

        // Owns the SPIRV-Cross context, and through it the parsed code, the compiler, the resource
        // lists and the strings it returns. Each early return of the translation releases them all
        // here, so anything needed afterwards must be copied first.
        struct SpvcContext
        {
            spvc_context context = nullptr;
            ~SpvcContext()
            {
                if (context)
                    spvc_context_destroy(context);
            }
        };

        // Inserts in front of the first match and leaves the text alone when there is none.
        // Positions found in the text earlier are stale after a successful insertion.
        void Insert(std::string& text, const std::string& before, const std::string& what)
        {
            const std::size_t at = text.find(before);
            if (at != std::string::npos)
                text.insert(at, what);
        }
    }

    // Returns kInvalidCall for an unknown profile or an overlong source and kFail when the source
    // does not compile, with the reason in messages and words left empty. On success messages may
    // still hold warnings, so its content does not signal failure; the result does.
    HResult CompileHlslToSpirvInProcess(const std::string& source, const std::string& entryPoint, const std::string& profile,
                                        std::vector<std::uint32_t>& words, std::string& messages)
    {
        messages.clear();
        words.clear();
        ShaderStage stage;
        // The profile picks the stage and has no further effect: the instruction and register
        // limits of the different profiles are not applied here. The comparison is exact, lower
        // case included.
        if (profile == "vs_2_0" || profile == "vs_2_a" || profile == "vs_3_0")
            stage = ShaderStage::Vertex;
        else if (profile == "ps_2_0" || profile == "ps_2_a" || profile == "ps_2_b" || profile == "ps_3_0")
            stage = ShaderStage::Pixel;
        else
        {
            messages = "unknown profile " + profile;
            return kInvalidCall;
        }
        // 2^26 is 67,108,864 bytes. glslang takes lengths as int, and the limit keeps the
        // conversion below well within its range.
        if (source.size() > (1u << 26))
        {
            messages = "shader source too long";
            return kInvalidCall;
        }
        InitialiseOnce();
        const EShLanguage language = stage == ShaderStage::Vertex ? EShLangVertex : EShLangFragment;
        glslang::TShader shader(language);
        // glslang keeps these pointers rather than copying the text, so source must not change or
        // go away until the parse is done.
        const char* text = source.c_str();
        const int length = int(source.size());
        const char* name = "shader";
        shader.setStringsWithLengthsAndNames(&text, &length, &name, 1);
        shader.setEntryPoint(entryPoint.c_str());
        shader.setSourceEntryPoint(entryPoint.c_str());
        shader.setEnvInput(glslang::EShSourceHlsl, language, glslang::EShClientOpenGL, 100);
        shader.setEnvClient(glslang::EShClientOpenGL, glslang::EShTargetOpenGL_450);
        shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
        // Makes glslang write each input's and output's HLSL semantic into the SPIR-V.
        // TranslateSpirvInProcess reads it back to assign slots and would refuse those inputs and
        // outputs without it.
        shader.setEnvTargetHlslFunctionality1();
        // Lets mapIO give a binding to samplers declared without a register and a location to
        // inputs and outputs. The translation later reads the binding as the sampler's register.
        shader.setAutoMapBindings(true);
        shader.setAutoMapLocations(true);
        shader.setHlslIoMapping(true);
        // The DX9 mode accepts sampler2D declarations and the older semantics. One set of options
        // serves preprocessing, parsing and linking, so that the checked text comes from the same
        // rules as the parsed one.
        const EShMessages options_ = EShMessages(EShMsgReadHlsl | EShMsgHlslDX9Compatible | EShMsgHlslLegalization | EShMsgSpvRules);
        {
            // A second shader object with the same environment, used just to get the expanded text
            // for the checks. If its settings differed from those above, predefined macros could
            // select other code than the parser sees. The includer refuses #include, so included
            // text has to be merged into source beforehand.
            glslang::TShader preprocessor(language);
            preprocessor.setStringsWithLengthsAndNames(&text, &length, &name, 1);
            preprocessor.setEnvInput(glslang::EShSourceHlsl, language, glslang::EShClientOpenGL, 100);
            preprocessor.setEnvClient(glslang::EShClientOpenGL, glslang::EShTargetOpenGL_450);
            preprocessor.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
            std::string preprocessed;
            glslang::TShader::ForbidIncluder includer;
            // A source the preprocessor refuses cannot compile; the parser would go on past the
            // error into text the checks below never saw.
            if (!preprocessor.preprocess(GetDefaultResources(), 100, ENoProfile, false, false, options_, &preprocessed, includer))
            {
                messages = preprocessor.getInfoLog();
                if (messages.empty())
                    messages = "error: the source could not be preprocessed";
                return kFail;
            }
            {
                // The bracket check comes first because later ones depend on balanced text:
                // RedeclaredGlobal keeps one parenthesis count for the whole source, and a global
                // statement that left it open would hide all the names after it.
                const std::vector<std::string> tokens = Tokens(preprocessed);
                if (GlobalStatementLeavesBracketsOpen(tokens))
                {
                    messages = "error: a declaration ends with a bracket still open";
                    return kFail;
                }
                if (EntryPointHasUnnamedParameter(tokens, entryPoint))
                {
                    messages = "error: a parameter of entry point " + entryPoint + " has no name";
                    return kFail;
                }
                const std::string redeclared = RedeclaredGlobal(tokens);
                if (!redeclared.empty())
                {
                    messages = "error: redefinition of " + redeclared;
                    return kFail;
                }
                const std::string sized = FunctionWithComputedParameterArraySize(tokens);
                if (!sized.empty())
                {
                    messages = "error: a parameter of " + sized + " has an array size that is neither a number nor a name";
                    return kFail;
                }
            }
        }
        // Parses source itself, not the preprocessed text, which served the checks alone.
        if (!shader.parse(GetDefaultResources(), 100, false, options_))
        {
            messages = shader.getInfoLog();
            return kFail;
        }
        // The program refers to the shader without owning it and must be destroyed first.
        // Declaring it after the shader gives that order.
        glslang::TProgram program;
        program.addShader(&shader);
        // mapIO works on the linked program and has to run before the SPIR-V is generated, or the
        // automatic bindings and locations would not be in it.
        if (!program.link(options_) || !program.mapIO())
        {
            messages = program.getInfoLog();
            return kFail;
        }
        glslang::SpvOptions options;
        options.disableOptimizer = false;  // HLSL needs legalising before it can be translated
        options.validate = false;
        spv::SpvBuildLogger logger;
        glslang::GlslangToSpv(*program.getIntermediate(language), words, &logger, &options);
        // GlslangToSpv returns no status, so empty output is the sign of failure and the logger
        // holds the reason.
        if (words.empty())
        {
            messages = logger.getAllMessages();
            return kFail;
        }
        // Warnings of a successful compile are kept for the caller to judge.
        messages = shader.getInfoLog();
        messages += logger.getAllMessages();
        return kOk;
    }

    // Stops at the first step that fails and returns its result and text. The caller's out is
    // passed to the second step alone, so a source that does not compile leaves it as it was.
    HResult CompileShader(const std::string& source, const std::string& entryPoint, const std::string& profile, CompiledShader& out,
                          std::string& errors)
    {
        std::vector<std::uint32_t> spirv;
        const HResult result = CompileHlslToSpirv(source, entryPoint, profile, spirv, errors);
        if (result != kOk)
            return result;
        return TranslateSpirv(spirv.data(), spirv.size(), out, errors);
    }

    // Reflects the SPIR-V into the constant table and the uniform list, renames what the device
    // looks up, generates the GLSL and then edits its text. Everything is gathered in a local
    // result, so a failure leaves out unchanged.
    HResult TranslateSpirvInProcess(const std::uint32_t* spirv, std::size_t wordCount, CompiledShader& out, std::string& errors)
    {
        errors.clear();
        // The magic number and the five-word header, before SPIRV-Cross sees anything.
        if (spirv == nullptr || wordCount < 5 || spirv[0] != 0x07230203u)
        {
            errors = "not SPIR-V code";
            return kFail;
        }
        SpvcContext holder;
        if (spvc_context_create(&holder.context) != SPVC_SUCCESS)
            return kOutOfMemory;
        spvc_context context = holder.context;
        spvc_parsed_ir ir = nullptr;
        spvc_compiler compiler = nullptr;
        // Taking ownership moves the parsed code into the compiler, so ir must not be used after
        // this call. The compiler in turn belongs to the context.
        if (spvc_context_parse_spirv(context, spirv, wordCount, &ir) != SPVC_SUCCESS ||
            spvc_context_create_compiler(context, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &compiler) != SPVC_SUCCESS)
        {
            errors = spvc_context_get_last_error_string(context);
            return kFail;
        }
        ShaderStage stage;
        // The stage is read from the module itself, so a caller cannot pass one that disagrees
        // with the code.
        switch (spvc_compiler_get_execution_model(compiler))
        {
        case SpvExecutionModelVertex:
            stage = ShaderStage::Vertex;
            break;
        case SpvExecutionModelFragment:
            stage = ShaderStage::Pixel;
            break;
        default:
            errors = "SPIR-V code of neither a vertex nor a pixel shader";
            return kFail;
        }
        spvc_resources resources = nullptr;
        spvc_compiler_create_shader_resources(compiler, &resources);
        // Uniforms of both stages share one name space once a GLSL program is linked. The prefix
        // keeps a pixel shader's block and samplers from merging with the vertex shader's.
        const std::string prefix = stage == ShaderStage::Vertex ? "vs_" : "ps_";
        std::vector<ShaderConstant> constants;
        CompiledShader result;
        result.code.stage = stage;

        // The loose constants ($Global): one float4 array, members at their byte offsets.
        const spvc_reflected_resource* list = nullptr;
        std::size_t count = 0;
        // The loose globals arrive as one uniform block. A second block means the source declares
        // a cbuffer, which has no place in a single register file.
        spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, &list, &count);
        for (std::size_t i = 0; i < count; ++i)
        {
            if (i > 0)
            {
                errors = "only the global constants are supported, not constant buffers";
                return kFail;
            }
            const spvc_type block = spvc_compiler_get_type_handle(compiler, list[i].base_type_id);
            // Only what the stage reads is its constant: the globals of the whole file share one block.
            const spvc_buffer_range* ranges = nullptr;
            std::size_t rangeCount = 0;
            spvc_compiler_get_active_buffer_ranges(compiler, list[i].id, &ranges, &rangeCount);
            std::uint32_t reach = 0;
            const std::string instance = prefix + "constants";
            for (std::size_t r = 0; r < rangeCount; ++r)
            {
                // The range's index is the member's position in the block, not a register; the
                // register follows from the byte offset queried below.
                const unsigned m = ranges[r].index;
                const spvc_type member = spvc_compiler_get_type_handle(compiler, spvc_type_get_member_type(block, m));
                ShaderConstant constant;
                constant.name = spvc_compiler_get_member_name(compiler, list[i].base_type_id, m);
                unsigned offset = 0;
                spvc_compiler_type_struct_member_offset(compiler, block, m, &offset);
                constant.byteOffset = offset;
                ShaderCode::Uniform uniform;
                switch (spvc_type_get_basetype(member))
                {
                case SPVC_BASETYPE_FP32:
                    constant.kind = ConstantKind::Float;
                    uniform.kind = ShaderCode::Uniform::Kind::Float;
                    break;
                case SPVC_BASETYPE_INT32:
                    constant.kind = ConstantKind::Int;
                    uniform.kind = ShaderCode::Uniform::Kind::Int;
                    break;
                // A SPIR-V bool has no memory layout, so glslang stores a bool constant as an
                // unsigned integer. Both types are therefore entered as Bool, which also covers
                // constants declared as uint, and the GLSL uniform is set as unsigned.
                case SPVC_BASETYPE_UINT32:
                case SPVC_BASETYPE_BOOLEAN:
                    constant.kind = ConstantKind::Bool;
                    uniform.kind = ShaderCode::Uniform::Kind::Unsigned;
                    break;
                default:
                    errors = "constant " + constant.name + " has a type the register file cannot hold";
                    return kFail;
                }
                // For a matrix the vector size is the length of one SPIR-V column. A float4x3
                // arrives as four columns of size 3 and becomes 4 rows and 3 columns below.
                const unsigned vectorSize = spvc_type_get_vector_size(member);
                const unsigned columns = spvc_type_get_columns(member);
                if (columns > 1)
                {
                    // glslang keeps the source's memory layout: its matrix columns are the
                    // source's rows, and a row-major decoration marks a column-major source matrix.
                    constant.rows = columns;
                    constant.columns = vectorSize;
                    constant.columnMajor = spvc_compiler_has_member_decoration(compiler, list[i].base_type_id, m, SpvDecorationRowMajor);
                }
                else
                    constant.columns = vectorSize;
                if (spvc_type_get_num_array_dimensions(member) > 0)
                {
                    constant.elements = unsigned(spvc_type_get_array_dimension(member, 0));
                    // Sixteen bytes is one register of four floats, the value that stays if the
                    // query does not set the stride.
                    unsigned stride = 16;
                    spvc_compiler_type_struct_member_array_stride(compiler, block, m, &stride);
                    constant.elementStride = stride;
                }
                // Must come before the sum below: zero elements would wrap elements - 1 around,
                // and the upper limit keeps the product small.
                if (constant.elements == 0 || constant.elements > 1024 || constant.rows > 4 || constant.columns > 4)
                {
                    errors = "constant " + constant.name + " has a shape the register file cannot hold";
                    return kFail;
                }
                // Has to match the block's instance name set after the loop, since the device
                // finds the uniform by this text, for example "ps_constants.tint" for a constant
                // named tint.
                uniform.glslName = instance + "." + constant.name;
                uniform.byteOffset = constant.byteOffset;
                uniform.rows = constant.rows;
                uniform.columns = constant.columns;
                uniform.columnMajor = constant.columnMajor;
                uniform.elements = constant.elements;
                uniform.elementStride = constant.elementStride;
                // The byte just past the last element. A three-element array at offset 32 with
                // stride 16 and one register per element gives 32 + 2 * 16 + 16 = 80, and (80 +
                // 15) / 16 = 5 registers, rounded up.
                const std::uint32_t end = constant.byteOffset + (constant.elements - 1) * constant.elementStride + constant.RegisterCount() * 16;
                reach = std::max(reach, (end + 15) / 16);
                constants.push_back(constant);
                result.code.uniforms.push_back(uniform);
            }
            // reach is the count of registers up to the highest one used, so a vertex shader that
            // fills register 255 has a reach of 256 and still passes. Unused gaps below it count
            // too.
            if (reach > (stage == ShaderStage::Vertex ? 256u : 224u))
            {
                errors = "constants reach past the registers of the stage";
                return kFail;
            }
            result.code.registerCount = reach;
            spvc_compiler_set_name(compiler, list[i].base_type_id, (prefix + "c").c_str());
            spvc_compiler_set_name(compiler, list[i].id, instance.c_str());
        }

        // Samplers by register.
        spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_SAMPLED_IMAGE, &list, &count);
        for (std::size_t i = 0; i < count; ++i)
        {
            ShaderConstant constant;
            // Takes the name from the source before the sampler is renamed for the GLSL, because
            // parameters are looked up by the source's name.
            constant.name = list[i].name;
            constant.kind = ConstantKind::Sampler;
            constant.samplerIndex = spvc_compiler_get_decoration(compiler, list[i].id, SpvDecorationBinding);
            // Vertex samplers are numbered from kVertexSampler0 so that register 0 of one stage
            // does not collide with register 0 of the other in the device's numbering.
            if (stage == ShaderStage::Vertex)
                constant.samplerIndex += kVertexSampler0;
            // Built after the shift, so name and index agree: a pixel sampler in register 2 is
            // "ps_s2".
            const std::string glslName = prefix + "s" + std::to_string(constant.samplerIndex);
            spvc_compiler_set_name(compiler, list[i].id, glslName.c_str());
            result.code.samplers.push_back({glslName, constant.samplerIndex});
            constants.push_back(constant);
        }
        spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_SEPARATE_IMAGE, &list, &count);
        if (count > 0)
        {
            errors = "separate textures and samplers are not supported; use sampler2D";
            return kFail;
        }

        // Inputs and outputs meet by meaning, not by order: vertex inputs by attribute slot,
        // varyings by a name made of their register slot; a vertex position becomes the clip position.
        const std::string pixelOutput = "kestrune_colour";
        // Set by an output at location 0 alone, since the alpha test added to main reads that
        // output by name.
        bool hasColour = false;
        // sRGB writes encode the red, green and blue of each target's colour in the shader (the
        // device passes which targets): the blender then works on encoded values.
        std::string srgbEncodes;
        for (const spvc_resource_type type : {SPVC_RESOURCE_TYPE_STAGE_INPUT, SPVC_RESOURCE_TYPE_STAGE_OUTPUT})
        {
            spvc_resources_get_resource_list_for_type(resources, type, &list, &count);
            for (std::size_t i = 0; i < count; ++i)
            {
                // Pixel outputs are told apart by location, not by semantic: location 0 is
                // "kestrune_colour" and location 1 is "kestrune_colour1".
                if (stage == ShaderStage::Pixel && type == SPVC_RESOURCE_TYPE_STAGE_OUTPUT)
                {
                    const unsigned location = spvc_compiler_get_decoration(compiler, list[i].id, SpvDecorationLocation);
                    const std::string name = location == 0 ? pixelOutput : pixelOutput + std::to_string(location);
                    spvc_compiler_set_name(compiler, list[i].id, name.c_str());
                    hasColour = hasColour || location == 0;
                    const spvc_type outputType = spvc_compiler_get_type_handle(compiler, list[i].type_id);
                    const unsigned size = spvc_type_get_vector_size(outputType);
                    if (location < 4 && spvc_type_get_basetype(outputType) == SPVC_BASETYPE_FP32 && spvc_type_get_columns(outputType) == 1 &&
                        spvc_type_get_num_array_dimensions(outputType) == 0 && size >= 1)
                    {
                        // One form for each component count from one to four, with % standing for
                        // the output's name. Alpha is left as it is, because only red, green and
                        // blue are encoded.
                        static const char* const kForms[] = {"% = kestrune_SrgbEncode(vec3(%)).x", "% = kestrune_SrgbEncode(vec3(%, 0.0)).xy",
                                                             "%.rgb = kestrune_SrgbEncode(%.rgb)", "%.rgb = kestrune_SrgbEncode(%.rgb)"};
                        std::string form = kForms[std::min(size, 4u) - 1];
                        // Each search resumes after the inserted name, so text already replaced is
                        // not scanned again and each % is handled once.
                        for (std::size_t at = form.find('%'); at != std::string::npos; at = form.find('%', at + name.size()))
                            form.replace(at, 1, name);
                        // Bit n of the mask stands for target n. Target 1 is tested with "& 2", so
                        // the device can switch encoding for each target without compiling the
                        // shader again.
                        srgbEncodes += "    if ((kestrune_srgbWrite & " + std::to_string(1u << location) + ") != 0)\n        " + form + ";\n";
                    }
                    continue;
                }
                // Semantics are case-insensitive in HLSL, so the text is brought to upper case
                // before the comparison. SV_POSITION is treated as POSITION, which gives both
                // spellings the same slot.
                const char* semantic = spvc_compiler_get_decoration_string(compiler, list[i].id, SpvDecorationHlslSemanticGOOGLE);
                std::string upper = semantic ? semantic : "";
                for (char& c : upper)
                    c = char(std::toupper(static_cast<unsigned char>(c)));
                if (upper == "SV_POSITION")
                    upper = "POSITION";
                const int slot = SlotOfSemantic(upper);
                if (slot < 0)
                {
                    errors = std::string("input or output without a known semantic: ") + (semantic ? semantic : list[i].name);
                    return kFail;
                }
                const bool vertexInput = stage == ShaderStage::Vertex && type == SPVC_RESOURCE_TYPE_STAGE_INPUT;
                // A vertex input's location is its attribute slot, so vertex data reaches it by
                // usage and index whatever the order of declaration. The position output must
                // become gl_Position, which the half-pixel line added later changes.
                if (vertexInput)
                    spvc_compiler_set_decoration(compiler, list[i].id, SpvDecorationLocation, unsigned(slot));
                else if (stage == ShaderStage::Vertex && slot == 0)
                    spvc_compiler_set_decoration(compiler, list[i].id, SpvDecorationBuiltIn, SpvBuiltInPosition);
                else
                {
                    // By register slot: TEXCOORD and TEXCOORD0 (COLOR and COLOR0) are one register.
                    const std::string name = "kestrune_v" + std::to_string(slot);
                    // Both stages derive the name from the same slot, so a vertex output and a
                    // pixel input with the same semantic link by name even if they are declared in
                    // a different order.
                    spvc_compiler_set_name(compiler, list[i].id, name.c_str());
                    const spvc_type varyingType = spvc_compiler_get_type_handle(compiler, list[i].type_id);
                    // Only float vectors can meet a fixed-function stage.
                    if (spvc_type_get_basetype(varyingType) == SPVC_BASETYPE_FP32 && spvc_type_get_columns(varyingType) == 1 &&
                        spvc_type_get_num_array_dimensions(varyingType) == 0)
                        result.code.varyings.push_back({name, slot, spvc_type_get_vector_size(varyingType)});
                }
            }
        }
        // Refused here because the kestrune_AlphaTest call appended to main would otherwise name
        // an output that does not exist.
        if (stage == ShaderStage::Pixel && !hasColour)
        {
            errors = "pixel shader writes no colour";
            return kFail;
        }

        spvc_compiler_options compilerOptions = nullptr;
        spvc_compiler_create_compiler_options(compiler, &compilerOptions);
        spvc_compiler_options_set_uint(compilerOptions, SPVC_COMPILER_OPTION_GLSL_VERSION, 330);
        spvc_compiler_options_set_bool(compilerOptions, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE);
        // Plain uniforms: the device fills each from the register file, whatever the packing.
        spvc_compiler_options_set_bool(compilerOptions, SPVC_COMPILER_OPTION_GLSL_EMIT_UNIFORM_BUFFER_AS_PLAIN_UNIFORMS, SPVC_TRUE);
        if (stage == ShaderStage::Vertex)
        {
            // Clip space as the device expects it: depth 0..1 becomes -1..1, and the top row is row 0.
            spvc_compiler_options_set_bool(compilerOptions, SPVC_COMPILER_OPTION_FIXUP_DEPTH_CONVENTION, SPVC_TRUE);
            spvc_compiler_options_set_bool(compilerOptions, SPVC_COMPILER_OPTION_FLIP_VERTEX_Y, SPVC_TRUE);
        }
        // The options take effect when installed, so each setting has to be made before this line
        // and the compile has to follow it.
        spvc_compiler_install_compiler_options(compiler, compilerOptions);
        const char* glsl = nullptr;
        if (spvc_compiler_compile(compiler, &glsl) != SPVC_SUCCESS || glsl == nullptr)
        {
            errors = spvc_context_get_last_error_string(context);
            return kFail;
        }
        // Copies the text out of the context's memory, both to edit it and because the context is
        // destroyed on return.
        std::string code = glsl;
        // SPIRV-Cross writes main last, so the final brace closes it. Code inserted there runs
        // after the shader's own statements and, in a vertex shader, after the depth and y
        // conversion set above.
        const std::size_t end = code.rfind('}');
        if (end == std::string::npos)
        {
            errors = "translated shader has no main";
            return kFail;
        }
        // The offset is multiplied by w so that the perspective divide cancels it and the shift on
        // screen is the same at any depth. In both branches the end of main is edited first,
        // because inserting the declarations before main would make end point to the wrong place.
        if (stage == ShaderStage::Vertex)
        {
            // Pixel centres on whole coordinates, as on the device the shaders were written for.
            code.insert(end, "    gl_Position.xy += kestrune_halfPixel * gl_Position.w;\n");
            Insert(code, "void main()", "uniform vec2 kestrune_halfPixel;\n\n");
        }
        else
        {
            // The alpha test comes first and sees the alpha the shader wrote; the encoding then
            // works on the colours of pixels that were kept.
            code.insert(end, "    kestrune_AlphaTest(" + pixelOutput + ".a);\n" + srgbEncodes);
            // GLSL needs declarations before use, hence the place in front of main. Alpha is
            // rounded to the 0 to 255 scale of the reference: 0.5 becomes floor(127.5 + 0.5) =
            // 128. A comparison code without a case, such as 1, passes nothing and discards. The
            // clamp in the encoder keeps pow from a negative base, and a linear 0.5 comes out as
            // about 0.735.
            Insert(code, "void main()",
                   "uniform int kestrune_srgbWrite;\n"
                   "vec3 kestrune_SrgbEncode(vec3 c)\n{\n    c = clamp(c, 0.0, 1.0);\n"
                   "    return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), c));\n}\n"
                   "uniform ivec2 kestrune_alphaTest;\nuniform float kestrune_alphaReference;\n"
                   "void kestrune_AlphaTest(float alpha)\n{\n    if (kestrune_alphaTest.x == 0) return;\n"
                   "    float a = floor(clamp(alpha, 0.0, 1.0) * 255.0 + 0.5);\n    int f = kestrune_alphaTest.y;\n"
                   "    bool passes = f == 8 || (f == 2 && a < kestrune_alphaReference) || (f == 3 && a == kestrune_alphaReference) ||\n"
                   "        (f == 4 && a <= kestrune_alphaReference) || (f == 5 && a > kestrune_alphaReference) ||\n"
                   "        (f == 6 && a != kestrune_alphaReference) || (f == 7 && a >= kestrune_alphaReference);\n"
                   "    if (!passes) discard;\n}\n\n");
        }
        result.code.glsl = std::move(code);
        // The table takes over the list, so constants must not be read after this line.
        result.constants = ConstantTable(stage, std::move(constants));
        out = std::move(result);
        return kOk;
    }
}
