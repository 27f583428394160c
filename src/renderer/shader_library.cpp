/*
 * Parses shader fragments from text files, links requested ones into the source of one entry
 * function and compiles it to SPIR-V on a background thread. A request found in the packed cache
 * is answered at once; otherwise a job goes to the compile thread, which tries the cache folder
 * before linking and compiling. Finished jobs return on a second stack until
 * DeliverFinishedShaders runs their callbacks on its caller's thread. The pending map owns the
 * jobs; the stacks carry bare pointers. No lock guards fragments or the pending map: load files
 * before requesting, do not reset with jobs outstanding, and request, deliver and cancel on one
 * thread.
 */
#include "renderer/shader_library.h"

#include "file/input_file_stream.h"
#include "utility/byte_order.h"
#include "utility/log.h"
#include "utility/string_conversion.h"

#include <algorithm>
#include <cstring>

namespace Renderer
{
    namespace
    {
        std::string Narrow(const std::wstring& wide) { return Utility::ToNarrowString(wide); }

        // Puts a tab after each newline, so "a\nb" becomes "a\n\tb". The first line gets no tab of
        // its own.
        void AppendIndented(std::string& out, const std::string& text)
        {
            for (const char c : text)
            {
                out += c;
                if (c == '\n')
                    out += '\t';
            }
        }

        std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

        // Turns linked source into SPIR-V held as little-endian bytes, the form both caches store,
        // and turns such bytes back into words to build the constant table.
        class GlslangShaderCompiler final : public ShaderCompilerBackend
        {
        public:
            Platform::HResult Compile(const std::string& source, const std::string& entryName, const ShaderMacros& macros,
                                      const std::string& profile, std::vector<std::uint8_t>& code, std::string& messages) override
            {
                // The macros go in front of the text, as a compiler's macro list would define them.
                std::string text;
                // A macro {"A", "1"} becomes "#define A 1"; one with an empty value becomes
                // "#define A", with no trailing space.
                for (const auto& [name, value] : macros)
                    text += "#define " + name + (value.empty() ? "" : " " + value) + "\n";
                // Restarts line numbering after the macros, so that a line number in the
                // compiler's messages counts from the top of the linked text however many macros
                // were added.
                text += "#line 1\n";
                text += source;
                std::vector<std::uint32_t> words;
                const Platform::HResult result = Platform::CompileHlslToSpirv(text, entryName, profile, words, messages);
                code.resize(words.size() * 4);
                // Writing the words byte by byte in a fixed order keeps the cached code
                // independent of the machine's own byte order.
                for (std::size_t i = 0; i < words.size(); ++i)
                    Utility::WriteLE32(code.data() + 4 * i, words[i]);
                return result;
            }

            bool BuildTable(std::span<const std::uint8_t> code, ShaderTable& out) override
            {
                // SPIR-V is a stream of 32-bit words, so a truncated entry of, say, 4098 bytes is
                // refused here before the translator sees it.
                if (code.size() % 4 != 0)
                    return false;
                // The words are assembled into a vector of their own because the byte span need
                // not be aligned for 32-bit access.
                std::vector<std::uint32_t> words(code.size() / 4);
                for (std::size_t i = 0; i < words.size(); ++i)
                    words[i] = Utility::ReadLE32(code.data() + 4 * i);
                std::string errors;
                return Platform::TranslateSpirv(words.data(), words.size(), out, errors) == Platform::kOk;
            }
        };
    }

    std::unique_ptr<ShaderCompilerBackend> MakeDefaultShaderCompiler() { return std::make_unique<GlslangShaderCompiler>(); }

    // The base class is initialised before the members, so what() is built as "path: message"
    // while both strings are still intact; only then are they moved into the members.
    FragmentFileParseError::FragmentFileParseError(std::wstring path, std::wstring message)
        : std::runtime_error(Utility::ToNarrowString(path + L": " + message)), m_path(std::move(path)), m_message(std::move(message))
    {
    }

    const std::vector<std::wstring>& ShaderLibrary::FragmentFilePaths()
    {
        // The order matters: unnamed declarations are appended file by file, so what an earlier
        // file declares stands above the text of later ones in every linked shader.
        static const std::vector<std::wstring> kPaths = {
            L"Shaders/Renderer/Common.ffx",    L"Shaders/Renderer/DynamicInput.ffx", L"Shaders/Renderer/Grass.ffx",
            L"Shaders/Renderer/Ground.ffx",    L"Shaders/Renderer/Lighting.ffx",     L"Shaders/Renderer/NormalMapping.ffx",
            L"Shaders/Renderer/Projection.ffx", L"Shaders/Renderer/Skinning.ffx",    L"Shaders/Renderer/Texturing.ffx",
            L"Shaders/Renderer/Particles.ffx", L"Shaders/Renderer/Outline.ffx",      L"Shaders/Renderer/Fog.ffx",
            L"Shaders/Renderer/Shadows.ffx",   L"Shaders/Renderer/Decals.ffx",       L"Shaders/Renderer/Trails.ffx",
            L"Shaders/Renderer/Water.ffx",     L"Shaders/Renderer/Flipbook.ffx",     L"Shaders/Renderer/RoofFade.ffx"};
        return kPaths;
    }

    ShaderLibrary::ShaderLibrary() : ShaderLibrary(Options{}) {}

    ShaderLibrary::ShaderLibrary(Options options)
        : m_pack(options.pack), m_compiler(options.compiler ? std::move(options.compiler) : MakeDefaultShaderCompiler()),
          m_folder(std::move(options.cacheFolder))
    {
        // The event throws "Unable to create event object" and the thread "Can not create thread"
        // when the system refuses them.
        m_wake = std::make_unique<Utility::EventObject>();
        // The thread waits on the event as soon as it runs, so the event has to exist first. It
        // does not touch the fragment tables before a job arrives, which is why Reset may still
        // follow.
        m_thread.Start([](ShaderLibrary* library) { library->CompileThreadMain(); }, this);
        Reset();
    }

    ShaderLibrary::~ShaderLibrary()
    {
        // The flag is set before the event, so the woken thread sees it and leaves. A job being
        // compiled is finished first; jobs still queued are dropped without running their
        // callbacks. Waiting for the thread keeps the members alive until it has stopped using
        // them.
        m_stop.store(true, std::memory_order_release);
        m_wake->Set();
        m_thread.Wait();
    }

    // ----------------------------------------------------------------------------------------
    // Fragment files

    void ShaderLibrary::Reset()
    {
        // Forgets what was parsed but keeps the packed cache, the cache folder and the pending
        // jobs. Fragments hold indices into the file list, so the two must be cleared together.
        m_namedDeclarations.clear();
        m_fragments.clear();
        m_files.clear();
        // The helper gives macro arguments a chance to expand before they are pasted. With N
        // defined as 2, CONCAT( Light, N ) yields Light2, whereas pasting directly would yield
        // LightN. Fragments that use an autoincrement tag in a name depend on this.
        m_declarations = "#define CONCAT_HELPER( x, y ) x##y\n#define CONCAT( x, y ) CONCAT_HELPER( x, y )\n";
    }

    void ShaderLibrary::LoadFragmentFiles()
    {
        // Loading again without a Reset fails at the first fragment or named block that is already
        // known, because names must be unique across the files.
        for (const std::wstring& path : FragmentFilePaths())
            ParseFragmentFile(path);
        // The packed cache is read once and survives Reset, so reloading the fragment files does
        // not read it again. A wrong version in it throws out of this call.
        if (!m_packed)
            m_packed = PackedShaderCache::Load(m_pack);
    }

    void ShaderLibrary::ParseFail(const std::wstring& path, std::wstring message) const
    {
        throw FragmentFileParseError(path, std::move(message));
    }

    // Reads up to the first "}}" and drops those two characters; complete stays false when the
    // stream ends before them. Whitespace is kept as it stands because get is used rather than the
    // word reader.
    std::string ShaderLibrary::ReadBody(std::wistream& stream, bool& complete) const
    {
        std::wstring body;
        complete = false;
        for (;;)
        {
            wchar_t c;
            while (stream.get(c) && c != L'}')
                body += c;
            if (!stream)
                return {};
            if (!stream.get(c))
                return {};
            if (c == L'}')
                break;
            // A lone brace belongs to the text: "a}b}}" gives "a}b". Three braces in a row end the
            // block at the first two, so a block's own last brace must be separated from the
            // terminator by a space or newline.
            body += L'}';
            body += c;
        }
        complete = true;
        return Narrow(body);
    }

    void ShaderLibrary::ParseFragmentFile(const std::wstring& path)
    {
        File::InputFileStream stream(path, m_pack);
        ParseFragmentStream(path, stream, stream.Bytes());
    }

    void ShaderLibrary::ParseFragmentStream(const std::wstring& path, std::wistream& stream, std::span<const std::uint8_t> bytes)
    {
        FragmentFileRecord record;
        record.path = path;
        // The digest covers the raw bytes of the whole file, so even an edited comment changes the
        // shader key of each fragment the file defines.
        record.digest = Utility::ComputeSha256(bytes.data(), bytes.size());
        // The record is stored before parsing so that fragments can refer to it by index. A parse
        // failure leaves this record and the blocks already read in place; Reset clears them.
        m_files.push_back(std::move(record));
        const int fileIndex = int(m_files.size()) - 1;
        // The autoincrement tag in force. It starts empty for each file, applies to the fragments
        // that follow an AUTOINCREMENT line, and lasts until the next such line or the end of the
        // file.
        std::string tag;

        std::wstring word;
        while (stream >> word)
        {
            if (word == L"DECLARATIONS")
            {
                std::wstring nameWord;
                stream >> nameWord;
                // A missing word is read as an empty block name.
                if (!stream)
                    nameWord.clear();
                bool complete = false;
                // A block without a name goes into the text put in front of every linked shader. A
                // named one is added just where a fragment includes it, directly or through
                // another block.
                if (nameWord == L"{{")
                {
                    std::string body = ReadBody(stream, complete);
                    if (!complete)
                        ParseFail(path, L"Unexpected end of file reading DECLARATIONS block");
                    m_declarations += body;
                    continue;
                }
                const std::string name = Narrow(nameWord);
                if (m_namedDeclarations.count(name))
                    ParseFail(path, L"DECLARATIONS block with name \"" + nameWord + L"\" was already declared.");
                NamedDeclarations block;
                stream.clear();
                for (;;)
                {
                    // The inclusion list is read as pairs of words until "{{". The first word of a
                    // pair is not checked; the second is the name of the included block. Whether
                    // that block exists is found out at link time, so blocks may refer to ones
                    // defined later.
                    std::wstring first, second;
                    if (!(stream >> first))
                        ParseFail(path, L"Unexpected end of file reading DECLARATIONS block inclusion list.");
                    if (first == L"{{")
                        break;
                    if (!(stream >> second))
                        ParseFail(path, L"Unexpected end of file reading DECLARATIONS block inclusion list.");
                    block.includes.push_back(Narrow(second));
                }
                block.body = ReadBody(stream, complete);
                if (!complete)
                    ParseFail(path, L"Unexpected end of file reading DECLARATIONS block");
                if (name == "ground_materials")
                {
                    // Halves the texture coordinate and comments out the rest of its line, then
                    // comments out the first "else" line. Past the end when a word is missing:
                    // std::out_of_range, and the block is not stored.
                    block.body.insert(block.body.find("SampleTileTexture"), "iTextureUV /= 2.0f; //");
                    block.body.insert(block.body.find("else"), "//");
                }
                // Stored after the whole block has been read, so a block that fails halfway leaves
                // no entry behind.
                m_namedDeclarations.emplace(name, std::move(block));
            }
            else if (word == L"FRAGMENT")
            {
                std::wstring nameWord;
                if (!(stream >> nameWord))
                    ParseFail(path, L"Unexpected end of file reading fragment name.");
                FragmentDefinition fragment;
                for (;;)
                {
                    std::wstring keyword;
                    if (!(stream >> keyword))
                        ParseFail(path, L"Unexpected end of file reading parameter list.");
                    // Includes and parameters may be mixed in any order before "{{".
                    if (keyword == L"include")
                    {
                        std::wstring include;
                        if (!(stream >> include))
                            ParseFail(path, L"Unexpected end of file inclusion.");
                        fragment.includes.push_back(Narrow(include));
                        continue;
                    }
                    if (keyword == L"{{")
                        break;
                    std::wstring type, name, colon, semantic;
                    // A parameter is five words, as in "in float3 normal : NORMAL". They are split
                    // at whitespace, so the colon must stand alone and a type such as float4[3]
                    // must contain no spaces.
                    if (!(stream >> type >> name >> colon >> semantic))
                        ParseFail(path, L"Unexpected end of file reading parameter list.");
                    if (colon != L":")
                        ParseFail(path, L"Unable to parse parameter list of " + name);
                    FragmentParameter parameter{Narrow(type), Narrow(name), Narrow(semantic)};
                    if (keyword == L"in")
                        fragment.inputs.push_back(std::move(parameter));
                    else if (keyword == L"out")
                        fragment.outputs.push_back(std::move(parameter));
                    else
                        ParseFail(path, L"Unable to parse parameter list of " + name);
                }
                bool complete = false;
                const std::string body = ReadBody(stream, complete);
                if (!complete)
                    ParseFail(path, L"Unexpected end of file reading FRAGMENT block.");
                AppendIndented(fragment.body, body);
                fragment.autoincrementTag = tag;
                fragment.fileIndex = fileIndex;
                const std::string name = Narrow(nameWord);
                // Fragment names share one space across the files, and a repeated name is an error
                // rather than an override.
                if (m_fragments.count(name))
                    ParseFail(path, L"There is already a fragment called " + nameWord);
                m_fragments.emplace(name, std::move(fragment));
            }
            else if (word == L"AUTOINCREMENT")
            {
                std::wstring tagWord;
                if (!(stream >> tagWord))
                    ParseFail(path, L"Unexpected end of file reading autoincrement tag name");
                tag = Narrow(tagWord);
            }
            else
                ParseFail(path, L"Expected DECLARATIONS or FRAGMENT block.");
        }
    }

    const FragmentDefinition* ShaderLibrary::FindFragment(const std::string& name) const
    {
        const auto found = m_fragments.find(name);
        return found == m_fragments.end() ? nullptr : &found->second;
    }

    const NamedDeclarations* ShaderLibrary::FindNamedDeclarations(const std::string& name) const
    {
        const auto found = m_namedDeclarations.find(name);
        return found == m_namedDeclarations.end() ? nullptr : &found->second;
    }

    // ----------------------------------------------------------------------------------------
    // Linker

    bool ShaderLibrary::IsSystemSemantic(std::string_view semantic)
    {
        // Removes a trailing index so that TEXCOORD12 is looked up as TEXCOORD. The comparison
        // that follows is exact and case-sensitive; a semantic outside the list is treated as a
        // link between fragments.
        while (!semantic.empty() && semantic.back() >= '0' && semantic.back() <= '9')
            semantic.remove_suffix(1);
        static constexpr std::string_view kWords[] = {"BINORMAL", "BLENDINDICES", "BLENDWEIGHT", "COLOR", "NORMAL",
                                                      "POSITION", "POSITIONT",    "PSIZE",       "TANGENT", "TEXCOORD",
                                                      "FOG",      "TESSFACTOR",   "VFACE",       "VPOS",    "DEPTH"};
        return std::find(std::begin(kWords), std::end(kWords), semantic) != std::end(kWords);
    }

    std::string ShaderLibrary::DeclareVariable(const std::string& type, const std::string& name)
    {
        // HLSL wants the array suffix after the variable's name: type "float4[3]" with name "rows"
        // becomes "float4 rows[3]".
        const std::size_t bracket = type.find('[');
        if (bracket == std::string::npos)
            return type + " " + name;
        return type.substr(0, bracket) + " " + name + type.substr(bracket);
    }

    std::string ShaderLibrary::DescribeParameter(const FragmentParameter& p) { return p.type + " " + p.name + " : " + p.semantic; }

    // Walks the includes depth first and appends a name after the names it includes, so needed
    // ends up in an order where each block's text follows what it relies on. If A includes B and
    // C, and B includes C, the result is C, B, A.
    void ShaderLibrary::ResolveNamedDeclarations(const std::vector<std::string>& includes, std::vector<std::string>& needed,
                                                 std::vector<std::string>& resolving) const
    {
        for (const std::string& name : includes)
        {
            // Blocks already emitted are skipped, including those brought in by an earlier
            // fragment, so a block's text appears once per shader.
            if (std::find(needed.begin(), needed.end(), name) != needed.end())
                continue;
            // A block that is still being resolved includes itself through its includes.
            if (std::find(resolving.begin(), resolving.end(), name) != resolving.end())
            {
                std::string cycle;
                for (const std::string& r : resolving)
                    cycle += r + " -> ";
                throw ShaderCompileError("Named declarations include each other in a cycle: " + cycle + name);
            }
            const NamedDeclarations* block = FindNamedDeclarations(name);
            if (!block)
                throw ShaderCompileError("Named declaration not found " + Quoted(name));
            // Resolving holds the path from the fragment's include down to the current block. The
            // name is taken off again afterwards, so reaching one block by two separate routes is
            // not mistaken for a cycle.
            resolving.push_back(name);
            ResolveNamedDeclarations(block->includes, needed, resolving);
            resolving.pop_back();
            needed.push_back(name);
        }
    }

    // Builds the shader text by placing the fragments' bodies one after another in a single void
    // function. System semantics become parameters of that function; other semantics become local
    // variables that carry values from one fragment to a later one. The order of the names
    // therefore matters.
    std::string ShaderLibrary::LinkFragments(const std::vector<std::string>& fragmentNames, const std::string& entry) const
    {
        // The entry function's parameters in the order they were first declared.
        std::vector<FragmentParameter> inputs;
        std::vector<std::pair<std::string, FragmentParameter>> outputs;  // by semantic
        std::map<std::string, FragmentParameter> links;
        std::map<std::string, unsigned> counters;
        std::vector<std::string> needed;
        std::string body;

        for (const std::string& name : fragmentNames)
        {
            const FragmentDefinition* fragment = FindFragment(name);
            if (!fragment)
                throw ShaderCompileError("Fragment " + name + " was not found.");
            std::vector<std::string> resolving;
            ResolveNamedDeclarations(fragment->includes, needed, resolving);
            // Each fragment gets its own braces so that its variable names cannot clash with
            // another's. An output "float3 n : WorldNormal" puts "float3 WorldNormal_local;"
            // before the braces, "float3 n;" inside, and "WorldNormal_local = n;" after the body.
            // A later input "float3 m : WorldNormal" then starts its block with "float3 m =
            // WorldNormal_local;".
            std::string outer, inner, after;
            // Inputs are handled before outputs, so a fragment cannot feed itself: a linked
            // semantic must come from an earlier fragment. One that both reads and writes a
            // semantic receives the earlier value and replaces it after its body.
            for (const FragmentParameter& p : fragment->inputs)
            {
                if (!IsSystemSemantic(p.semantic))
                {
                    const auto link = links.find(p.semantic);
                    if (link == links.end())
                        throw ShaderCompileError(entry + ": Parameter " + Quoted(DescribeParameter(p)) + " of fragment " + name +
                                                 " was not an output of a previous fragment.");
                    // Types are compared as text, so two spellings of one type do not match.
                    if (link->second.type != p.type)
                        throw ShaderCompileError(entry + ": Parameter " + Quoted(DescribeParameter(p)) + " of fragment " + name +
                                                 " is not compatible with the output parameter " + Quoted(DescribeParameter(link->second)) +
                                                 " from a previous fragment");
                    inner += "\t\t" + DeclareVariable(p.type, p.name) + " = " + p.semantic + "_local;\n";
                    continue;
                }
                // Inputs are matched by name because fragment bodies use the parameter directly.
                // Several fragments may ask for the same one, and it is declared once, provided
                // type and semantic agree.
                const auto earlier = std::find_if(inputs.begin(), inputs.end(), [&](const FragmentParameter& q) { return q.name == p.name; });
                if (earlier == inputs.end())
                    inputs.push_back(p);
                else if (earlier->type != p.type || earlier->semantic != p.semantic)
                    throw ShaderCompileError(entry + ": Parameter of fragment " + name + ", " + Quoted(DescribeParameter(p)) +
                                             " clashes with parameter " + Quoted(DescribeParameter(*earlier)) + " defined in a previous fragment.");
            }
            for (const FragmentParameter& p : fragment->outputs)
            {
                if (IsSystemSemantic(p.semantic))
                {
                    // Outputs are matched by semantic, and a repeat must agree in type and name as
                    // well. Later fragments can thus go on to change a value such as the final
                    // colour through the same parameter.
                    const auto earlier = std::find_if(outputs.begin(), outputs.end(), [&](const auto& o) { return o.first == p.semantic; });
                    if (earlier != outputs.end())
                    {
                        if (DescribeParameter(earlier->second) != DescribeParameter(p))
                            throw ShaderCompileError(entry + ": Output parameter " + Quoted(DescribeParameter(p)) +
                                                     " clashes with previously defined output parameter " + Quoted(DescribeParameter(earlier->second)));
                        earlier->second = p;
                    }
                    else
                        outputs.emplace_back(p.semantic, p);
                    continue;
                }
                const auto link = links.find(p.semantic);
                // The shared variable is declared by the first fragment that outputs the semantic;
                // a later one with the same type just assigns to it again.
                if (link == links.end())
                {
                    // The suffix of an array type goes after the whole variable name.
                    outer += "\t" + DeclareVariable(p.type, p.semantic + "_local") + ";\n";
                    links.emplace(p.semantic, p);
                }
                else if (link->second.type != p.type)
                    throw ShaderCompileError(entry + ": User semantic " + Quoted(DescribeParameter(p)) +
                                             " clashes with previously defined user semantic " + Quoted(DescribeParameter(link->second)));
                inner += "\t\t" + DeclareVariable(p.type, p.name) + ";\n";
                after += "\t\t" + p.semantic + "_local = " + p.name + ";\n";
            }
            if (!fragment->autoincrementTag.empty())
            {
                // Numbers the fragments sharing a tag from 0 within this shader: the first sees
                // the tag defined as 0, the second as 1. The #undef after the body lets the next
                // fragment define it afresh.
                const unsigned n = counters[fragment->autoincrementTag]++;
                inner += "#define " + fragment->autoincrementTag + " " + std::to_string(n) + "\n";
                after += "#undef " + fragment->autoincrementTag + "\n";
            }
            body += "\n\t//" + name + "\n" + outer + "\t{\n" + inner + "\n" + fragment->body + "\n" + after + "\t}\n";
        }

        // Declarations come first, as the function uses them: unnamed ones, then the named blocks
        // in dependency order. The lookup cannot give null here, since resolving has already
        // thrown for unknown names.
        std::string text = m_declarations + "\n";
        for (const std::string& name : needed)
            text += FindNamedDeclarations(name)->body + "\n";
        text += "void " + entry + "(";
        // Shared by both loops, so the first parameter goes without a comma even when there are no
        // inputs.
        bool first = true;
        for (const FragmentParameter& p : inputs)
        {
            text += (first ? "" : ",") + std::string("\n\t") + DeclareVariable(p.type, p.name) + " : " + p.semantic;
            first = false;
        }
        for (const auto& [semantic, p] : outputs)
        {
            text += (first ? "" : ",") + std::string("\n\tout ") + DeclareVariable(p.type, p.name) + " : " + p.semantic;
            first = false;
        }
        text += ")\n{\n" + body + "}\n";
        return text;
    }

    // ----------------------------------------------------------------------------------------
    // Caches

    std::wstring ShaderLibrary::ComputeShaderKey(const std::vector<std::string>& fragmentNames, const ShaderMacros& macros,
                                                 const std::string& profile) const
    {
        // The key is the SHA-256 of, in order, each fragment's name and file digest, the macros,
        // the profile and the compile flags. Changing this sequence changes the keys, and existing
        // cache entries would no longer be found.
        Utility::Sha256 sha;
        for (const std::string& name : fragmentNames)
        {
            const FragmentDefinition* fragment = FindFragment(name);
            if (!fragment)
                throw ShaderCompileError("Fragment " + name + " was not found.");
            sha.Update(name.data(), name.size());
            const Utility::Sha256Digest& digest = FileDigest(fragment->fileIndex);
            sha.Update(digest.data(), digest.size());
        }
        for (const auto& [name, value] : macros)
        {
            sha.Update(name.data(), name.size());
            sha.Update(value.data(), value.size());
        }
        sha.Update(profile.data(), profile.size());
        std::uint8_t flags[4];
        // Fixed byte order, so that the key is the same on machines of either endianness.
        Utility::WriteLE32(flags, kShaderCompileFlags);
        sha.Update(flags, 4);
        sha.Final();
        std::uint8_t digest[32];
        sha.StoreDigest(digest);
        static const wchar_t kDigits[] = L"0123456789abcdef";
        std::wstring key;
        key.reserve(64);
        for (const std::uint8_t byte : digest)
        {
            // High half first: byte 0xA7 becomes "a7". The 32 bytes give the 64 lowercase digits
            // that both caches expect.
            key += kDigits[byte >> 4];
            key += kDigits[byte & 15];
        }
        return key;
    }

    // Returns an empty result when the folder has no usable entry, which tells the compile thread
    // to compile the shader instead.
    CompiledShader ShaderLibrary::LoadCachedShader(const std::wstring& key) const
    {
        CompiledShader result;
        if (!m_folder.Read(key, result.code))
            return {};
        auto table = std::make_shared<ShaderTable>();
        if (m_compiler->BuildTable(result.code, *table))
        {
            result.table = std::move(table);
            return result;
        }
        // Removing the entry keeps it from failing again on the next load; the compile that
        // follows writes a new file under the same key.
        m_folder.Delete(key);
        LOG_CRIT(L"Deleting corrupt shader from the shader cache with key " << key);
        return {};
    }

    // ----------------------------------------------------------------------------------------
    // Compile queue

    ShaderLibrary::JobStack::~JobStack()
    {
        // Frees the nodes alone. The jobs they point to belong to the pending map.
        while (Pop())
        {
        }
    }

    // Lock-free push. When another thread changed the head first, the failed exchange stores the
    // new head in node->next, so the retry needs no reload. Release order makes the job's contents
    // visible to the thread that pops it.
    void ShaderLibrary::JobStack::Push(ShaderCompileJob* job)
    {
        Node* node = new Node{m_head.load(std::memory_order_relaxed), job};
        while (!m_head.compare_exchange_weak(node->next, node, std::memory_order_release, std::memory_order_relaxed))
        {
        }
    }

    // Takes the newest entry, so jobs are not handled in the order of their requests. It is
    // written for one popping thread per stack: a second could delete the node while this one
    // reads its next pointer. The compile thread pops requests, and DeliverFinishedShaders pops
    // results.
    ShaderCompileJob* ShaderLibrary::JobStack::Pop()
    {
        Node* node = m_head.load(std::memory_order_acquire);
        while (node && !m_head.compare_exchange_weak(node, node->next, std::memory_order_acquire, std::memory_order_acquire))
        {
        }
        if (!node)
            return nullptr;
        ShaderCompileJob* job = node->job;
        delete node;
        return job;
    }

    void ShaderLibrary::RequestShader(const std::vector<std::string>& fragmentNames, const std::string& entryName, const std::string& profile,
                                      const ShaderMacros& macros, ShaderReadyCallback callback)
    {
        // An unknown fragment name throws here, to the caller. Errors found while linking or
        // compiling are instead recorded in the job and logged on delivery.
        std::wstring key = ComputeShaderKey(fragmentNames, macros, profile);
        if (m_packed)
        {
            const std::span<const std::uint8_t> code = m_packed->Find(key);
            if (!code.empty())
            {
                ShaderTable table;
                const bool built = m_compiler->BuildTable(code, table);
                // The callback runs before RequestShader returns. The code lies in the packed
                // cache's buffer and the table on this stack frame, so neither may be kept, and
                // the code must not be used after a nested request. The table is null if it could
                // not be built.
                if (callback)
                    callback(code, built ? &table : nullptr);
                return;
            }
        }
        auto found = m_pending.find(key);
        if (found != m_pending.end())
        {
            // Joins the job already under way instead of compiling twice. The compile thread does
            // not touch the callback list, so it may grow while the job is being worked on.
            found->second->callbacks.push_back(std::move(callback));
            return;
        }
        auto job = std::make_unique<ShaderCompileJob>();
        job->key = key;
        job->entryName = entryName;
        job->fragmentNames = fragmentNames;
        job->macros = macros;
        job->profile = profile;
        job->callbacks.push_back(std::move(callback));
        // The bare pointer is taken before ownership moves into the map. The map entry is made
        // before the push, so the job has its owner by the time the compile thread can see it.
        ShaderCompileJob* raw = job.get();
        m_pending.emplace(std::move(key), std::move(job));
        m_requests.Push(raw);
        m_wake->Set();
    }

    void ShaderLibrary::CompileThreadMain()
    {
        while (!m_stop.load(std::memory_order_acquire))
        {
            m_wake->Wait();
            // One wake-up may stand for several requests, so the stack is drained before waiting
            // again. Waking to an empty stack does no harm. The stop flag is tested between jobs
            // so that shutdown need not wait for the whole queue.
            while (!m_stop.load(std::memory_order_acquire))
            {
                ShaderCompileJob* job = m_requests.Pop();
                if (!job)
                    break;
                try
                {
                    CompiledShader cached = LoadCachedShader(job->key);
                    job->result = cached ? std::move(cached) : CompileShader(*job);
                }
                catch (const std::exception& e)
                {
                    // The failure travels with the job as text and is reported by the delivering
                    // thread; the compile thread goes on with the next job.
                    job->result = {};
                    job->error = e.what();
                }
                // After this push the job belongs to the delivering thread, which may destroy it
                // at once, so it must not be touched here again. The counter is raised afterwards,
                // so a finished job is counted once it is on the stack.
                m_results.Push(job);
                m_finishedCount.fetch_add(1, std::memory_order_release);
            }
        }
    }

    CompiledShader ShaderLibrary::CompileShader(const ShaderCompileJob& job) const
    {
        m_compileCount.fetch_add(1, std::memory_order_relaxed);
        const std::string text = LinkFragments(job.fragmentNames, job.entryName);
        CompiledShader result;
        std::string messages;
        const Platform::HResult hr = m_compiler->Compile(text, job.entryName, job.macros, job.profile, result.code, messages);
        // Any message counts as a failure, even if the result code reports success, so a fragment
        // that merely draws a warning is not accepted.
        if (!messages.empty())
            throw ShaderCompileError(job.entryName + ": " + messages);
        if (hr < 0 || result.code.empty())
            throw ShaderCompileError("Unknown error compiling shader");
        // Stored before the table is built. Should the table fail, the next request of this key
        // finds the entry, deletes it in LoadCachedShader and compiles again.
        m_folder.Write(job.key, result.code);
        auto table = std::make_shared<ShaderTable>();
        if (!m_compiler->BuildTable(result.code, *table))
            throw ShaderCompileError("Error constructing shader constant table from shader " + job.entryName);
        result.table = std::move(table);
        return result;
    }

    void ShaderLibrary::DeliverFinishedShaders()
    {
        while (ShaderCompileJob* job = m_results.Pop())
        {
            // The job goes from the pending map however its callbacks end, a throwing one
            // included, so that a later request of its key queues a new compile.
            struct EraseOnExit
            {
                std::map<std::wstring, std::unique_ptr<ShaderCompileJob>>& pending;
                const std::wstring& key;
                ~EraseOnExit() { pending.erase(key); }
            };
            // A copy, because erasing the map entry destroys the job together with its own key. It
            // is declared before the guard, so it outlives the guard's destructor.
            const std::wstring key = job->key;
            EraseOnExit erase{m_pending, key};
            // A failed job is logged without calling its callbacks, so a requester sees no answer
            // at all.
            if (job->result)
            {
                // A callback may request further shaders or cancel callbacks: the list is read by
                // index, each callback copied before it runs.
                for (std::size_t i = 0; i < job->callbacks.size(); ++i)
                    if (ShaderReadyCallback callback = job->callbacks[i])
                        callback(job->result.code, job->result.table.get());
            }
            else
                LOG_CRIT(L"Shader compile error. Some objects may not be drawn: " << Utility::ToWideStringReplacingInvalid(job->error));
        }
    }

    void ShaderLibrary::CancelPendingCallbacks()
    {
        // The jobs stay pending and are still compiled and stored in the cache folder; just nobody
        // is told. A new request of the same key joins such a job with a fresh callback.
        for (auto& [key, job] : m_pending)
            job->callbacks.clear();
    }
}
