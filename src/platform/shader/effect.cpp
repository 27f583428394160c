/*
 * Builds an effect from shader source with technique blocks, then drives the device with it.
 * Create puts the macro definitions ahead of the include-expanded text, cuts the techniques out,
 * compiles the shaders they name and merges the constants of those shaders into one parameter list
 * by name. The setters only store values and mark them changed; BeginPass and CommitChanges write
 * them to the device. Calls go Begin, BeginPass, setters with CommitChanges as needed, EndPass,
 * End, and one of these made out of turn returns kInvalidCall.
 */
#include "platform/shader/effect.h"

#include "platform/shader/shader_compiler.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace Platform
{
    namespace
    {
        // Also what ends a file that includes itself: the text given to Create is depth 0, and an
        // include found at depth 16 is an error.
        constexpr int kMaxIncludeDepth = 16;

        // The cast matters: isalnum is undefined for negative values, which a plain char may hold
        // for bytes above 0x7F.
        bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

        // The name of an #include line, or false for any other line.
        bool IncludeName(const std::string& line, std::string& name)
        {
            std::size_t i = line.find_first_not_of(" \t");
            if (i == std::string::npos || line[i] != '#')
                return false;
            // Blanks are allowed between # and the word, as the C preprocessor allows them.
            i = line.find_first_not_of(" \t", i + 1);
            if (i == std::string::npos || line.compare(i, 7, "include") != 0)
                return false;
            i = line.find_first_not_of(" \t", i + 7);
            if (i == std::string::npos || (line[i] != '"' && line[i] != '<'))
                return false;
            // The closing mark has to match the opening one. For #include "a.fx" the name is what
            // lies between the quotes, a.fx; the rest of the line is not looked at.
            const std::size_t end = line.find(line[i] == '"' ? '"' : '>', i + 1);
            if (end == std::string::npos)
                return false;
            name = line.substr(i + 1, end - i - 1);
            return true;
        }

        // Replaces each #include "name" line by the named file's text, files nested up to a depth.
        HResult ExpandIncludes(const std::string& text, const EffectIncludeOpener& include, int depth, std::string& out, std::string& messages)
        {
            std::size_t lineStart = 0;
            // The <= lets text that ends in a line break run one more round with an empty last
            // line, which adds nothing, so the text is copied with its line breaks unchanged.
            while (lineStart <= text.size())
            {
                std::size_t lineEnd = text.find('\n', lineStart);
                if (lineEnd == std::string::npos)
                    lineEnd = text.size();
                const std::string line = text.substr(lineStart, lineEnd - lineStart);
                std::string name;
                if (IncludeName(line, name))
                {
                    if (depth >= kMaxIncludeDepth)
                    {
                        messages = "effect: includes nested too deeply at " + name;
                        return kFail;
                    }
                    std::string bytes;
                    // With no opener given, an include fails with kFail; otherwise the opener's
                    // own failure code is passed up to the caller of Create.
                    const HResult result = include ? include(name, bytes) : kFail;
                    if (result < 0)
                    {
                        messages = "effect: cannot open include file " + name;
                        return result;
                    }
                    std::string expanded;
                    // The included text is expanded into a string of its own and added only on
                    // success. The line break of the #include line is still added afterwards, so
                    // an included "x\n" becomes "x\n\n".
                    const HResult nested = ExpandIncludes(bytes, include, depth + 1, expanded, messages);
                    if (nested < 0)
                        return nested;
                    out += expanded;
                }
                else
                    out += line;
                if (lineEnd == text.size())
                    break;
                out += '\n';
                lineStart = lineEnd + 1;
            }
            return kOk;
        }

        // Words (names) and single punctuation characters of a technique's body.
        std::vector<std::string> Tokens(const std::string& text)
        {
            std::vector<std::string> tokens;
            for (std::size_t i = 0; i < text.size();)
            {
                if (std::isspace(static_cast<unsigned char>(text[i])))
                    ++i;
                else if (IsNameChar(text[i]))
                {
                    std::size_t end = i;
                    // Takes the longest run of name characters, so vs_3_0 is one token. The pass
                    // text "VertexShader = compile vs_3_0 Main();" becomes VertexShader, =,
                    // compile, vs_3_0, Main, (, ) and ;.
                    while (end < text.size() && IsNameChar(text[end]))
                        ++end;
                    tokens.push_back(text.substr(i, end - i));
                    i = end;
                }
                else
                    tokens.push_back(std::string(1, text[i++]));
            }
            return tokens;
        }

        // Blanks comments (keeping line breaks), so that technique blocks are found in code only.
        std::string WithoutComments(const std::string& text)
        {
            // Every blanked character is replaced by one space, so the result has the same length
            // as the input and a position in one is the same position in the other. TakeTechniques
            // depends on this.
            std::string out = text;
            for (std::size_t i = 0; i + 1 < out.size(); ++i)
            {
                if (out[i] == '/' && out[i + 1] == '/')
                    while (i < out.size() && out[i] != '\n')
                        out[i++] = ' ';
                else if (out[i] == '/' && out[i + 1] == '*')
                {
                    const std::size_t end = out.find("*/", i + 2);
                    // A comment that is never closed runs to the end of the text.
                    const std::size_t stop = end == std::string::npos ? out.size() : end + 2;
                    for (; i < stop; ++i)
                        if (out[i] != '\n')
                            out[i] = ' ';
                    --i;
                }
            }
            return out;
        }

        // Profile and entry point of each stage as written in the pass. An empty entry means that
        // the stage has not been assigned.
        struct ParsedPass
        {
            std::string vertexProfile, vertexEntry, pixelProfile, pixelEntry;
        };
        struct ParsedTechnique
        {
            std::string name;
            ParsedPass pass;
        };

        // Takes the technique blocks out of the source (blanked, line breaks kept) and reads them.
        HResult TakeTechniques(std::string& source, std::vector<ParsedTechnique>& out, std::string& messages)
        {
            // The search runs on the copy without comments, while the blanking further down is
            // done in source at the same positions.
            const std::string code = WithoutComments(source);
            std::size_t at = 0;
            while ((at = code.find("technique", at)) != std::string::npos)
            {
                const std::size_t end = at + 9;
                // Accepts the keyword only as a whole word: mytechnique and technique10 are passed
                // over and stay in the source.
                if ((at > 0 && IsNameChar(code[at - 1])) || (end < code.size() && IsNameChar(code[end])))
                {
                    at = end;
                    continue;
                }
                const std::size_t open = code.find('{', end);
                if (open == std::string::npos)
                {
                    messages = "effect: technique without a body";
                    return kFail;
                }
                std::string name = code.substr(end, open - end);
                // Drops the spaces and line breaks around the name, so "technique T" with its
                // brace on the next line gives T. A technique without a name ends up empty and is
                // refused, as is one with other characters before the brace.
                name.erase(std::remove_if(name.begin(), name.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); }), name.end());
                if (name.empty() || !std::all_of(name.begin(), name.end(), IsNameChar))
                {
                    messages = "effect: bad technique name '" + name + "'";
                    return kFail;
                }
                int depth = 0;
                std::size_t close = open;
                // Starts on the opening brace itself, which takes depth to 1; the brace that
                // brings it back to 0 closes the technique. The pass's own braces go to 2 and back
                // to 1.
                for (; close < code.size(); ++close)
                {
                    if (code[close] == '{')
                        ++depth;
                    else if (code[close] == '}' && --depth == 0)
                        break;
                }
                if (close >= code.size())
                {
                    messages = "effect: technique " + name + " is not closed";
                    return kFail;
                }
                // The body: exactly one pass block holding the two assignments.
                const std::vector<std::string> tokens = Tokens(code.substr(open + 1, close - open - 1));
                std::size_t t = 0;
                // Takes one token and moves on. Past the end it gives an empty string, which
                // matches none of the expected tokens, so a body cut short fails a check instead
                // of reading beyond the list.
                const auto next = [&]() -> std::string { return t < tokens.size() ? tokens[t++] : std::string(); };
                if (next() != "pass")
                {
                    messages = "effect: technique " + name + " must hold exactly one pass";
                    return kFail;
                }
                // The name is optional and is not kept: both "pass P0 {" and "pass {" get past
                // this.
                if (t < tokens.size() && tokens[t] != "{")
                    ++t;  // the pass's name
                if (next() != "{")
                {
                    messages = "effect: technique " + name + " must hold exactly one pass";
                    return kFail;
                }
                ParsedTechnique technique;
                technique.name = name;
                while (t < tokens.size() && tokens[t] != "}")
                {
                    const std::string stage = next();
                    // The comparisons take tokens as they go, and && stops at the first mismatch.
                    // The tokens may then be out of step, which does no harm because assignment is
                    // false and the pass is refused below.
                    const bool assignment = (stage == "VertexShader" || stage == "PixelShader") && next() == "=" && next() == "compile";
                    const std::string profile = next(), entry = next();
                    // The order of the tests is the order of the tokens: after the entry name come
                    // (, ) and ;. Arguments between the parentheses are therefore refused.
                    if (!assignment || entry.empty() || !IsNameChar(entry[0]) || next() != "(" || next() != ")" || next() != ";")
                    {
                        messages = "effect: the pass of technique " + name + " must name a vertex and a pixel shader";
                        return kFail;
                    }
                    (stage == "VertexShader" ? technique.pass.vertexProfile : technique.pass.pixelProfile) = profile;
                    (stage == "VertexShader" ? technique.pass.vertexEntry : technique.pass.pixelEntry) = entry;
                }
                // Closes the pass and requires that nothing follows it, so a second pass or a
                // stray token in the technique is an error.
                if (next() != "}" || t != tokens.size())
                {
                    messages = "effect: technique " + name + " must hold exactly one pass";
                    return kFail;
                }
                if (technique.pass.vertexEntry.empty() || technique.pass.pixelEntry.empty())
                {
                    messages = "effect: the pass of technique " + name + " must name a vertex and a pixel shader";
                    return kFail;
                }
                // Names have to be unique because GetTechniqueByName returns the first match, and
                // a second one could not be reached by name.
                for (const ParsedTechnique& t : out)
                    if (t.name == name)
                    {
                        messages = "effect: technique " + name + " given twice";
                        return kFail;
                    }
                out.push_back(std::move(technique));
                // Blanks from the keyword to the closing brace, leaving only shader code for the
                // compiler. Keeping the line breaks leaves the following code on the same line
                // numbers.
                for (std::size_t i = at; i <= close; ++i)
                    if (source[i] != '\n')
                        source[i] = ' ';
                at = close + 1;
            }
            if (out.empty())
            {
                messages = "effect: no technique";
                return kFail;
            }
            return kOk;
        }
    }

    Effect::~Effect() = default;

    HResult Effect::Create(GraphicsDevice& device, const std::string& text, const std::vector<EffectMacro>& macros, const EffectIncludeOpener& include,
                           std::unique_ptr<Effect>& out, std::string& messages)
    {
        // Cleared first, so that after a failure out is empty and messages speaks of this call
        // alone.
        out.reset();
        messages.clear();
        std::string source;
        for (const EffectMacro& macro : macros)
        {
            // Each macro becomes one #define line. A line break in the definition would end that
            // line early and turn the rest into source text of its own, so it is refused.
            if (macro.name.empty() || !std::all_of(macro.name.begin(), macro.name.end(), IsNameChar) ||
                macro.definition.find('\n') != std::string::npos)
            {
                messages = "effect: bad macro '" + macro.name + "'";
                return kFail;
            }
            source += "#define " + macro.name + " " + macro.definition + "\n";
        }
        std::string body;
        HResult result = ExpandIncludes(text, include, 0, body, messages);
        if (result < 0)
            return result;
        // The definitions have to stand before the body to apply to all of it. They are added
        // after include expansion and are not searched for #include lines.
        source += body;
        std::vector<ParsedTechnique> techniques;
        if ((result = TakeTechniques(source, techniques, messages)) < 0)
            return result;

        // Built aside and moved to out only at the very end, so each failure on the way destroys
        // the half-built effect and the caller never gets it.
        std::unique_ptr<Effect> effect(new Effect(device));
        // Maps entry point and profile to an index in m_stages, so that techniques naming the same
        // pair share one compiled shader and one constant table.
        std::map<std::pair<std::string, std::string>, std::size_t> compiled;
        // Gives the index of the stage for an entry point and profile, compiling it and creating
        // the device shader on first use. Indices are handed out instead of pointers because
        // m_stages may move its elements as it grows.
        const auto stageOf = [&](const std::string& entry, const std::string& profile, std::size_t& index) -> HResult {
            const auto key = std::make_pair(entry, profile);
            if (const auto it = compiled.find(key); it != compiled.end())
            {
                index = it->second;
                return kOk;
            }
            CompiledShader shader;
            std::string errors;
            HResult r = CompileShader(source, entry, profile, shader, errors);
            if (r < 0)
            {
                messages += "effect: " + entry + " (" + profile + ") does not compile\n" + errors;
                return r;
            }
            Stage stage;
            // The compiled code, not the place in the pass, decides which kind of shader is
            // created. The profile check in the loop below is what makes the two agree.
            const bool vertex = shader.code.stage == ShaderStage::Vertex;
            r = vertex ? device.CreateVertexShader(shader.code, stage.shader) : device.CreatePixelShader(shader.code, stage.shader);
            if (r < 0)
            {
                messages += "effect: the device refused " + entry + "\n";
                return r;
            }
            stage.constants = std::move(shader.constants);
            index = effect->m_stages.size();
            effect->m_stages.push_back(std::move(stage));
            compiled.emplace(key, index);
            return kOk;
        };
        for (const ParsedTechnique& t : techniques)
        {
            // rfind with start 0 can match only at the beginning, so this is a prefix test: vs_3_0
            // passes as a vertex profile and ps_3_0 does not.
            if (t.pass.vertexProfile.rfind("vs_", 0) != 0 || t.pass.pixelProfile.rfind("ps_", 0) != 0)
            {
                messages = "effect: technique " + t.name + " names a profile of the wrong stage";
                return kFail;
            }
            Technique technique;
            technique.name = t.name;
            if ((result = stageOf(t.pass.vertexEntry, t.pass.vertexProfile, technique.vertex)) < 0 ||
                (result = stageOf(t.pass.pixelEntry, t.pass.pixelProfile, technique.pixel)) < 0)
                return result < 0 ? result : kFail;
            effect->m_techniques.push_back(std::move(technique));
        }
        // A constant that appears in several shaders becomes one parameter, in order of first
        // appearance, and Write later finds it again by name in each table. It cannot be a sampler
        // in one shader and a value in another, since a parameter accepts either a texture or
        // values.
        for (const Stage& stage : effect->m_stages)
            for (const ShaderConstant& constant : stage.constants.Constants())
            {
                const auto same = [&](const Parameter& p) { return p.name == constant.name; };
                auto it = std::find_if(effect->m_parameters.begin(), effect->m_parameters.end(), same);
                if (it == effect->m_parameters.end())
                {
                    Parameter parameter;
                    parameter.name = constant.name;
                    parameter.sampler = constant.kind == ConstantKind::Sampler;
                    effect->m_parameters.push_back(std::move(parameter));
                }
                else if (it->sampler != (constant.kind == ConstantKind::Sampler))
                {
                    messages = "effect: " + constant.name + " is a sampler in one shader and not in another";
                    return kFail;
                }
            }
        // Selects the first technique of the source. TakeTechniques fails when there is none, so
        // this handle is valid.
        effect->m_technique = 1;
        out = std::move(effect);
        return kOk;
    }

    // Handles are the index plus 1, with 0 for not found. Techniques are numbered from 1 in the
    // same way, so a handle does not tell which of the two it stands for; callers must keep them
    // apart.
    EffectHandle Effect::GetParameterByName(const std::string& name) const
    {
        for (std::size_t i = 0; i < m_parameters.size(); ++i)
            if (m_parameters[i].name == name)
                return EffectHandle(i + 1);
        return 0;
    }

    EffectHandle Effect::GetTechniqueByName(const std::string& name) const
    {
        for (std::size_t i = 0; i < m_techniques.size(); ++i)
            if (m_techniques[i].name == name)
                return EffectHandle(i + 1);
        return 0;
    }

    std::vector<std::string> Effect::ParameterNames() const
    {
        std::vector<std::string> names;
        for (const Parameter& p : m_parameters)
            names.push_back(p.name);
        return names;
    }

    HResult Effect::SetBool(EffectHandle handle, bool value)
    {
        if (handle == 0 || handle > m_parameters.size() || m_parameters[handle - 1].sampler)
            return kInvalidCall;
        Parameter& p = m_parameters[handle - 1];
        p.kind = Parameter::Kind::Bool;
        // flag has two uses: for a Bool it is the value itself, for Floats it tells vectors from
        // scalars. Write therefore looks at kind before it looks at flag.
        p.flag = value;
        p.changed = true;
        return kOk;
    }

    HResult Effect::SetFloatArray(EffectHandle handle, const float* values, std::uint32_t count)
    {
        if (handle == 0 || handle > m_parameters.size() || m_parameters[handle - 1].sampler || values == nullptr || count == 0)
            return kInvalidCall;
        Parameter& p = m_parameters[handle - 1];
        p.kind = Parameter::Kind::Floats;
        // The values are copied, so the caller's array need not last until the pass is written.
        p.floats.assign(values, values + count);
        p.flag = false;  // scalars, filling components one element after another
        p.changed = true;
        return kOk;
    }

    HResult Effect::SetVectorArray(EffectHandle handle, const float (*values)[4], std::uint32_t count)
    {
        if (handle == 0 || handle > m_parameters.size() || m_parameters[handle - 1].sampler || values == nullptr || count == 0)
            return kInvalidCall;
        Parameter& p = m_parameters[handle - 1];
        p.kind = Parameter::Kind::Floats;
        // Stored flat, four floats per vector: 3 vectors become 12 floats, and Write gets the
        // count back as 12 / 4 = 3.
        p.floats.assign(&values[0][0], &values[0][0] + std::size_t(count) * 4);
        p.flag = true;  // whole vectors, one per element
        p.changed = true;
        return kOk;
    }

    HResult Effect::SetTexture(EffectHandle handle, std::shared_ptr<BaseTexture> texture)
    {
        if (handle == 0 || handle > m_parameters.size() || !m_parameters[handle - 1].sampler)
            return kInvalidCall;
        // A texture of another device is refused. A null texture is accepted and reaches the
        // device as null at the next write.
        if (texture && texture->GetDevice() != m_device)
            return kInvalidCall;
        Parameter& p = m_parameters[handle - 1];
        p.kind = Parameter::Kind::Texture;
        p.texture = std::move(texture);
        p.changed = true;
        return kOk;
    }

    HResult Effect::SetTechnique(EffectHandle technique)
    {
        // Refused between Begin and End. CommitChanges relies on this: it writes only changed
        // parameters, which would not be enough after a switch to shaders with other registers.
        if (technique == 0 || technique > m_techniques.size() || m_begun)
            return kInvalidCall;
        m_technique = technique;
        return kOk;
    }

    HResult Effect::Begin(std::uint32_t& passes)
    {
        // After OnLostDevice this fails until OnResetDevice has been called.
        if (m_begun || m_lost)
            return kInvalidCall;
        m_begun = true;
        // One pass per technique, as TakeTechniques guarantees; pass 0 is therefore the only one
        // BeginPass accepts.
        passes = 1;
        return kOk;
    }

    HResult Effect::BeginPass(std::uint32_t pass)
    {
        if (!m_begun || m_inPass || pass != 0)
            return kInvalidCall;
        const Technique& technique = m_techniques[m_technique - 1];
        HResult result = m_device->SetVertexShader(m_stages[technique.vertex].shader);
        if (result >= 0)
            result = m_device->SetPixelShader(m_stages[technique.pixel].shader);
        if (result < 0)
            return result;
        // Set before the write, so when Write fails the pass still counts as open and EndPass is
        // due before End.
        m_inPass = true;
        return Write(true);
    }

    HResult Effect::CommitChanges()
    {
        // Needed after a setter is called inside a pass; until then the device still has the
        // earlier value.
        if (!m_inPass)
            return kInvalidCall;
        return Write(false);
    }

    // Sends stored values to the registers and samplers of the current technique's two stages.
    // BeginPass asks for all of them, since the device's registers may have been overwritten since
    // the last pass; CommitChanges asks only for the changed ones. Parameters that were never set
    // are left out in both cases.
    HResult Effect::Write(bool all)
    {
        const Technique& technique = m_techniques[m_technique - 1];
        for (Parameter& p : m_parameters)
        {
            if (p.kind == Parameter::Kind::None || (!all && !p.changed))
                continue;
            // A parameter may be used by both shaders, by one, or by neither when only another
            // technique uses it, so each table is asked by name.
            for (const std::size_t index : {technique.vertex, technique.pixel})
            {
                const ConstantTable& table = m_stages[index].constants;
                const ConstantHandle constant = table.GetConstantByName(p.name);
                if (constant == 0)
                    continue;
                HResult result = kOk;
                if (p.kind == Parameter::Kind::Texture)
                {
                    const int sampler = table.GetSamplerIndex(constant);
                    if (sampler < 0)
                        continue;
                    const std::uint32_t s = std::uint32_t(sampler);
                    result = m_device->SetTexture(s, p.texture);
                    // Written along with the texture each time: coordinates clamped on all three
                    // axes, linear minifying and magnifying, no mip levels. Sampler settings made
                    // elsewhere for this register are replaced.
                    static constexpr std::uint32_t kSamplerWords[][2] = {{kSampAddressU, kAddressClamp}, {kSampAddressV, kAddressClamp},
                                                                         {kSampAddressW, kAddressClamp}, {kSampMinFilter, kFilterLinear},
                                                                         {kSampMagFilter, kFilterLinear}, {kSampMipFilter, kFilterNone}};
                    // After a failure the remaining states are skipped, and the first error is the
                    // one returned.
                    for (const auto& word : kSamplerWords)
                        if (result >= 0)
                            result = m_device->SetSamplerState(s, word[0], word[1]);
                }
                else if (p.kind == Parameter::Kind::Bool)
                    result = table.SetBool(*m_device, constant, p.flag);
                else if (p.flag)
                    result = table.SetVectorArray(*m_device, constant, reinterpret_cast<const float (*)[4]>(p.floats.data()),
                                                  std::uint32_t(p.floats.size() / 4));
                else
                    result = table.SetFloatArray(*m_device, constant, p.floats.data(), std::uint32_t(p.floats.size()));
                if (result < 0)
                    return result;
            }
            // Reached only when each write for this parameter succeeded; after an error it stays
            // marked and the next CommitChanges tries again. It is cleared even if the technique
            // does not use the parameter, which loses nothing because BeginPass writes unchanged
            // ones too.
            p.changed = false;
        }
        return kOk;
    }

    HResult Effect::EndPass()
    {
        if (!m_inPass)
            return kInvalidCall;
        m_inPass = false;
        return kOk;
    }

    HResult Effect::End()
    {
        // A pass still open has to be ended first.
        if (!m_begun || m_inPass)
            return kInvalidCall;
        m_begun = false;
        return kOk;
    }

    // Drops an open Begin or pass, so drawing starts again with Begin after the reset. Parameter
    // values and the chosen technique are kept, and the next BeginPass writes the values again.
    HResult Effect::OnLostDevice()
    {
        m_lost = true;
        m_begun = m_inPass = false;
        return kOk;
    }

    HResult Effect::OnResetDevice()
    {
        m_lost = false;
        return kOk;
    }
}
