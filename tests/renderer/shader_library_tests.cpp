// Fragment files and the linker.

#include "file/file_exceptions.h"
#include "shader_test_support.h"

#include <gtest/gtest.h>

using namespace Renderer;
using ShaderTest::MakePack;
using ShaderTest::WithPack;

namespace
{
    // Parses one file of the given text into a fresh library; returns the error message, or "" when
    // the parse succeeded.
    std::wstring ParseMessage(const std::wstring& text)
    {
        // A fresh library for each call keeps names declared by one case from counting as
        // duplicates in the next.
        auto pack = MakePack({{L"a.ffx", text}});
        auto reader = pack->Open();
        ShaderLibrary library(WithPack(reader.get()));
        try
        {
            library.ParseFragmentFile(L"a.ffx");
        }
        catch (const FragmentFileParseError& e)
        {
            // These two checks run for each failing case, so the table also proves that the error
            // carries the file's path and that what() is the path, a colon and the message. An
            // exception of another type is not caught and fails the test.
            EXPECT_EQ(e.Path(), L"a.ffx");
            EXPECT_EQ(std::string(e.what()), "a.ffx: " + Utility::ToNarrowString(e.Message()));
            return e.Message();
        }
        return L"";
    }

    // The helper macros that start the declarations of a library, even an empty or reset one.
    // Expected texts that are compared whole have to begin with them.
    const std::string kConcat = "#define CONCAT_HELPER( x, y ) x##y\n#define CONCAT( x, y ) CONCAT_HELPER( x, y )\n";
}

TEST(FragmentFiles, EachParseErrorHasItsMessage)
{
    // A body closes only at a double brace, so "FRAGMENT f {{ x = 1; }" runs on to the end of the
    // file. Words are split at white space: "colour: COLOR0" makes the name "colour:" with its
    // colon, and the separate colon the parser wants next is not there.
    const struct
    {
        const wchar_t* text;
        // An empty message means that the text must parse. The last row passes although nothing
        // supplies or consumes semantic X, because such matching is left to the linker.
        const wchar_t* message;
    } cases[] = {
        {L"DECLARATIONS a {{ x }}\nDECLARATIONS a {{ y }}", L"DECLARATIONS block with name \"a\" was already declared."},
        {L"DECLARATIONS a include", L"Unexpected end of file reading DECLARATIONS block inclusion list."},
        {L"DECLARATIONS a", L"Unexpected end of file reading DECLARATIONS block inclusion list."},
        // The last word of a file: the missing name is taken as an empty block name.
        {L"DECLARATIONS", L"Unexpected end of file reading DECLARATIONS block inclusion list."},
        {L"DECLARATIONS {{ float4 x; }", L"Unexpected end of file reading DECLARATIONS block"},
        {L"DECLARATIONS a {{ float4 x;", L"Unexpected end of file reading DECLARATIONS block"},
        {L"FRAGMENT", L"Unexpected end of file reading fragment name."},
        {L"FRAGMENT f", L"Unexpected end of file reading parameter list."},
        {L"FRAGMENT f in float4 c :", L"Unexpected end of file reading parameter list."},
        {L"FRAGMENT f include", L"Unexpected end of file inclusion."},
        {L"FRAGMENT f in float4 colour: COLOR0 {{ }}", L"Unable to parse parameter list of colour:"},
        {L"FRAGMENT f inout float4 c : COLOR0 {{ }}", L"Unable to parse parameter list of c"},
        {L"FRAGMENT f {{ x = 1; }", L"Unexpected end of file reading FRAGMENT block."},
        {L"FRAGMENT f {{ }}\nFRAGMENT f {{ }}", L"There is already a fragment called f"},
        {L"AUTOINCREMENT", L"Unexpected end of file reading autoincrement tag name"},
        {L"FRAGMENTS f {{ }}", L"Expected DECLARATIONS or FRAGMENT block."},
        // "}}}": the first two close the body, the third is read as a top-level word.
        {L"FRAGMENT f {{ x }}}", L"Expected DECLARATIONS or FRAGMENT block."},
        {L"", L""},
        {L"FRAGMENT f in float4 c : COLOR0 out float4 d : X {{ d = c; }}", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseMessage(c.text), c.message) << Utility::ToNarrowString(c.text);
}

TEST(FragmentFiles, FragmentsDeclarationsTagsAndFileIndexesAreKeptInLoadOrder)
{
    // The first file mixes "include" and "inc", which both add to the same list, and puts the
    // AUTOINCREMENT line after a named block and before both of its fragments.
    auto pack = MakePack({
        {L"one.ffx", L"DECLARATIONS {{\nfloat4 a;\n}}\nDECLARATIONS helpers include x inc y {{ h }}\n"
                     L"AUTOINCREMENT lights\nFRAGMENT f include helpers in float4[4] v : V out float4 c : COLOR0 {{\n\tc = v[0]; }\n\t}}\n"
                     L"FRAGMENT g {{ }}"},
        {L"two.ffx", L"DECLARATIONS {{\nfloat4 b;\n}}\nFRAGMENT h {{ }}"},
    });
    auto reader = pack->Open();
    ShaderLibrary library(WithPack(reader.get()));
    // The order of these calls is the load order: it sets the file indexes 0 and 1 and the order
    // in which the unnamed blocks are joined.
    library.ParseFragmentFile(L"one.ffx");
    library.ParseFragmentFile(L"two.ffx");

    // Unnamed blocks appended in load order, nothing between them.
    EXPECT_EQ(library.Declarations(), kConcat + "\nfloat4 a;\n\nfloat4 b;\n");
    // A named block stays out of the common declarations and is stored under its name, so that the
    // linker can add it just where a fragment includes it.
    const NamedDeclarations* helpers = library.FindNamedDeclarations("helpers");
    ASSERT_TRUE(helpers);
    EXPECT_EQ(helpers->body, " h ");
    EXPECT_EQ(helpers->includes, (std::vector<std::string>{"x", "y"}));

    const FragmentDefinition* f = library.FindFragment("f");
    ASSERT_TRUE(f);
    ASSERT_EQ(f->inputs.size(), 1u);
    // The array suffix is still part of the type here. DeclareVariable moves it behind the name
    // when code is written.
    EXPECT_EQ(f->inputs[0].type, "float4[4]");
    EXPECT_EQ(f->inputs[0].name, "v");
    EXPECT_EQ(f->inputs[0].semantic, "V");
    ASSERT_EQ(f->outputs.size(), 1u);
    EXPECT_EQ(f->outputs[0].semantic, "COLOR0");
    // A single brace stays; every newline gains a tab.
    EXPECT_EQ(f->body, "\n\t\tc = v[0]; }\n\t\t");
    EXPECT_EQ(f->includes, std::vector<std::string>{"helpers"});
    EXPECT_EQ(f->autoincrementTag, "lights");
    // A tag holds for the fragments that follow it in the file, so g gets it as well as f.
    EXPECT_EQ(library.FindFragment("g")->autoincrementTag, "lights");
    EXPECT_EQ(f->fileIndex, 0);
    // The tag does not carry into the next file.
    EXPECT_EQ(library.FindFragment("h")->autoincrementTag, "");
    EXPECT_EQ(library.FindFragment("h")->fileIndex, 1);

    ASSERT_EQ(library.Files().size(), 2u);
    EXPECT_EQ(library.Files()[1].path, L"two.ffx");
    // The digest is of the bytes as stored, byte-order mark included.
    const auto stored = Fixtures::Utf16Text(L"DECLARATIONS {{\nfloat4 b;\n}}\nFRAGMENT h {{ }}");
    EXPECT_EQ(library.FileDigest(1), Utility::ComputeSha256(stored.data(), stored.size()));

    // Reset drops fragments, declarations and the file list together, and leaves the helper
    // macros. After it the same files can be parsed again without duplicate errors.
    library.Reset();
    EXPECT_EQ(library.Declarations(), kConcat);
    EXPECT_EQ(library.FindFragment("f"), nullptr);
    EXPECT_TRUE(library.Files().empty());
}

TEST(FragmentFiles, ADuplicateInALaterFileIsReportedForThatFileAndWhatCameBeforeStays)
{
    // The duplicate f is third of the four blocks in the second file, so there is something before
    // it that must be kept and something after it that must not be reached.
    auto pack = MakePack({{L"one.ffx", L"FRAGMENT f {{ }}"}, {L"two.ffx", L"DECLARATIONS {{ kept }}\nFRAGMENT g {{ }}\nFRAGMENT f {{ }}\nFRAGMENT after {{ }}"}});
    auto reader = pack->Open();
    ShaderLibrary library(WithPack(reader.get()));
    library.ParseFragmentFile(L"one.ffx");
    try
    {
        library.ParseFragmentFile(L"two.ffx");
        FAIL() << "no error";
    }
    catch (const FragmentFileParseError& e)
    {
        EXPECT_EQ(e.Path(), L"two.ffx");
        EXPECT_EQ(e.Message(), L"There is already a fragment called f");
    }
    // A failed parse is not rolled back: g and the unnamed block are in, f still belongs to file
    // 0, and parsing stopped before "after". The failing file counts in the file list too.
    EXPECT_TRUE(library.FindFragment("g"));
    EXPECT_EQ(library.FindFragment("f")->fileIndex, 0);
    EXPECT_FALSE(library.FindFragment("after"));
    EXPECT_EQ(library.Declarations(), kConcat + " kept ");
    EXPECT_EQ(library.Files().size(), 2u);
    // A file that is not in the pack is reported by the file layer's own exception and not as a
    // parse error.
    EXPECT_THROW(library.ParseFragmentFile(L"missing.ffx"), File::FileNotFound);
}

TEST(FragmentFiles, GroundMaterialsIsRewrittenAndFailsWithoutItsWords)
{
    // The block with this name gets special treatment: text goes in before "SampleTileTexture",
    // turning the call into a comment, and "else" is commented out. The second file has the first
    // word but no "else".
    auto pack = MakePack({{L"ok.ffx", L"DECLARATIONS ground_materials {{ c = SampleTileTexture(uv);\nif (a) x; else y;\n}}"},
                          {L"bad.ffx", L"DECLARATIONS ground_materials {{ c = SampleTileTexture(uv); }}"}});
    auto reader = pack->Open();
    ShaderLibrary library(WithPack(reader.get()));
    library.ParseFragmentFile(L"ok.ffx");
    EXPECT_EQ(library.FindNamedDeclarations("ground_materials")->body,
              " c = iTextureUV /= 2.0f; //SampleTileTexture(uv);\nif (a) x; //else y;\n");
    // Both files declare the same block name, so without the reset the second parse would stop at
    // the duplicate and never reach the rewrite.
    library.Reset();
    EXPECT_THROW(library.ParseFragmentFile(L"bad.ffx"), std::out_of_range);
    // The exception leaves before the block is stored, so no half rewritten body can be found
    // under the name.
    EXPECT_FALSE(library.FindNamedDeclarations("ground_materials"));
}

TEST(FragmentFiles, TheSampleContentLoadsAllEighteenFilesAndEveryBuiltInFragmentIsThere)
{
    Fixtures::TestPack pack(ShaderTest::SampleFragmentFiles());
    auto reader = pack.Open();
    ShaderLibrary library(WithPack(reader.get()));
    library.LoadFragmentFiles();
    // The count together with the first and the last path pins both ends of the load order, which
    // decides file indexes and the order of declarations.
    ASSERT_EQ(library.Files().size(), 18u);
    EXPECT_EQ(library.Files()[0].path, L"Shaders/Renderer/Common.ffx");
    EXPECT_EQ(library.Files()[17].path, L"Shaders/Renderer/RoofFade.ffx");
    // No ShaderCache.dat in the pack: an empty packed cache.
    EXPECT_TRUE(library.HasPackedCache());
    // Programs add these fragments by name around a chain's own, so a missing one would surface
    // only later as a link error.
    for (const char* name : {"normal_to_world", "get_irradience_values", "calculate_reflection_vector", "begin_lighting",
                             "add_diffuse_irradience_cube", "add_specular_irradience_cube", "end_lighting", "fog", "output",
                             "shadow_map_projection", "shadow_map_output", "projection", "vectors_to_pixel_shader",
                             "world_transform_input_normal", "world_transform_input_instanced", "colour_input_normal",
                             "colour_input_instanced", "directional_light", "kill_on_alpha_test"})
        EXPECT_TRUE(library.FindFragment(name)) << name;
    // A second load without a reset fails on the first duplicate.
    EXPECT_THROW(library.LoadFragmentFiles(), FragmentFileParseError);
}

// --- linker

namespace
{
    struct LinkFixture
    {
        // The library uses the reader through a plain pointer. Members are destroyed in reverse
        // order, so the library goes first, then the reader, then the pack.
        std::unique_ptr<Fixtures::TestPack> pack;
        std::unique_ptr<File::PackFile> reader;
        std::unique_ptr<ShaderLibrary> library;
        explicit LinkFixture(const std::wstring& text)
        {
            pack = MakePack({{L"a.ffx", text}});
            reader = pack->Open();
            library = std::make_unique<ShaderLibrary>(WithPack(reader.get()));
            library->ParseFragmentFile(L"a.ffx");
        }
        std::string Link(const std::vector<std::string>& names) const { return library->LinkFragments(names, "E"); }
        // Returns the text of the link error, or "" when linking succeeds. The linked text is
        // dropped, and only ShaderCompileError is caught.
        std::string Error(const std::vector<std::string>& names) const
        {
            try
            {
                Link(names);
            }
            catch (const ShaderCompileError& e)
            {
                return e.what();
            }
            return "";
        }
    };
}

TEST(FragmentLinker, TheWorkedExampleGivesTheExactText)
{
    // A's output and B's input share the semantic WORLD_NORMAL but use different variable names,
    // nrm and n, so the match has to be made by semantic.
    LinkFixture f(L"FRAGMENT A in float4 pos : POSITION out float3 nrm : WORLD_NORMAL {{\nnrm = pos.xyz;\n}}\n"
                  L"FRAGMENT B in float3 n : WORLD_NORMAL out float4 colour : COLOR0 {{\ncolour = float4(n, 1);\n}}");
    // POSITION and COLOR0 are system semantics and become parameters of E, used directly under the
    // fragment's own names. WORLD_NORMAL is a user semantic and becomes the local
    // WORLD_NORMAL_local: A copies nrm into it at the end of its block and B reads n from it. The
    // inner braces keep one fragment's variables out of the next.
    const std::string expected = kConcat + "\n" +
                                 "void E(\n"
                                 "\tfloat4 pos : POSITION,\n"
                                 "\tout float4 colour : COLOR0)\n"
                                 "{\n"
                                 "\n\t//A\n"
                                 "\tfloat3 WORLD_NORMAL_local;\n"
                                 "\t{\n"
                                 "\t\tfloat3 nrm;\n"
                                 "\n"
                                 "\n\tnrm = pos.xyz;\n\t\n"
                                 "\t\tWORLD_NORMAL_local = nrm;\n"
                                 "\t}\n"
                                 "\n\t//B\n"
                                 "\t{\n"
                                 "\t\tfloat3 n = WORLD_NORMAL_local;\n"
                                 "\n"
                                 "\n\tcolour = float4(n, 1);\n\t\n"
                                 "\t}\n"
                                 "}\n";
    EXPECT_EQ(f.Link({"A", "B"}), expected);
    // No fragments: a function without parameters and with an empty body.
    EXPECT_EQ(f.Link({}), kConcat + "\nvoid E()\n{\n}\n");
}

TEST(FragmentLinker, EachLinkErrorHasItsMessage)
{
    // The pairs differ in as little as the rule needs: produce and consume4 in type, out1 and out2
    // in variable name, pos and posOther in variable name.
    LinkFixture f(L"FRAGMENT produce out float3 v : LINK {{ }}\n"
                  L"FRAGMENT consume in float3 v : LINK {{ }}\n"
                  L"FRAGMENT consume4 in float4 v : LINK {{ }}\n"
                  L"FRAGMENT produce4 out float4 w : LINK {{ }}\n"
                  L"FRAGMENT pos in float4 p : POSITION {{ }}\n"
                  L"FRAGMENT pos3 in float3 p : POSITION {{ }}\n"
                  L"FRAGMENT posOther in float4 q : POSITION {{ }}\n"
                  L"FRAGMENT out1 out float4 c : COLOR0 {{ }}\n"
                  L"FRAGMENT out2 out float4 d : COLOR0 {{ }}\n"
                  L"FRAGMENT needs include missing {{ }}\n"
                  L"DECLARATIONS loopA include loopB {{ }}\nDECLARATIONS loopB include loopA {{ }}\n"
                  L"FRAGMENT loops include loopA {{ }}");
    EXPECT_EQ(f.Error({"nothing"}), "Fragment nothing was not found.");
    // Both fragments are present but in the wrong order. Only outputs of fragments earlier in the
    // list can feed an input.
    EXPECT_EQ(f.Error({"consume", "produce"}), "E: Parameter \"float3 v : LINK\" of fragment consume was not an output of a previous fragment.");
    // The types must match. A float3 is not widened to fill a float4 input.
    EXPECT_EQ(f.Error({"produce", "consume4"}), "E: Parameter \"float4 v : LINK\" of fragment consume4 is not compatible with the output "
                                                "parameter \"float3 v : LINK\" from a previous fragment");
    EXPECT_EQ(f.Error({"pos", "pos3"}), "E: Parameter of fragment pos3, \"float3 p : POSITION\" clashes with parameter \"float4 p : POSITION\" "
                                        "defined in a previous fragment.");
    // The same semantic and type under two variable names is already a clash for outputs. System
    // inputs are more lenient, as posOther shows below.
    EXPECT_EQ(f.Error({"out1", "out2"}),
              "E: Output parameter \"float4 d : COLOR0\" clashes with previously defined output parameter \"float4 c : COLOR0\"");
    EXPECT_EQ(f.Error({"produce", "produce4"}),
              "E: User semantic \"float4 w : LINK\" clashes with previously defined user semantic \"float3 v : LINK\"");
    EXPECT_EQ(f.Error({"needs"}), "Named declaration not found \"missing\"");
    // Blocks that include each other are stopped, not followed for ever.
    EXPECT_EQ(f.Error({"loops"}), "Named declarations include each other in a cycle: loopA -> loopB -> loopA");

    // Shared and separate system inputs, repeated identical outputs.
    const std::string shared = f.Link({"pos", "pos", "posOther", "out1", "out1"});
    // Listing pos twice gives one parameter p, and listing out1 twice gives one output c. posOther
    // has the same semantic as pos under another name and gets a parameter of its own.
    EXPECT_NE(shared.find("void E(\n\tfloat4 p : POSITION,\n\tfloat4 q : POSITION,\n\tout float4 c : COLOR0)"), std::string::npos) << shared;
}

TEST(FragmentLinker, SystemSemanticsAutoincrementAndNamedBlocks)
{
    // A system semantic is a known name in capitals with optional digits at its end. That is why
    // "TEXCOORD7X", with a letter after the digit, "123", with no name at all, and the lower-case
    // "texcoord0" are taken as user semantics.
    const struct
    {
        const char* semantic;
        bool system;
    } semantics[] = {{"TEXCOORD7", true}, {"COLOR1", true}, {"POSITIONT", true}, {"VFACE", true}, {"DEPTH0", true},
                     {"texcoord0", false}, {"123", false},  {"", false},          {"COLOUR", false}, {"TEXCOORD7X", false}};
    for (const auto& s : semantics)
        EXPECT_EQ(ShaderLibrary::IsSystemSemantic(s.semantic), s.system) << s.semantic;
    // HLSL wants the array size after the variable, so the suffix is cut from the type and put
    // behind the name.
    EXPECT_EQ(ShaderLibrary::DeclareVariable("float4[4]", "lights"), "float4 lights[4]");

    // The tag line stands after plain and arr, so only l1 and l2 carry it. The blocks overlap on
    // purpose: top includes base both directly and through mid.
    LinkFixture f(L"DECLARATIONS base {{ B }}\nDECLARATIONS mid include base {{ M }}\nDECLARATIONS top include mid inc base {{ T }}\n"
                  L"FRAGMENT plain include top include base {{ }}\n"
                  L"FRAGMENT arr out float4[2] a : ARR {{ }}\n"
                  L"AUTOINCREMENT lights\n"
                  L"FRAGMENT l1 include mid {{ L1 }}\n"
                  L"FRAGMENT l2 {{ L2 }}");
    // l1 brings in base and mid, then plain adds only top because its other blocks are already
    // there, which gives the order B, M, T.
    const std::string text = f.Link({"l1", "plain", "l2", "l1", "arr"});
    // Each block once, after what it includes.
    EXPECT_NE(text.find(kConcat + "\n B \n M \n T \nvoid E()"), std::string::npos) << text;
    // The tag counts only tagged fragments, in list order.
    EXPECT_NE(text.find("//l1\n\t{\n#define lights 0\n\n L1 \n#undef lights\n\t}"), std::string::npos) << text;
    // plain stands between l1 and l2 but has no tag, so l2 gets 1 and not 2.
    EXPECT_NE(text.find("//l2\n\t{\n#define lights 1\n"), std::string::npos) << text;
    // The second l1 is written out again with the next number, so one fragment can serve several
    // indexes. The #undef at the end of each tagged block lets the next one define the name anew.
    EXPECT_NE(text.find("//l1\n\t{\n#define lights 2\n"), std::string::npos) << text;
    // An array link variable keeps its suffix after the whole name.
    EXPECT_NE(text.find("\tfloat4 ARR_local[2];\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\t\tfloat4 a[2];\n"), std::string::npos) << text;
}
