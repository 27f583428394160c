/*
 * Drives a UIRoot with window messages and checks which controls they reach, in what order, and
 * whether the root reports them consumed. The fixture posts messages to a headless window; its
 * callback hands them to HandleWindowMessage and records each result, while Probe frames append
 * what they receive to one shared log. Tests compare that log, the results and the root's own
 * state, such as focused, hovered and captured. The render tests add a recording device and run
 * the same probes through Render, sampling the batch state as they are drawn. Keyboard state,
 * cursor state, the renderer and the current pack are shared beyond a single test, so what a test
 * sets there has to be put back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pack/pack_builder.h"
#include "platform/input/input_queue.h"
#include "platform/window/headless_window.h"
#include "recording_device.h"
#include "ui/controls/element.h"
#include "ui/controls/standard/frame.h"
#include "ui/controls/ui_root.h"
#include "ui/renderer_2d.h"

namespace UI::Controls
{
    namespace
    {
        namespace Message = Platform::Message;
        using Standard::Frame;

        constexpr std::uint32_t kDoubleClick = 0x0203;
        // The tests post this with a first parameter of 0 for leaving the application and 1 for
        // coming back to it.
        constexpr std::uint32_t kActivateApp = 0x001C;

        // A frame that writes what reaches it into a shared log and consumes what it is told to.
        class Probe : public Frame
        {
        public:
            // Frames ignore the mouse unless told otherwise; probes take it.
            Probe(std::string name, std::vector<std::string>& log) : label(std::move(name)), log(log) { mouseEnabled = true; }
            // The hover handlers run the Frame behaviour and then log. The press, wheel and key
            // handlers below leave Frame out, so there only the consume flags decide what the
            // probe adds to handled.
            void OnMouseEnter(MouseEventArgs& a) override { Frame::OnMouseEnter(a); Write("enter"); }
            void OnMouseLeave(MouseEventArgs& a) override { Frame::OnMouseLeave(a); Write("leave"); }
            void OnMouseMove(MouseEventArgs& a) override { Frame::OnMouseMove(a); Write("move"); }
            // The |= keeps a handled flag that is already set; a probe can consume a message but
            // never hands one back.
            void OnMouseDown(MouseEventArgs& a) override { Write("down" + std::to_string(a.button)); a.handled |= consumeClicks; }
            void OnMouseUp(MouseEventArgs& a) override { Write("up" + std::to_string(a.button)); a.handled |= consumeClicks; }
            void OnMouseDoubleClick(MouseEventArgs& a) override { Write("double"); a.handled |= consumeDoubleClicks; }
            void OnMouseWheel(MouseEventArgs& a) override
            {
                Write("wheel" + std::to_string(a.wheelSteps) + "/" + std::to_string(a.wheelLines));
                a.handled |= consumeWheel;
            }
            // Serves both key-downs and characters. A non-zero character is logged as such, so 'a'
            // gives "char97", while the left arrow, which has no character, gives "key37".
            void OnKeyDown(KeyEventArgs& a) override
            {
                Write(a.character ? "char" + std::to_string(a.character) : "key" + std::to_string(a.key));
                a.handled |= consumeKeys;
            }
            // Leaves handled alone even with consumeKeys set, so a probe never consumes a release.
            void OnKeyUp(KeyEventArgs& a) override { Write("keyup" + std::to_string(a.key)); }
            // Samples the batch while the render walk has this control's state in force. Each draw
            // adds one entry to each vector, so their size tells how often the probe was drawn,
            // and an empty vector means it was skipped.
            void Draw(const DrawContext& context) override
            {
                Frame::Draw(context);
                const auto& batch = Renderer2D::Get().batch;
                Write("draw");
                colours.push_back(batch.GetControlColour());
                saturations.push_back(batch.GetSaturation());
                scissorDepths.push_back(batch.ScissorDepth());
            }
            void Write(const std::string& what) { log.push_back(label + " " + what); }

            std::string label;
            // A reference to the fixture's log, shared by its probes, which is what makes the
            // order of events across controls visible. The log has to outlive the probes.
            std::vector<std::string>& log;
            // All off by default: a probe then logs a message and lets it pass on.
            bool consumeClicks = false, consumeDoubleClicks = false, consumeWheel = false, consumeKeys = false;
            std::vector<std::uint32_t> colours;
            std::vector<float> saturations;
            std::vector<std::size_t> scissorDepths;
        };

        // Packs a position as mouse messages carry it, x in the low 16 bits and y in the next 16:
        // Point(250, 50) is 0x003200FA. Without the mask on x, a negative x would overwrite the y
        // half with ones.
        Platform::LParam Point(int x, int y) { return static_cast<Platform::LParam>((y & 0xFFFF) << 16 | (x & 0xFFFF)); }

        class UIRootTest : public ::testing::Test
        {
        protected:
            void SetUp() override
            {
                // Reference size and back buffer are equal and the factor is 1, so the tests can
                // use the same numbers for mouse points and for control positions. The sizes have
                // to be in place before ComputeScale runs and before the root is made.
                Renderer2D& r = Renderer2D::Get();
                r.referenceWidth = r.backBufferWidth = 800;
                r.referenceHeight = r.backBufferHeight = 600;
                r.uiScaleFactor = 1.0f;
                r.ComputeScale();
                ui = std::make_unique<UIRoot>();
                Platform::FrameCallbacks callbacks;
                // Passes the root's answer on to the window through noFurther and records it, so
                // consumed holds one entry for each message that arrives here, in order of
                // arrival. It uses ui without a check: no message may be pumped before the root
                // exists or after TearDown.
                callbacks.messageProc = [this](Platform::WindowHandle window, std::uint32_t message, Platform::WParam w,
                                               Platform::LParam l, bool& noFurther) -> Platform::LParam {
                    noFurther = ui->HandleWindowMessage(window, message, w, l);
                    consumed.push_back(noFurther);
                    return 0;
                };
                window.SetCallbacks(std::move(callbacks));
                // The keyboard state is shared by all tests; clearing it here and in TearDown
                // keeps a Shift held by one test from turning Tab into Shift+Tab in another.
                Platform::GetKeyboardState().Set({});
            }
            void TearDown() override
            {
                Platform::GetKeyboardState().Set({});
                // Members are destroyed in reverse order, which would take log before ui.
                // Resetting here destroys the root while the log its probes refer to still exists.
                ui.reset();
            }
            // Adds a probe to the end of parent's children, with its position relative to parent.
            // The name serves as log label and as control name; it is widened char by char, so it
            // should be plain ASCII. The tests never delete the returned pointer themselves.
            Probe* Add(Element& parent, const char* name, float x, float y, float w, float h)
            {
                auto* probe = new Probe(name, log);
                probe->SetName(std::wstring(name, name + std::strlen(name)));
                probe->SetSizeXY(w, h);
                probe->SetPosition(x, y);
                parent.children.Append(probe);
                return probe;
            }
            Element& Top() { return ui->GetRootControl(); }
            // Posts the messages through the window and pumps them; the log and results of this run.
            std::vector<bool> Send(std::initializer_list<std::tuple<std::uint32_t, Platform::WParam, Platform::LParam>> messages)
            {
                // Both records start empty, so results and log cover this call alone, and entries
                // not yet read from an earlier one are dropped.
                log.clear();
                consumed.clear();
                for (const auto& [message, w, l] : messages)
                    window.PostMessage(message, w, l);
                // Everything is posted before anything is handled. A change of focus, flags or
                // keyboard state that should fall between two messages therefore needs two calls
                // of Send.
                window.PumpMessages();
                return consumed;
            }
            // Hands out the log and leaves it empty, so a second call without new events returns
            // nothing.
            std::vector<std::string> Log() { return std::exchange(log, {}); }

            Platform::InputQueue queue;
            // Built from queue, which therefore has to be declared before it.
            Platform::HeadlessWindow window{{}, queue};
            std::unique_ptr<UIRoot> ui;
            std::vector<std::string> log;
            std::vector<bool> consumed;
        };

        using Strings = std::vector<std::string>;
        using Bools = std::vector<bool>;

        TEST_F(UIRootTest, HoverPressClickAndDoubleClick)
        {
            Probe* a = Add(Top(), "A", 0, 0, 100, 100);
            Probe* b = Add(Top(), "B", 200, 0, 100, 100);
            // After a reset nothing is hovered: the first move enters.
            EXPECT_EQ(Send({{Message::kMouseMove, 0, Point(50, 50)}}), Bools{false});
            EXPECT_EQ(Log(), (Strings{"A enter", "A move"}));
            Send({{Message::kMouseMove, 0, Point(250, 50)}});
            EXPECT_EQ(Log(), (Strings{"A leave", "B enter", "B move"}));
            EXPECT_EQ(ui->hovered, b);

            b->consumeClicks = true;
            EXPECT_EQ(Send({{Message::kLeftButtonDown, 1, Point(250, 50)}, {Message::kLeftButtonUp, 0, Point(250, 50)},
                            {Message::kRightButtonDown, 2, Point(250, 50)}}),
                      (Bools{true, true, true}));
            EXPECT_EQ(Log(), (Strings{"B down1", "B up1", "B down2"}));
            // The right press was not followed by a release, so its button number is still the
            // current one.
            EXPECT_EQ(ui->currentButton, 2);

            // A double click the control ignores arrives as a press too; a consumed one does not.
            b->consumeClicks = false;
            Send({{kDoubleClick, 1, Point(250, 50)}});
            EXPECT_EQ(Log(), (Strings{"B double", "B down1"}));
            b->consumeDoubleClicks = true;
            Send({{kDoubleClick, 1, Point(250, 50)}});
            EXPECT_EQ(Log(), (Strings{"B double"}));

            // Captured, focused and hovered at once: each message reaches it once.
            a->acceptsFocus = true;
            ui->SetFocus(a);
            ui->SetMouseCapture(a);
            // Set directly, so no enter is logged before the move. The point sent next lies on B,
            // yet A gets the move and B no enter: the capture decides, not the position.
            ui->hovered = a;
            Send({{Message::kMouseMove, 0, Point(260, 50)}});
            EXPECT_EQ(Log(), (Strings{"A move"}));
        }

        TEST_F(UIRootTest, ClickOnNothingFocusableClearsTheFocus)
        {
            Probe* field = Add(Top(), "F", 0, 0, 100, 100);
            Probe* button = Add(Top(), "B", 200, 0, 100, 100);
            field->acceptsFocus = true;
            ui->SetFocus(field);
            button->consumeClicks = true;
            // B does not accept focus itself; that it consumes the press is what leaves the focus
            // on F. The press at (500, 500) below hits no probe, is not consumed and clears the
            // focus.
            Send({{Message::kLeftButtonDown, 1, Point(250, 50)}});
            EXPECT_EQ(ui->focused, field) << "a click a button consumed keeps the focus";
            EXPECT_EQ(Send({{Message::kLeftButtonDown, 1, Point(500, 500)}}), Bools{false});
            EXPECT_EQ(ui->focused, nullptr);
        }

        TEST_F(UIRootTest, WheelClimbsToTheNearestAncestorThatConsumes)
        {
            Probe* grand = Add(Top(), "G", 0, 0, 300, 300);
            Probe* parent = Add(*grand, "P", 0, 0, 200, 200);
            Add(*parent, "C", 0, 0, 100, 100);
            grand->consumeWheel = parent->consumeWheel = true;
            // Rolled towards the user (negative delta): positive steps; wheel points are taken as given.
            const auto delta = static_cast<Platform::WParam>(static_cast<std::uint16_t>(-240)) << 16;
            // One wheel notch is 120, so -240 is two notches, and the sign is turned round to give
            // 2 steps. The 6 lines are three for each step. C logs the message but does not
            // consume it, P consumes it and ends the climb, so G sees nothing although it would
            // consume too.
            EXPECT_EQ(Send({{Message::kMouseWheel, delta, Point(50, 50)}}), Bools{true});
            EXPECT_EQ(Log(), (Strings{"C wheel2/6", "P wheel2/6"}));
        }

        TEST_F(UIRootTest, TabMovesFocusWithinScopesAndIsConsumed)
        {
            Probe* a = Add(Top(), "a", 0, 0, 10, 10);
            Probe* b = Add(Top(), "b", 20, 0, 10, 10);
            Element* scope = Add(Top(), "S", 0, 100, 200, 100);
            Probe* x = Add(*scope, "x", 0, 0, 10, 10);
            Probe* y = Add(*scope, "y", 20, 0, 10, 10);
            Probe* hidden = Add(Top(), "h", 40, 0, 10, 10);
            std::uint32_t index = 1;
            // Gives a, b, x, y and h the indices 1 to 5. With b then set to 0 the order is b, a,
            // x, y, and h would come last if it were visible. The container S is no tab stop
            // itself.
            for (Probe* p : {a, b, x, y, hidden})
                p->tabStop = p->acceptsFocus = true, p->tabIndex = index++;
            // b comes before a in tab order despite child order.
            b->tabIndex = 0;
            hidden->SetVisible(false);
            scope->tabScope = true;

            EXPECT_EQ(Send({{Message::kKeyDown, 9, 0}}), Bools{true}) << "Tab with nothing focused is still consumed";
            EXPECT_EQ(ui->focused, nullptr);

            ui->SetFocus(b);
            Send({{Message::kKeyDown, 9, 0}});
            EXPECT_EQ(ui->focused, a);
            Send({{Message::kKeyDown, 9, 0}});
            EXPECT_EQ(ui->focused, x) << "into the container after a";
            Send({{Message::kKeyDown, 9, 0}});
            EXPECT_EQ(ui->focused, y);
            EXPECT_EQ(Send({{Message::kKeyDown, 9, 0}}), Bools{true});
            EXPECT_EQ(ui->focused, y) << "the scope keeps Tab inside; the hidden control is no stop";

            Platform::KeyboardState::Keys keys{};
            // The high bit of a key's byte marks it as held, and 0x10 is Shift. It stays held
            // until TearDown clears the state.
            keys[0x10] = 0x80;
            Platform::GetKeyboardState().Set(keys);
            Send({{Message::kKeyDown, 9, 0}});
            EXPECT_EQ(ui->focused, x) << "Shift+Tab goes back";

            // With a tooltip shown the Tab step does not run.
            Probe* tip = new Probe("T", log);
            a->SetTooltip(tip);
            ui->tooltipOwner = a;
            // The false result is the sign that the step was skipped: in the checks above Tab is
            // consumed even where the focus cannot move.
            EXPECT_EQ(Send({{Message::kKeyDown, 9, 0}}), Bools{false});
            EXPECT_EQ(ui->focused, x);
            ui->tooltipOwner = nullptr;
        }

        TEST_F(UIRootTest, KeyRoutingCharactersAndEscape)
        {
            Probe* focus = Add(Top(), "F", 0, 0, 10, 10);
            focus->acceptsFocus = true;
            ui->SetFocus(focus);
            // Routed codes reach the focused control as keys; letters, digits, Space, Enter and
            // Backspace do not (they come as characters).
            const struct
            {
                Platform::WParam key;
                bool routed;
            } keys[] = {{37, true}, {46, true}, {9, true}, {112, true}, {127, true}, {3, false}, {8, false}, {13, false},
                        {32, false}, {65, false}, {48, false}, {128, false}, {111, false}};
            // The table probes the edges of the routed range: 112 and 127 reach the control, their
            // neighbours 111 and 128 do not.
            for (const auto& k : keys)
            {
                Send({{Message::kKeyDown, k.key, 0}});
                EXPECT_EQ(Log(), k.routed ? Strings{"F key" + std::to_string(k.key)} : Strings{}) << k.key;
            }
            // A character after a consumed key-down is swallowed; otherwise it reaches the control.
            focus->consumeKeys = true;
            // The character is reported as consumed although no control saw it, so both results
            // are true while the log holds only the key.
            EXPECT_EQ(Send({{Message::kKeyDown, 37, 0}, {Message::kChar, 'x', 0}}), (Bools{true, true}));
            EXPECT_EQ(Log(), (Strings{"F key37"}));
            focus->consumeKeys = false;
            // Key 65 is not routed, so its key-down leaves no entry and cannot be consumed, and
            // the character goes through. The release is logged all the same: releases are not
            // filtered like key-downs.
            EXPECT_EQ(Send({{Message::kKeyDown, 65, 0}, {Message::kChar, 'a', 0}, {Message::kKeyUp, 65, 0}}),
                      (Bools{false, false, false}));
            EXPECT_EQ(Log(), (Strings{"F char97", "F keyup65"}));

            // Escape: no control sees the key-down; without a tooltip the character 27 follows.
            EXPECT_EQ(Send({{Message::kKeyDown, 27, 0}, {Message::kChar, 27, 0}}), (Bools{false, false}));
            EXPECT_EQ(Log(), (Strings{"F char27"}));
            Probe* owner = Add(Top(), "O", 50, 50, 10, 10);
            owner->SetTooltip(new Probe("T", log));
            ui->tooltipOwner = owner;
            // Here the root itself consumes the key-down to close the tooltip, so character 27 is
            // swallowed like that of any consumed key-down, and the focused control sees neither.
            EXPECT_EQ(Send({{Message::kKeyDown, 27, 0}, {Message::kChar, 27, 0}}), (Bools{true, true}));
            EXPECT_EQ(Log(), Strings{});
            EXPECT_EQ(ui->tooltipOwner, nullptr) << "Escape closed the tooltip";
        }

        TEST_F(UIRootTest, OnlyTheCharacterOfAConsumedKeyDownIsSwallowed)
        {
            Probe* focus = Add(Top(), "F", 0, 0, 10, 10);
            focus->acceptsFocus = true;
            // The probe consumes characters as well as keys. The cases with two characters thus
            // also show that a consumed character does not swallow the one after it; only a
            // consumed key-down does that.
            focus->consumeKeys = true;
            ui->SetFocus(focus);
            using Messages = std::initializer_list<std::tuple<std::uint32_t, Platform::WParam, Platform::LParam>>;
            const struct
            {
                const char* what;
                // An initializer_list only refers to its elements. The nested braces below keep
                // the arrays behind it alive as long as cases; a list assigned from a temporary
                // later on would dangle.
                Messages messages;
                Strings seen;
            } cases[] = {
                // An input method commits several characters with no key-down between them.
                {"a commit of two characters", {{Message::kChar, 0x65E5, 0}, {Message::kChar, 0x672C, 0}}, {"F char26085", "F char26412"}},
                // A character outside the basic plane comes as two units.
                {"a surrogate pair", {{Message::kKeyDown, 0xE5, 0}, {Message::kChar, 0xD83D, 0}, {Message::kChar, 0xDE00, 0}},
                 {"F char55357", "F char56832"}},
                {"a typed letter and then a commit",
                 {{Message::kKeyDown, 65, 0}, {Message::kChar, 'a', 0}, {Message::kChar, 'b', 0}, {Message::kKeyUp, 65, 0}},
                 {"F char97", "F char98", "F keyup65"}},
                // A consumed key-down that types nothing: the commit after its release arrives whole.
                {"a commit after a consumed arrow", {{Message::kKeyDown, 37, 0}, {Message::kKeyUp, 37, 0}, {Message::kChar, 'x', 0}, {Message::kChar, 'y', 0}},
                 {"F key37", "F keyup37", "F char120", "F char121"}},
                // The character a consumed key-down typed goes, both halves of a pair included, and
                // nothing after it.
                {"the character of a consumed key", {{Message::kKeyDown, 9, 0}, {Message::kChar, 9, 0}, {Message::kKeyUp, 9, 0}}, {"F key9", "F keyup9"}},
                {"a pair typed by a consumed key", {{Message::kKeyDown, 37, 0}, {Message::kChar, 0xD83D, 0}, {Message::kChar, 0xDE00, 0}, {Message::kChar, 'z', 0}},
                 {"F key37", "F char122"}},
            };
            for (const auto& c : cases)
            {
                // The release ends any swallowing the previous case may have left pending, as the
                // consumed arrow case shows. It logs an entry of its own, which is dropped before
                // the case runs.
                Send({{Message::kKeyUp, 0x10, 0}});  // every case starts after a release
                Log();
                Send(c.messages);
                EXPECT_EQ(Log(), c.seen) << c.what;
            }
        }

        TEST_F(UIRootTest, CursorPositionComesFromTheWindowLayer)
        {
            // The cursor state outlives the test, so it is forgotten at the start and again at the
            // end. Otherwise a position left by other code would win over the mouse message.
            Platform::GetCursorState().Forget();
            Send({{Message::kMouseMove, 0, Point(30, 40)}});
            EXPECT_EQ(ui->GetCursorPosition(), (CursorPoint{30, 40})) << "while the window knows none: the last mouse position";
            Platform::GetCursorState().Set(-5, 700);
            EXPECT_EQ(ui->GetCursorPosition(), (CursorPoint{-5, 700})) << "outside the client area as well";
            EXPECT_EQ(ui->mouseX, -5);
            EXPECT_EQ(ui->mouseY, 700);
            // The pointer that moved over a control without a message finds it.
            Probe* probe = Add(Top(), "P", 100, 100, 20, 20);
            Platform::GetCursorState().Set(110, 105);
            // Called for its side effect: it copies the window's cursor position into mouseX and
            // mouseY. FindControlUnderCursor takes no position, so the stored one has to be
            // brought up to date first. (110, 105) lies within the probe's 100 to 120 square.
            ui->GetCursorPosition();
            EXPECT_EQ(ui->FindControlUnderCursor().second, probe);
            Platform::GetCursorState().Forget();
        }

        TEST_F(UIRootTest, KeyBindingsRunOncePerPressAndReleaseOnDeactivation)
        {
            int presses = 0, releases = 0;
            ui->keyBindings[0x70][kKeyPress] = {true, [&] { ++presses; }};
            ui->keyBindings[0x70][kKeyRelease] = {true, [&] { ++releases; }};
            // The second key-down has bit 30 set, which marks a key that was already down. It runs
            // nothing and is not consumed either.
            EXPECT_EQ(Send({{Message::kKeyDown, 0x70, 0}, {Message::kKeyDown, 0x70, 0x40000000}}), (Bools{true, false}));
            EXPECT_EQ(presses, 1) << "auto-repeat finds the press binding disarmed";
            EXPECT_EQ(Send({{Message::kKeyUp, 0x70, 0}}), Bools{true});
            EXPECT_EQ(releases, 1);
            Send({{Message::kKeyDown, 0x70, 0}});
            EXPECT_EQ(presses, 2);
            // Leaving the application while the key is held runs its release once.
            EXPECT_EQ(Send({{kActivateApp, 0, 0}, {kActivateApp, 0, 0}}), (Bools{false, false}));
            // Two deactivations add only one release, from 1 to 2: after the first, the key no
            // longer counts as held.
            EXPECT_EQ(releases, 2);
            // No key-up was sent since the last press, so it is the deactivation that armed the
            // press binding again.
            Send({{Message::kKeyDown, 0x70, 0}});
            EXPECT_EQ(presses, 3) << "the press binding was armed again";
        }

        TEST_F(UIRootTest, FocusAndCaptureFollowRemovalAndActivation)
        {
            Probe* p = Add(Top(), "P", 0, 0, 10, 10);
            p->acceptsFocus = true;
            ui->SetFocus(p);
            Send({{kActivateApp, 0, 0}});
            EXPECT_EQ(ui->focused, nullptr);
            EXPECT_EQ(ui->savedFocus, p);
            Send({{kActivateApp, 1, 0}});
            EXPECT_EQ(ui->focused, p) << "focus given back on activation";
            ui->SetMouseCapture(p);
            // The control is focused and captured when it leaves the tree. The root has to drop
            // both pointers, or the move sent below, at the place where P was, would go to a
            // control that is no longer in the tree.
            Top().children.Remove(p);
            EXPECT_EQ(ui->focused, nullptr);
            EXPECT_EQ(ui->captured, nullptr);
            EXPECT_EQ(Send({{Message::kMouseMove, 0, Point(5, 5)}}), Bools{false});
        }

        TEST_F(UIRootTest, LoadLayoutOnceNormalisesSeparators)
        {
            Fixtures::TestPack pack({{L"Metadata/UI/a.ui", Fixtures::Utf16Text(L"<DEFINITIONS>\nbegin Frame id = A; end")},
                                     {L"Metadata/UI/bad.ui", Fixtures::Utf16Text(L"<DEFINITIONS>\nbegin Nope end")}});
            const auto reader = pack.Open();
            // A global raw pointer to a local reader: it is set to null at the end of the test,
            // before reader and pack go out of scope.
            File::CurrentPack = reader.get();
            EXPECT_TRUE(ui->LoadLayoutOnce(L"Metadata\\UI//a.ui"));
            // True means the layout is loaded, not that this call loaded it. Both spellings come
            // down to one path, so the file is read once and the root has a single child.
            EXPECT_TRUE(ui->LoadLayoutOnce(L"Metadata/UI/a.ui")) << "a second load would collide with A";
            EXPECT_TRUE(ui->IsLayoutLoaded(L"Metadata\\\\UI\\a.ui"));
            EXPECT_EQ(Top().children.Size(), 1u);
            // A layout that throws is not recorded as loaded, so a later call would try it again.
            EXPECT_THROW(ui->LoadLayoutOnce(L"Metadata/UI/bad.ui"), std::runtime_error);
            EXPECT_FALSE(ui->IsLayoutLoaded(L"Metadata/UI/bad.ui"));
            // Clears the record of loaded layouts together with the controls. If the record
            // stayed, LoadLayoutOnce would skip a file whose controls are gone.
            ui->Reset();
            EXPECT_FALSE(ui->IsLayoutLoaded(L"Metadata/UI/a.ui"));
            EXPECT_TRUE(Top().children.Empty());
            EXPECT_EQ(Top().GetName(), L"root");
            EXPECT_EQ(Top().GetSize().width, 800.0f);
            File::CurrentPack = nullptr;
        }

        // The render walk on a recording device.
        class UIRootRenderTest : public UIRootTest
        {
        protected:
            void SetUp() override
            {
                // The base sets the back buffer size and creates the root first. Then the resource
                // manager learns of the device before the renderer does. A failed ASSERT here
                // keeps the test body from running, but TearDown still runs.
                UIRootTest::SetUp();
                Renderer2D& r = Renderer2D::Get();
                auto& manager = Resource::GetDeviceResourceManager();
                manager.OnDeviceCreated(device);
                manager.OnDeviceReset(device);
                r.uiSettingsLoaded = true;
                ASSERT_EQ(r.OnCreateDevice(device), Platform::kOk);
                ASSERT_EQ(r.OnResetDevice(device, device.GetBackBufferDescription()), Platform::kOk);
            }
            void TearDown() override
            {
                Renderer2D& r = Renderer2D::Get();
                // Undoes SetUp in reverse: the renderer lets go of the device before the resource
                // manager does, and the root goes last. The device is a member, so it outlives all
                // these calls.
                r.OnLostDevice();
                r.OnDestroyDevice();
                auto& manager = Resource::GetDeviceResourceManager();
                manager.OnDeviceLost();
                manager.OnDeviceDestroyed();
                UITest::CollectUnusedResources();
                UIRootTest::TearDown();
            }
            UITest::RecordingDevice device;
        };

        TEST_F(UIRootRenderTest, FocusedControlIsDrawnLastUnclippedAndHitFirst)
        {
            Probe* clipper = Add(Top(), "C", 0, 0, 100, 100);
            clipper->SetClipping(true);
            // Covers x 50 to 150 and y 50 to 250 on screen, while its parent's scissor ends at 100
            // in both directions.
            Probe* list = Add(*clipper, "L", 50, 50, 100, 200);  // reaches outside its clipping parent
            Probe* sibling = Add(Top(), "S", 0, 120, 300, 100);   // drawn above the list in tree order
            list->acceptsFocus = true;
            ui->SetFocus(list);
            ui->Render();
            // Tree order would be C, L, S. The focused list is held back until the rest of the
            // tree is drawn.
            EXPECT_EQ(Log(), (Strings{"C draw", "S draw", "L draw"}));
            EXPECT_EQ(list->scissorDepths, std::vector<std::size_t>{0}) << "drawn outside its parent's scissor";
            ASSERT_EQ(sibling->colours.size(), 1u);

            // The pointer over the part of the list that lies on the sibling finds the list.
            list->consumeClicks = true;
            // (60, 150) lies on both L and S and outside C. Hit testing has to follow the drawing
            // order here, or the press would go to S, which is drawn beneath the list.
            EXPECT_EQ(Send({{Message::kLeftButtonDown, 1, Point(60, 150)}}), Bools{true});
            EXPECT_EQ(ui->hovered, list);
            EXPECT_EQ(Log(), (Strings{"L down1"}));
            // The list is already hovered after the press, so the move brings no enter.
            Send({{Message::kMouseMove, 0, Point(60, 160)}});
            EXPECT_EQ(Log(), (Strings{"L move"}));
        }

        TEST_F(UIRootRenderTest, RenderWalkScissorOpacityBrightnessAndSaturation)
        {
            Probe* parent = Add(Top(), "P", 0, 0, 200, 200);
            parent->SetClipping(true);
            parent->SetOpacity(0.5f);
            parent->SetSaturation(0.5f);
            Probe* child = Add(*parent, "C", 10, 10, 50, 50);
            child->SetOpacity(0.5f);
            child->SetSaturation(0.5f);
            child->SetBrightness(0.0f);
            Probe* outside = Add(*parent, "O", 300, 300, 50, 50);  // outside the parent's scissor
            Probe* far = Add(Top(), "F", 900, 0, 50, 50);          // off screen, not clipping
            // Lands at x = 900 - 850 = 50. F is off screen and is not drawn, but as it does not
            // clip, the walk still has to visit its children.
            Add(*far, "FC", -850, 0, 50, 50);                       // its child is on screen
            Probe* farClipper = Add(Top(), "X", 900, 100, 50, 50); // off screen and clipping
            farClipper->SetClipping(true);
            // Would land at x = 50 as well, but X clips and is itself off screen, so nothing
            // inside it can show and the whole branch is skipped.
            Add(*farClipper, "XC", -850, 0, 50, 50);
            const std::uint32_t before = Renderer2D::Get().batch.GetControlColour();
            ui->Render();
            EXPECT_EQ(Log(), (Strings{"P draw", "C draw", "FC draw"}));
            ASSERT_EQ(parent->colours.size(), 1u);
            // Opacity 0.5 gives 0.5 * 255 = 127.5, cut to 127. The colour part stays white because
            // the parent's brightness is unchanged.
            EXPECT_EQ(parent->colours[0] >> 24, 127u);
            EXPECT_EQ(parent->colours[0] & 0xFFFFFFu, 0xFFFFFFu);
            EXPECT_EQ(parent->saturations[0], 0.5f);
            // A clipping control's scissor applies to its children, not to its own drawing: the
            // parent is drawn at depth 0, the child at depth 1.
            EXPECT_EQ(parent->scissorDepths[0], 0u);
            ASSERT_EQ(child->colours.size(), 1u);
            // 0.5 * 0.5 * 255 = 63.75, cut to 63 or 0x3F in the alpha byte; brightness 0 turns the
            // colour part black. Saturation multiplies the same way, to 0.25.
            EXPECT_EQ(child->colours[0], 0x3F000000u) << "opacity and brightness multiply down the tree";
            EXPECT_EQ(child->saturations[0], 0.25f);
            EXPECT_EQ(child->scissorDepths[0], 1u);
            EXPECT_TRUE(outside->colours.empty());
            // The walk has to leave colour, saturation and scissor stack as it found them, or one
            // control's settings would carry over into whatever is drawn next.
            EXPECT_EQ(Renderer2D::Get().batch.GetControlColour(), before);
            EXPECT_EQ(Renderer2D::Get().batch.GetSaturation(), 1.0f);
            EXPECT_EQ(Renderer2D::Get().batch.ScissorDepth(), 0u);
        }
    }
}
