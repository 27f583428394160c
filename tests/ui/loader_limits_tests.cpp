// The loader against files built to exhaust it: nesting past the stack, "based on" copies and
// includes that multiply what a few lines build or read, and floods of errors.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "file/file_exceptions.h"
#include "pack/pack_builder.h"
#include "ui/controls/control_factory.h"
#include "ui/controls/element.h"
#include "ui/controls/standard/frame.h"
#include "ui/controls/style_variables.h"
#include "ui/controls/ui_root.h"
#include "ui/image_library.h"
#include "ui/loader/parser.h"
#include "ui/markup_format.h"
#include "ui/renderer_2d.h"
#include "utility/log.h"

namespace UI::Controls
{
    namespace
    {
        using Fixtures::PackEntry;
        using Fixtures::Utf16Text;
        using Loader::LoadLimits;

        // Counts the lines the loader logs.
        class CountingLog : public Utility::Log
        {
        public:
            void Write(std::uint32_t, std::int64_t, std::uint32_t, Utility::LogLevel, const std::string&, std::uint32_t,
                       const std::wstring&) override
            {
                ++lines;
            }
            std::size_t lines = 0;
        };

        std::wstring Repeat(const std::wstring& text, std::size_t count)
        {
            std::wstring out;
            out.reserve(text.size() * count);
            for (std::size_t i = 0; i < count; ++i)
                out += text;
            return out;
        }

        // "begin Frame" nested `depth` levels, one per line, the ends on the last line.
        std::wstring Nested(std::size_t depth, const std::wstring& innermost = L"")
        {
            return Repeat(L"begin Frame\n", depth) + innermost + Repeat(L"end ", depth) + L"\n";
        }

        // Runs the function on a thread whose stack is a small part of the main thread's.
        void OnSmallStack(std::size_t bytes, const std::function<void()>& function)
        {
            pthread_attr_t attributes;
            ASSERT_EQ(pthread_attr_init(&attributes), 0);
            ASSERT_EQ(pthread_attr_setstacksize(&attributes, bytes), 0);
            pthread_t thread;
            auto* call = new std::function<void()>(function);
            ASSERT_EQ(pthread_create(
                          &thread, &attributes,
                          [](void* argument) -> void* {
                              std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(argument));
                              (*owned)();
                              return nullptr;
                          },
                          call),
                      0);
            pthread_join(thread, nullptr);
            pthread_attr_destroy(&attributes);
        }

        std::size_t Depth(const Element& top)
        {
            std::size_t depth = 1;
            for (const Element* e = &top; !e->children.Empty(); e = e->children[0])
                ++depth;
            return depth;
        }

        class LoaderLimitsTest : public ::testing::Test
        {
        protected:
            void SetUp() override
            {
                Renderer2D& r = Renderer2D::Get();
                r.referenceWidth = r.backBufferWidth = 800;
                r.referenceHeight = r.backBufferHeight = 600;
                r.uiScaleFactor = 1.0f;
                r.ComputeScale();
                ClearStyleTables();
                previousLog = Utility::CurrentLog;
                Utility::CurrentLog = &log;
            }
            void TearDown() override
            {
                Utility::CurrentLog = previousLog;
                File::CurrentPack = nullptr;
                ClearStyleTables();
                ImageLibrary::Get().Clear();
            }
            void Use(std::vector<PackEntry> files)
            {
                pack = std::make_unique<Fixtures::TestPack>(files);
                reader = pack->Open();
                File::CurrentPack = reader.get();
            }
            // The error text of loading "e.ui" (with the other files given), or "" when it loads.
            std::string Errors(const std::wstring& source, std::vector<PackEntry> others = {})
            {
                others.emplace_back(L"e.ui", Utf16Text(source));
                Use(std::move(others));
                try
                {
                    root.LoadLayout(L"e.ui");
                }
                catch (const std::runtime_error& e)
                {
                    EXPECT_TRUE(root.children.Empty()) << "a failed load leaves no children";
                    return e.what();
                }
                return {};
            }

            CountingLog log;
            Utility::Log* previousLog = nullptr;
            std::unique_ptr<Fixtures::TestPack> pack;
            std::unique_ptr<File::PackFile> reader;
            Container root;
        };

        TEST_F(LoaderLimitsTest, DefinitionNestingIsCappedWithAnErrorInTheLoadersForm)
        {
            const std::size_t cap = LoadLimits::kMaxNesting;
            // At the cap: accepted.
            EXPECT_EQ(Errors(L"<DEFINITIONS>\n" + Nested(cap)), "");
            ASSERT_EQ(root.children.Size(), 1u);
            EXPECT_EQ(Depth(*root.children[0]), cap);

            // One more: the deepest "begin" is refused where it stands; the rest of the file is read
            // as usual (its own "end" too), so that only one error comes of it.
            EXPECT_EQ(Errors(L"<DEFINITIONS>\n" + Nested(cap + 1) + L"begin Frame id = after; end\n"),
                      "e.ui(" + std::to_string(cap + 2) + ", 1): error: Definitions nested more than " + std::to_string(cap) +
                          " levels deep.\n");

            // The size that overflowed the stack before: refused the same way, once.
            const std::string deep = Errors(L"<DEFINITIONS>\n" + Nested(7000));
            EXPECT_EQ(deep, "e.ui(" + std::to_string(cap + 2) + ", 1): error: Definitions nested more than " + std::to_string(cap) +
                                " levels deep.\n");

            // A copy made by "based on" brings its own depth: a template 100 deep placed 30 deep is
            // past the cap, placed at the top it is not.
            const std::wstring templateSource = L"template Frame id = tall;\n" + Nested(99) + L"end\n";
            EXPECT_EQ(Errors(L"<DEFINITIONS>\n" + templateSource + Nested(30, L"begin Frame based on tall end\n")),
                      "e.ui(134, 22): error: Definitions nested more than " + std::to_string(cap) +
                          " levels deep.\n");
            EXPECT_EQ(Errors(L"<DEFINITIONS>\n" + templateSource + L"begin Frame based on tall end\n"), "");
            EXPECT_EQ(Depth(*root.children[0]), 100u);
        }

        // The tree at the cap is destroyed, copied, placed and hit-tested with stack to spare: on a
        // thread with an eighth of the main thread's stack.
        TEST_F(LoaderLimitsTest, ATreeAtTheNestingCapNeedsLittleStack)
        {
            std::wstring source = L"<DEFINITIONS>\n";
            for (std::size_t i = 0; i < LoadLimits::kMaxNesting; ++i)
                source += L"begin Frame id = f" + std::to_wstring(i) + L"; size = 500, 500; location = 1, 1; mouse_enabled = true;\n";
            source += Repeat(L"end ", LoadLimits::kMaxNesting);
            ASSERT_EQ(Errors(source), "");
            Element* deepest = root.children[0];
            while (!deepest->children.Empty())
                deepest = deepest->children[0];
            OnSmallStack(1u << 20, [&] {
                UIRoot screen;
                screen.GetRootControl().children.Append(root.children[0]);
                const FloatPoint at = deepest->GetScreenPosition();
                EXPECT_FLOAT_EQ(at.x, float(LoadLimits::kMaxNesting));
                EXPECT_EQ(screen.GetRootControl().FindControlAt({at.x + 10.0f, at.y + 10.0f}), deepest);
                std::unique_ptr<Element> copy(screen.GetRootControl().children[0]->Clone());
                ASSERT_NE(copy, nullptr);
                EXPECT_EQ(Depth(*copy), std::size_t(LoadLimits::kMaxNesting));
                copy.reset();
                screen.GetRootControl().children.Clear();
            });
            EXPECT_TRUE(root.children.Empty());
        }

        TEST_F(LoaderLimitsTest, BasedOnCopiesCountAgainstTheControlsOneLoadMayCreate)
        {
            // Each template holds two copies of the one before: 2^20 frames from 21 lines.
            std::wstring source = L"<DEFINITIONS>\ntemplate Frame id = t0; end\n";
            for (int i = 1; i <= 20; ++i)
            {
                const std::wstring before = L"t" + std::to_wstring(i - 1);
                source += L"template Frame id = t" + std::to_wstring(i) + L"; begin Frame based on " + before +
                          L" end begin Frame based on " + before + L" end end\n";
            }
            source += L"begin Frame based on t20 end\n";
            const auto start = std::chrono::steady_clock::now();
            const std::string errors = Errors(source);
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
            // t0 to t12 make 2^14 - 15 frames between them: the first copy of t12 (8,191 more) inside
            // t13 passes the limit.
            EXPECT_EQ(errors.substr(0, errors.find('\n')),
                      "e.ui(15, 47): error: The layout creates more than " + std::to_string(LoadLimits::kMaxElements) + " controls.");
        }

        TEST_F(LoaderLimitsTest, IncludedTextAndIncludeDepthAreBounded)
        {
            // twice0 includes twice1 twice, and so on: 2^22 reads of a 50,000-character file.
            std::vector<PackEntry> files;
            const std::wstring padding = L"/*" + std::wstring(50000, L'x') + L"*/\n";
            for (int i = 0; i < 23; ++i)
            {
                const std::wstring next = L"\"twice" + std::to_wstring(i + 1) + L".ui\"";
                files.emplace_back(L"twice" + std::to_wstring(i) + L".ui",
                                   Utf16Text((i < 22 ? L"include " + next + L" include " + next + L"\n" : L"") + padding + L"<DEFINITIONS>\n"));
            }
            const auto start = std::chrono::steady_clock::now();
            const std::string text = Errors(L"include \"twice0.ui\"\n<DEFINITIONS>\n", files);
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
            const std::string message = "error: Included files hold more than " + std::to_string(LoadLimits::kMaxIncludedText) +
                                        " characters in one load.";
            EXPECT_EQ(text.rfind("e.ui(1, 9): error: twice0.ui(1, 9): error: twice1.ui(", 0), 0u) << text.substr(0, 200);
            EXPECT_NE(text.find(message), std::string::npos) << text.substr(0, 400);

            // A chain of distinct files deeper than the limit: the file past it is not opened.
            files.clear();
            for (int i = 0; i < 40; ++i)
                files.emplace_back(L"chain" + std::to_wstring(i) + L".ui",
                                   Utf16Text(L"include \"chain" + std::to_wstring(i + 1) + L".ui\"\n<DEFINITIONS>\n"));
            const std::string chain = Errors(L"include \"chain0.ui\"\n<DEFINITIONS>\n", files);
            const std::string last = "chain" + std::to_string(LoadLimits::kMaxIncludeDepth - 1) +
                                     ".ui(1, 9): error: Includes nested more than " + std::to_string(LoadLimits::kMaxIncludeDepth) +
                                     " levels deep.";
            EXPECT_NE(chain.find(last), std::string::npos) << chain;
            EXPECT_EQ(chain.find("chain" + std::to_string(LoadLimits::kMaxIncludeDepth) + ".ui("), std::string::npos) << chain;

            // Within the limits a file included twice is still read twice.
            EXPECT_EQ(Errors(L"include \"c.ui\" include \"c.ui\"\n<DEFINITIONS>\n",
                             {{L"c.ui", Utf16Text(L"<DEFINITIONS> begin Frame end")}}),
                      "");
            EXPECT_EQ(root.children.Size(), 2u);
        }

        // An include that names a FIFO or a folder on disk fails the load as a file that cannot be
        // opened, never waiting for a writer that does not come.
        TEST_F(LoaderLimitsTest, AnIncludeOfSomethingNotARegularFileIsAnError)
        {
            char folder[] = "/tmp/kestrune-include-XXXXXX";
            ASSERT_NE(::mkdtemp(folder), nullptr);
            const std::string fifo = std::string(folder) + "/pipe.ui";
            ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
            for (const std::string& path : {fifo, std::string(folder)})
            {
                const std::string text = Errors(L"include \"" + std::wstring(path.begin(), path.end()) + L"\"\n<DEFINITIONS>\n");
                EXPECT_NE(text.find("Error opening file: " + path), std::string::npos) << text;
            }
            std::filesystem::remove_all(folder);
        }

        TEST_F(LoaderLimitsTest, ErrorsOfOneLoadAreCappedWithOneLineForTheRest)
        {
            // Every line is one error: an unknown type, then its "end" too close to report.
            const std::size_t count = 1000;
            log.lines = 0;
            const std::string text = Errors(L"<DEFINITIONS>\n" + Repeat(L"begin Nothing end\n", count));
            std::vector<std::string> lines;
            for (std::size_t start = 0; start < text.size();)
            {
                const std::size_t end = text.find('\n', start);
                lines.push_back(text.substr(start, end - start));
                start = end + 1;
            }
            ASSERT_EQ(lines.size(), LoadLimits::kMaxErrors + 1);
            EXPECT_EQ(lines[0], "e.ui(2, 7): error: Unrecognised type \"Nothing\"");
            EXPECT_EQ(lines[LoadLimits::kMaxErrors - 1], "e.ui(" + std::to_string(LoadLimits::kMaxErrors + 1) +
                                                             ", 7): error: Unrecognised type \"Nothing\"");
            EXPECT_EQ(lines.back(), "e.ui(" + std::to_string(count + 2) + ", 1): error: Too many errors: " +
                                        std::to_string(count - LoadLimits::kMaxErrors) + " more not reported.");
            EXPECT_EQ(log.lines, LoadLimits::kMaxErrors + 1) << "the log is bounded as the list is";

            // Errors of included files count toward the same limit and still name their file.
            const std::string included = Errors(L"include \"bad.ui\"\n<DEFINITIONS>\n" + Repeat(L"begin Nothing end\n", count),
                                                {{L"bad.ui", Utf16Text(L"<DEFINITIONS>\n" + Repeat(L"begin Nothing end\n", 60))}});
            EXPECT_EQ(included.rfind("e.ui(1, 9): error: bad.ui(2, 7): error: Unrecognised type", 0), 0u);
            EXPECT_NE(included.find("Too many errors: " + std::to_string(count + 60 - LoadLimits::kMaxErrors) + " more not reported."),
                      std::string::npos);
        }

        // A control whose constructor meets an exception (here: the first markup parse finds no
        // named-colour file) loses nothing it had made: the leak check of the test run sees it.
        TEST_F(LoaderLimitsTest, AThrowingTabContainerConstructorLeaksNothing)
        {
            File::CurrentPack = nullptr;
            MarkupFormat::ClearTables();
            try
            {
                std::unique_ptr<Element> tabs(ControlFactory::Create(L"TabContainer"));
                EXPECT_NE(tabs, nullptr);
            }
            catch (const File::FileNotFound&)
            {
            }
            MarkupFormat::ClearTables();
        }

        // Clearing counts its work rather than timing it, so that a busy machine cannot fail it: each
        // removal moves the children after the removed one down the list, and a clear that takes
        // them from the front moves n(n-1)/2 of them in all.
        struct NumberedChild : Container
        {
            explicit NumberedChild(std::size_t n) : number(n) {}
            std::size_t number;
        };
        struct CountingParent : Container
        {
            void OnChildRemoved(Element* child) override
            {
                Container::OnChildRemoved(child);
                ++removals;
                // The children keep their order, so the removed one stood where its number sorts
                // among those left; every child from there on had to move.
                const auto& left = children.Items();
                const std::size_t number = static_cast<NumberedChild*>(child)->number;
                const auto at = std::lower_bound(left.begin(), left.end(), number,
                                                 [](const Element* e, std::size_t n) { return static_cast<const NumberedChild*>(e)->number < n; });
                moved += std::size_t(left.end() - at);
            }
            std::size_t removals = 0, moved = 0;
        };

        TEST(ChildListLimits, ClearIsLinearInTheChildCount)
        {
            for (const std::size_t count : {std::size_t(1), std::size_t(2), std::size_t(1000)})
            {
                SCOPED_TRACE(count);
                CountingParent parent;
                for (std::size_t i = 0; i < count; ++i)
                    parent.children.Append(new NumberedChild(i));
                parent.children.Clear();
                EXPECT_TRUE(parent.children.Empty());
                EXPECT_EQ(parent.removals, count) << "the owner hears of each child once";
                EXPECT_EQ(parent.moved, 0u) << "each removal takes the last child, which moves no other";
            }

            // The count sees the fault it guards against: children taken from the front.
            CountingParent parent;
            for (std::size_t i = 0; i < 100; ++i)
                parent.children.Append(new NumberedChild(i));
            while (!parent.children.Empty())
                parent.children.RemoveAt(0);
            EXPECT_EQ(parent.moved, 100u * 99u / 2u);
        }
    }
}
