// Handlers that delete their control, its dialog or a sibling, or rebuild their list, during input
// and updates given through the real UI root: nothing freed is touched (the sanitizer run is the
// judge), the element goes, and the rest of the frame's input reaches the controls that remain.
#include "control_fixture.h"
#include "platform/input/window_messages.h"
#include "ui/controls/animation.h"
#include "ui/controls/control.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/advanced_text_box.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/check_box.h"
#include "ui/controls/standard/combo_box.h"
#include "ui/controls/standard/control_list_box.h"
#include "ui/controls/standard/frame.h"
#include "ui/controls/standard/text_box.h"
#include "ui/controls/standard/timer.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace UI::Controls::Standard
{
    namespace
    {
        namespace Message = Platform::Message;

        // Counts what reaches it; a press takes the focus, so that keys follow.
        class Probe : public Control
        {
        public:
            Probe() { acceptsFocus = true; }
            void Draw(const DrawContext&) override {}
            void Update(float, float) override { ++updates; }
            void OnMouseEnter(MouseEventArgs& args) override
            {
                ++enters;
                Control::OnMouseEnter(args);
            }
            void OnMouseDown(MouseEventArgs& args) override
            {
                ++downs;
                args.handled = true;
                // The probe may sit outside a tree that has a UI root, so the root is checked
                // before it is asked for the focus. Taking the focus here is what lets the test's
                // later key and character messages land on the bystander after it has been
                // pressed.
                if (GetUIRoot() != nullptr)
                    GetUIRoot()->SetFocus(this);
                Control::OnMouseDown(args);
            }
            void OnMouseUp(MouseEventArgs& args) override
            {
                ++ups;
                args.handled = true;
                Control::OnMouseUp(args);
            }
            void OnMouseWheel(MouseEventArgs& args) override
            {
                // Marks the wheel as handled and stops there: unlike the mouse button and key
                // overrides, this one does not pass the event on to the base class.
                ++wheels;
                args.handled = true;
            }
            void OnKeyDown(KeyEventArgs& args) override
            {
                // Key presses and typed characters both arrive through this handler, and a
                // non-zero character tells them apart. Pressing X as the test does, key-down 0x58
                // and then the character x, adds one to keyDowns and one to chars.
                ++(args.character != 0 ? chars : keyDowns);
                Control::OnKeyDown(args);
            }
            void OnKeyUp(KeyEventArgs& args) override
            {
                ++keyUps;
                Control::OnKeyUp(args);
            }

            int enters = 0, downs = 0, ups = 0, wheels = 0, keyDowns = 0, chars = 0, keyUps = 0, updates = 0;
        };

        // Searches depth first below the given element and compares addresses alone. The wanted
        // pointer is not dereferenced, so it may point to a control that has already been deleted.
        // The starting element itself is not compared, and tooltips and attached pop-ups are not
        // searched, since the walk follows child lists.
        bool InTree(const Element& from, const Element* wanted)
        {
            for (const Element* child : from.children.Items())
                if (child == wanted || InTree(*child, wanted))
                    return true;
            return false;
        }

        // What the handler takes away.
        enum class Victim
        {
            kSelf,     // the control whose event it is
            kDialog,   // the frame that holds the control
            kSibling,  // the control's sibling in the dialog
            kRebuild,  // the list's items, cleared and filled again
        };

        // Declared ahead because Case names Scene in its function signatures, while Scene holds a
        // LifetimeTest, which in turn takes Case as its parameter type.
        struct Scene;

        // Runs the handler's action the first time the event is raised.
        struct Trip
        {
            bool fired = false;
            std::function<void()> action;
            void Fire()
            {
                if (fired)
                    return;
                // Set before the action runs, so that an event raised again from inside the
                // action, for example while a list is being rebuilt, returns at once instead of
                // running the action a second time on pointers it has already removed.
                fired = true;
                action();
            }
        };

        struct Case;
        // GoogleTest finds this by argument-dependent lookup and prints the row's name for a
        // parameter instead of its raw bytes. It is declared before the fixture that is
        // parameterised on Case.
        void PrintTo(const Case& c, std::ostream* out);

        // One row of the table: build a control, hook the action to one of its events, then give
        // the input that raises that event. The test calls make, hook and trigger in this order,
        // so events raised while the control is being built do not reach the trip wire.
        struct Case
        {
            std::string name;
            // Makes the control, placed in the dialog at (50, 50).
            std::function<Element*(Scene&)> make;
            // Subscribes the action to the event under test.
            void (*hook)(Scene&, Element*, Trip*);
            // Chooses the branch of the action in the test body. With kRebuild, the made control
            // has to be a ControlListBox or a ComboBox, because the action does nothing for other
            // types.
            Victim victim;
            // The user's input (or frames) that raise the event.
            std::function<void(Scene&)> trigger;
        };

        void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

        // Puts two elements side by side under the top control: a dialog that holds the control
        // under test, and a bystander that no row removes. Because the bystander is outside the
        // dialog, it outlives even the rows that delete the whole dialog, and can show that input
        // still arrives.
        class LifetimeTest : public UITest::ControlTest, public ::testing::WithParamInterface<Case>
        {
        protected:
            void SetUp() override
            {
                UITest::ControlTest::SetUp();
                ImageLibrary& library = ImageLibrary::Get();
                library.AddDefinition(L"Art/2DArt/UIImages/Buttons/ComboBoxButtonNormal", {L"Art/b.dds", 0, 0, 8, 8});
                // The loop variable is a plain wide pointer, so the prefix is made a std::wstring
                // first to allow the concatenation. ScrollbarUp, for example, is registered as
                // Art/2DArt/UIImages/ScrollbarUp. Every name gets the same definition, as these
                // tests check no pixels.
                for (const wchar_t* name : {L"ScrollbarUp", L"ScrollbarDown", L"ScrollbarTrack", L"ScrollbarThumbTop", L"ScrollbarThumbBottom",
                                            L"CompactScrollbarUp", L"CompactScrollbarDown", L"CompactScrollbarEnd"})
                    library.AddDefinition(std::wstring(L"Art/2DArt/UIImages/") + name, {L"Art/b.dds", 0, 0, 8, 8});
                dialog = new Frame();
                Top().children.Append(dialog);
                dialog->SetSizeXY(400, 300);
                bystander = new Probe();
                Top().children.Append(bystander);
                // Placed so that the point (520, 420) used after the trigger lies 20 units inside
                // it, and well away from the points the triggers use in the dialog, so that its
                // press, release and wheel counts can be compared exactly.
                bystander->SetPosition(500, 400);
                bystander->SetSizeXY(50, 50);
            }

        public:
            // Input as the user gives it, for the rows.
            void MoveToPublic(int x, int y) { MoveTo(x, y); }
            // The triggers are free functions and lambdas outside the fixture class, so they send
            // their input through these public forwarders.
            void LeftDownPublic(int x, int y) { LeftDown(x, y); }
            void LeftUpPublic(int x, int y) { LeftUp(x, y); }
            // The wheel delta travels in the high word of the parameter as a signed 16-bit value.
            // Masking -120 gives 0xFF88, and the shift gives 0xFF880000. The conversion to
            // unsigned comes before the shift, so the top bit does not overflow a signed int.
            void WheelPublic(int x, int y) { Post(Message::kMouseWheel, Platform::WParam(std::uint32_t(-120 & 0xFFFF) << 16), Point(x, y)); }
            void KeyPublic(std::uint32_t message, int key) { Key(message, key); }
            void CharPublic(char16_t c) { Post(Message::kChar, Platform::WParam(c), 0); }
            // Lays the open list's rows out, as drawing it does.
            void LayOutRowsPublic(ComboBox& combo)
            {
                // The overlay is drawn between a begin and an end call, as in a real frame. The
                // picture is not looked at; what counts is that each item's row rectangle is
                // filled in, because the chooseRow trigger reads it to find where to click.
                BeginDraws();
                combo.DrawOverlay(combo.GetDrawContext());
                EndDraws();
            }
            const FontDescriptor& Font() const { return font; }

        protected:
            // Neither pointer owns its element. In rows whose victim is the dialog, this pointer
            // is stale after the action, so the test from then on uses it for address comparison
            // at most.
            Frame* dialog = nullptr;
            Probe* bystander = nullptr;
        };

        // What the makers, hooks and triggers of a row get to work with. The dialog and sibling
        // pointers may be stale once the row's action has run, so a trigger has to look up what it
        // needs from them before it gives the input that raises the event.
        struct Scene
        {
            LifetimeTest& test;
            Frame* dialog;
            Probe* sibling;
            UIRoot& ui;
        };

        // --- Makers --------------------------------------------------------------------------------

        template <typename T>
        T* Place(Scene& s, T* control, float w = 100, float h = 30)
        {
            // The test appends the sibling first, so the control placed here becomes children[1]
            // of the dialog. Triggers that need the control itself find it by that index, so a
            // maker must not append anything else to the dialog before it.
            s.dialog->children.Append(control);
            // With the default size the control covers x 50 to 150 and y 50 to 80, which contains
            // the default press point (60, 60).
            control->SetPosition(50, 50);
            control->SetSizeXY(w, h);
            return control;
        }

        Element* MakeFrame(Scene& s)
        {
            Frame* frame = Place(s, new Frame());
            // Both flags are set by hand because the same plain frame serves the pointer rows and
            // the key rows, which give it the focus first.
            frame->acceptsFocus = true;
            frame->mouseEnabled = true;
            // A tooltip that the release and the Apps key read after their raises.
            auto* tip = new Frame();
            tip->SetSizeXY(20, 20);
            frame->SetTooltip(tip);
            frame->tooltipButtonMask = 1;
            frame->tooltipOnAppsKey = true;
            return frame;
        }

        Element* MakeButton(Scene& s)
        {
            ImageButton* button = Place(s, new ImageButton(false));
            button->acceptsFocus = true;
            return button;
        }

        Element* MakeRepeatingButton(Scene& s)
        {
            // The cast is unchecked; it holds because MakeButton creates an ImageButton.
            auto* button = static_cast<ImageButton*>(MakeButton(s));
            button->repeatEnabled = true;
            // An interval of a tenth of a second is short against the 500 and 200 milliseconds of
            // updates that holdForRepeats lets pass while the button is down.
            button->repeatInterval = 0.1f;
            return button;
        }

        Element* MakeCheckBox(Scene& s)
        {
            CheckBox* box = Place(s, new CheckBox());
            // Place has already set the size, but under the check box's own maximum. The maximum
            // is raised first and the size set again, so that the box really covers the press
            // point.
            box->SetMaxSizeXY(100, 30);
            box->SetSizeXY(100, 30);
            box->acceptsFocus = true;
            return box;
        }

        Element* MakeRadio(Scene& s)
        {
            RadioButton* radio = Place(s, new RadioButton());
            // As for the check box, the maximum has to be raised before the size is set again, or
            // the press at (60, 60) could miss the control.
            radio->SetMaxSizeXY(100, 30);
            radio->SetSizeXY(100, 30);
            radio->acceptsFocus = true;
            return radio;
        }

        Element* MakeTimer(Scene& s)
        {
            Timer* timer = Place(s, new Timer());
            // A hundredth of a second is less than one update of 16 milliseconds, so the timer
            // elapses within the frames trigger. It is started before the hook subscribes, which
            // is harmless because no update runs in between.
            timer->Start(0.01f, 1);
            return timer;
        }

        Element* MakeAnimator(Scene& s)
        {
            // The animator plays nothing yet. OnAnimationEnd starts the play, with this control as
            // the driver and the sibling as the target, so one maker serves the rows that delete
            // the animator, the target or the dialog with both.
            Animator* animator = Place(s, new Animator());
            return animator;
        }

        // Buttons in a list that activates on the press (the press reaches the list through the
        // button's MouseDown); plain frames otherwise, so that the release reaches the list.
        void FillList(ControlListBox& list, int count)
        {
            for (int i = 0; i < count; ++i)
            {
                // The item type follows the list's activation mode, so the mode has to be set on
                // the list before this is called. The rebuild action calls it again on the same
                // list and gets the same type of item.
                Element* item = list.activationMode == ControlListBox::kActivateOnPress ? new ImageButton(false) : new Frame();
                item->SetSizeXY(100, 20);
                // Inserting at the current count appends. The values run from 0 to count - 1,
                // which is what the second handler in OnListEvent relies on when it expects a
                // value that is not negative.
                list.InsertItem(list.GetItemCount(), item, i);
            }
        }

        Element* MakeList(Scene& s, std::int32_t mode)
        {
            ControlListBox* list = Place(s, new ControlListBox(), 200, 100);
            list->activationMode = mode;
            FillList(*list, 3);
            // An update with no time passed, before the hook subscribes and before any input.
            // Whatever events it raises cannot set off the trip wire.
            s.ui.Update(0);
            return list;
        }

        Element* MakeCombo(Scene& s, std::int32_t mode)
        {
            ComboBox* combo = Place(s, new ComboBox(), 200, 30);
            combo->SetFont(s.test.Font());
            combo->SetComboMode(mode);
            // Four items, so that choosing index 1 is valid at first, while the rebuild leaves a
            // single item and index 1 no longer exists.
            for (int i = 0; i < 4; ++i)
                combo->AddItem(L"item " + std::to_wstring(i), i);
            combo->Update(0.0f, 0.0f);
            return combo;
        }

        Element* MakeTextBox(Scene& s)
        {
            TextBox* box = Place(s, new TextBox(), 200, 30);
            box->SetFont(s.test.Font());
            return box;
        }

        Element* MakeAdvancedTextBox(Scene& s)
        {
            AdvancedTextBox* box = Place(s, new AdvancedTextBox(), 200, 30);
            box->SetFont(s.test.Font());
            return box;
        }

        // --- Hooks ---------------------------------------------------------------------------------
        // Event records take small trivially copyable functors: the handlers hold the trip wire by
        // pointer, and it runs the action once.

        using MouseEvent = Utility::Event<Element*, MouseEventArgs*> Element::*;
        using KeyEvent = Utility::Event<Element*, KeyEventArgs*> Element::*;

        // The event is a template argument because a row's hook is a plain function pointer and
        // cannot carry a captured member pointer. Each use, such as OnMouse<&Element::MouseUp>, is
        // its own function with the common hook signature, and its handler captures nothing but
        // the trip pointer.
        template <MouseEvent event>
        void OnMouse(Scene&, Element* c, Trip* trip)
        {
            (c->*event).SubscribeFunctor([trip](Element*, MouseEventArgs*) { trip->Fire(); });
        }

        template <KeyEvent event>
        void OnKey(Scene&, Element* c, Trip* trip)
        {
            (c->*event).SubscribeFunctor([trip](Element*, KeyEventArgs*) { trip->Fire(); });
        }

        // The cast is unchecked, so this hook must be paired with a maker that returns a
        // ButtonBase. The same holds for the other hooks that cast to a concrete control.
        void OnClick(Scene&, Element* c, Trip* trip) { static_cast<ButtonBase*>(c)->Click.SubscribeFunctor([trip](Element*) { trip->Fire(); }); }

        void OnChecked(Scene&, Element* c, Trip* trip)
        {
            static_cast<CheckBox*>(c)->CheckedChanged.SubscribeFunctor([trip](Element*) { trip->Fire(); });
        }

        void OnRadio(Scene&, Element* c, Trip* trip)
        {
            static_cast<RadioButton*>(c)->RadioChanged.SubscribeFunctor([trip](Element*) { trip->Fire(); });
        }

        void OnElapsed(Scene&, Element* c, Trip* trip) { static_cast<Timer*>(c)->Elapsed.SubscribeFunctor([trip] { trip->Fire(); }); }

        // The animation plays on the sibling and ends within a frame.
        void OnAnimationEnd(Scene& s, Element* c, Trip* trip)
        {
            // The animation has two keys, value 0 at time 0 and value 1 at 0.01. It is therefore
            // over after the first update of 16 milliseconds, and the end callback runs during the
            // animator's own update, which is where the action removes things.
            const Animation fade({}, {{0.0f, 0.0f}, {0.01f, 1.0f}}, {}, {}, {});
            s.sibling->PlayAnimation(*static_cast<Animator*>(c), fade, 0.01f, [trip] { trip->Fire(); });
        }

        // A second handler of the same raise reads the record it was given after the first one
        // changed the list.
        template <Utility::Event<ControlListBox*, ControlListBox::Item*> ControlListBox::*event>
        void OnListEvent(Scene&, Element* c, Trip* trip)
        {
            auto& e = static_cast<ControlListBox*>(c)->*event;
            e.SubscribeFunctor([trip](ControlListBox*, ControlListBox::Item*) { trip->Fire(); });
            // Subscribed after the trip handler. A rebuild or removal there has already taken the
            // item out of the list when this one looks at it, so the record passed to the handlers
            // must stay readable for the whole raise. It is not limited to the first raise and
            // checks each one.
            e.SubscribeFunctor([](ControlListBox*, ControlListBox::Item* item) { EXPECT_TRUE(item->value >= 0 && item->control != nullptr); });
        }

        void OnSelection(Scene&, Element* c, Trip* trip)
        {
            static_cast<ComboBox*>(c)->SelectionChanged.SubscribeFunctor([trip](ComboBox*) { trip->Fire(); });
        }

        // --- Triggers ------------------------------------------------------------------------------

        void Press(Scene& s, int x = 60, int y = 60)
        {
            // The pointer is moved first, as a real mouse would be, so enter and hover handling is
            // done before the button goes down.
            s.test.MoveToPublic(x, y);
            s.test.LeftDownPublic(x, y);
        }

        void ClickAt(Scene& s, int x = 60, int y = 60)
        {
            Press(s, x, y);
            // The release is sent even if a handler of the press has removed the control. That is
            // part of the test: the second message must cope with its target being gone.
            s.test.LeftUpPublic(x, y);
        }

        void Focus(Scene& s, Element* c) { s.ui.SetFocus(c); }

        void OpenCombo(Scene& s, ComboBox& combo)
        {
            Focus(s, &combo);
            s.test.KeyPublic(Message::kKeyDown, 40);
            // A failed ASSERT returns from this helper alone. The failure is recorded as fatal,
            // but the trigger that called the helper runs on.
            ASSERT_TRUE(combo.IsOpen());
        }

        Case Row(std::string name, std::function<Element*(Scene&)> make, void (*hook)(Scene&, Element*, Trip*), Victim victim,
                 std::function<void(Scene&)> trigger)
        {
            // Aggregate initialisation, so the order must match the members of Case: name, make,
            // hook, victim, trigger. Going through a function with typed parameters lets the table
            // pass bare template instances and lambdas, which are converted here.
            return {std::move(name), std::move(make), std::move(hook), victim, std::move(trigger)};
        }
    }

}

namespace UI::Controls::Standard
{
    namespace
    {
        // Declared ahead of its definition because the suite instantiation below already calls it.
        // Reopening the unnamed namespace in the same translation unit refers to the same
        // function.
        std::vector<Case> Cases();
    }

    // Runs one row in three stages: build and hook the control, raise the event so that the action
    // removes or rebuilds something in the middle of the dispatch, then send a full round of input
    // to the bystander and check the tree. After the trigger, the control is dereferenced in the
    // rebuild rows alone, because there it is known to be alive.
    TEST_P(LifetimeTest, HandlerTakesAwayAndTheFrameGoesOn)
    {
        const Case& row = GetParam();
        auto* sibling = new Probe();
        // Appended before the control is made, so the sibling is children[0] and the control
        // children[1]. Its area, x 250 to 350 and y 50 to 80, contains the point (260, 60) that
        // leaveToSibling moves to.
        dialog->children.Append(sibling);
        sibling->SetPosition(250, 50);
        sibling->SetSizeXY(100, 30);
        Scene scene{*this, dialog, sibling, *ui};
        Element* control = row.make(scene);
        ASSERT_NE(control, nullptr);
        // Remembers the address of the removed element for the search of the tree at the end. It
        // is compared there, not dereferenced.
        Element* wanted = nullptr;
        bool acted = false;
        std::size_t rebuiltCount = 0;
        Trip trip;
        // Captures by reference: the locals live until the test body ends, and the trip wire that
        // holds this action is a local too. Each removing branch notes the victim's address before
        // it removes it, since afterwards the element may be gone.
        trip.action = [&] {
            acted = true;
            switch (row.victim)
            {
            case Victim::kSelf:
                wanted = control;
                // The parent is asked for while the control is still in the tree. Removal goes
                // through the parent's child list, which is what an ordinary handler would do to
                // close its own control.
                control->GetParent()->children.Remove(control);
                break;
            case Victim::kDialog:
                wanted = dialog;
                Top().children.Remove(dialog);
                break;
            case Victim::kSibling:
                wanted = sibling;
                dialog->children.Remove(sibling);
                break;
            case Victim::kRebuild:
                if (auto* list = dynamic_cast<ControlListBox*>(control))
                {
                    list->Clear();
                    // Five items instead of the original three, so the count checked at the end
                    // shows that the rebuilt list is the one that remains.
                    FillList(*list, 5);
                    rebuiltCount = list->GetItemCount();
                }
                else if (auto* combo = dynamic_cast<ComboBox*>(control))
                {
                    // Fewer items than before: the chosen row's record is gone.
                    combo->ClearItems();
                    // The value 100 and the single entry differ from the items 0 to 3 made before.
                    // A combo box that still worked with index 1 after the raise would reach past
                    // the end of its items.
                    combo->AddItem(L"the only one", 100);
                    rebuiltCount = combo->items.size();
                }
                break;
            }
        };
        row.hook(scene, control, &trip);
        row.trigger(scene);
        // Without this check a row whose input did not raise the event would pass while testing
        // nothing, since the bystander would get its input in any case.
        ASSERT_TRUE(acted) << "the input raised the event";

        // The rest of the frame: the pointer, a press, the wheel, keys and an update reach the bystander.
        MoveTo(520, 420);
        // The press makes the bystander take the focus, so it has to come before the key messages
        // below. If the removed control had kept the focus or the capture, these messages would go
        // astray.
        LeftDown(520, 420);
        LeftUp(520, 420);
        WheelPublic(520, 420);
        Key(Message::kKeyDown, 0x58);
        CharPublic(u'x');
        Key(Message::kKeyUp, 0x58);
        RunFrame(16);
        // Enters and updates are lower bounds, because triggers may run updates of their own, as
        // frames does with three. Presses, releases, wheel steps, characters and key-ups are
        // exact: one of each was sent to the bystander, so a lost or doubled message fails.
        EXPECT_GE(bystander->enters, 1);
        EXPECT_EQ(bystander->downs, 1);
        EXPECT_EQ(bystander->ups, 1);
        EXPECT_EQ(bystander->wheels, 1);
        EXPECT_EQ(bystander->chars, 1);
        EXPECT_EQ(bystander->keyUps, 1);
        EXPECT_GE(bystander->updates, 1);

        if (row.victim == Victim::kRebuild)
        {
            if (auto* list = dynamic_cast<ControlListBox*>(control))
            {
                EXPECT_EQ(list->GetItemCount(), rebuiltCount);
            }
            else if (auto* combo = dynamic_cast<ComboBox*>(control))
            {
                EXPECT_EQ(combo->items.size(), rebuiltCount);
            }
        }
        else
            EXPECT_FALSE(InTree(Top(), wanted)) << "what the handler removed is gone";
        // Checked after the bystander's own press and release, so neither the removed control nor
        // the bystander may still hold the mouse.
        EXPECT_EQ(ui->GetCapturedControl(), nullptr) << "no capture left on a removed control";
        // Draws what remains, so that a stale pointer kept for drawing, such as a tooltip or an
        // open list, would be touched under the sanitizer.
        ui->Render();
    }

    // The row names become the test names. GoogleTest requires them to be unique and made of
    // letters, digits and underscores, so a new row needs a name of that form.
    INSTANTIATE_TEST_SUITE_P(Controls, LifetimeTest, ::testing::ValuesIn(Cases()),
                             [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

    namespace
    {
        // The triggers are shared among rows and find the control as children[1] of the dialog.
        // They look it up before the input that is expected to raise the event, because afterwards
        // that slot may be empty or the dialog itself gone.
        std::vector<Case> Cases()
        {
            using V = Victim;
            const auto downThenUp = [](Scene& s) { ClickAt(s); };
            const auto press = [](Scene& s) { Press(s); };
            const auto enter = [](Scene& s) { s.test.MoveToPublic(60, 60); };
            // The first move enters the control. The second, to x 260, leaves it and enters the
            // sibling in one message, so a MouseLeave handler can delete the very control that is
            // about to be entered.
            const auto leaveToSibling = [](Scene& s) {
                s.test.MoveToPublic(60, 60);
                s.test.MoveToPublic(260, 60);
            };
            const auto wheel = [](Scene& s) {
                s.test.MoveToPublic(60, 60);
                s.test.WheelPublic(60, 60);
            };
            const auto appsKeyUp = [](Scene& s) {
                Focus(s, s.dialog->children[1]);
                s.test.KeyPublic(Message::kKeyDown, 0x5D);
                s.test.KeyPublic(Message::kKeyUp, 0x5D);
            };
            // Sends the three messages Windows gives for one keystroke: key-down, character,
            // key-up. The control may go at the first of them, and the other two must then find no
            // stale focus.
            const auto enterKey = [](Scene& s) {
                Focus(s, s.dialog->children[1]);
                s.test.KeyPublic(Message::kKeyDown, 13);
                s.test.CharPublic(13);
                s.test.KeyPublic(Message::kKeyUp, 13);
            };
            const auto spaceKey = [](Scene& s) {
                Focus(s, s.dialog->children[1]);
                s.test.KeyPublic(Message::kKeyDown, 32);
                s.test.CharPublic(32);
                s.test.KeyPublic(Message::kKeyUp, 32);
            };
            // Three updates of 16 milliseconds. The first already passes the 0.01 second timer and
            // animation, and the others walk the tree again after the removal.
            const auto frames = [](Scene& s) {
                for (int i = 0; i < 3; ++i)
                    s.ui.Update(16);
            };
            // Keeps the button down over two updates, 500 and then 200 milliseconds, to let it
            // repeat. The action runs at the first Click, and the later updates and the release
            // then arrive without the button.
            const auto holdForRepeats = [](Scene& s) {
                Press(s);
                s.ui.Update(500);
                s.ui.Update(200);
                s.test.LeftUpPublic(60, 60);
            };
            // The click comes before the focus is set and does not raise the hooked KeyDown event,
            // so children[1] is still the text control when it is looked up.
            const auto typeChar = [](Scene& s) {
                ClickAt(s);
                Focus(s, s.dialog->children[1]);
                s.test.KeyPublic(Message::kKeyDown, 0x41);
                s.test.CharPublic(u'a');
                s.test.KeyPublic(Message::kKeyUp, 0x41);
            };
            // The list's first item sits at the list's top left (50, 50).
            const auto hoverItem = [](Scene& s) { s.test.MoveToPublic(60, 80); };
            // The point is 5 units below the top of the list, inside the first item, which is 20
            // high. Press and release are both sent, so the same trigger serves lists that
            // activate on either.
            const auto pressItem = [](Scene& s) {
                Press(s, 60, 55);
                s.test.LeftUpPublic(60, 55);
            };
            const auto returnOnSelection = [](Scene& s) {
                auto* list = static_cast<ControlListBox*>(s.dialog->children[1]);
                // Selects before the key is pressed, so that Return has an item to activate. The
                // rows that use this hook ItemActivated, so the selection itself does not run the
                // action.
                list->SelectIndex(1);
                Focus(s, list);
                s.test.KeyPublic(Message::kKeyDown, 13);
                s.test.CharPublic(13);
            };
            // Open the list with the Down key, lay its rows out as drawing does, choose the second row.
            const auto chooseRow = [](Scene& s) {
                auto* combo = static_cast<ComboBox*>(s.dialog->children[1]);
                OpenCombo(s, *combo);
                s.test.LayOutRowsPublic(*combo);
                // The steps depend on each other: the list must be open to be laid out, and laid
                // out before the rectangle is read. The rectangle is copied, because the click may
                // clear the items it came from. It is relative to the combo box, hence the 50
                // added for the box's position: a row from x 0 to 200 is clicked at x 150.
                const IntRect row = combo->items[1].row;
                const int x = 50 + (row.left + row.right) / 2, y = 50 + (row.top + row.bottom) / 2;
                ClickAt(s, x, y);
            };
            const auto returnInOpenList = [](Scene& s) {
                OpenCombo(s, *static_cast<ComboBox*>(s.dialog->children[1]));
                // The Down key in OpenCombo opened the list. This second one moves within it, so
                // that Return has a new choice to confirm.
                s.test.KeyPublic(Message::kKeyDown, 40);
                s.test.KeyPublic(Message::kKeyDown, 13);
                s.test.CharPublic(13);
            };
            // Combo mode: open, then press the text area.
            const auto pressTextArea = [](Scene& s) {
                auto* combo = static_cast<ComboBox*>(s.dialog->children[1]);
                OpenCombo(s, *combo);
                ClickAt(s, 60, 60);
            };
            // These bind the mode, so that MakeList and MakeCombo fit the one-argument signature a
            // row expects.
            const auto list0 = [](Scene& s) { return MakeList(s, ControlListBox::kActivateOnPress); };
            const auto list1 = [](Scene& s) { return MakeList(s, ControlListBox::kActivateOnRelease); };
            const auto listMode = [](Scene& s) { return MakeCombo(s, ComboBox::kListMode); };
            const auto comboMode = [](Scene& s) { return MakeCombo(s, ComboBox::kComboMode); };
            // Within a row the maker, hook and trigger must fit together, since hooks and some
            // triggers cast the control without a check. For example, OnListEvent belongs with
            // list0 or list1, and chooseRow with a combo box.
            return {
                Row("FrameMouseDownSelf", MakeFrame, OnMouse<&Element::MouseDown>, V::kSelf, press),
                Row("FrameMouseUpSelf", MakeFrame, OnMouse<&Element::MouseUp>, V::kSelf, downThenUp),
                Row("FrameMouseUpDialog", MakeFrame, OnMouse<&Element::MouseUp>, V::kDialog, downThenUp),
                Row("FrameKeyUpSelf", MakeFrame, OnKey<&Element::KeyUp>, V::kSelf, appsKeyUp),
                Row("FrameKeyUpDialog", MakeFrame, OnKey<&Element::KeyUp>, V::kDialog, appsKeyUp),
                Row("FrameMouseEnterSelf", MakeFrame, OnMouse<&Element::MouseEnter>, V::kSelf, enter),
                Row("FrameMouseLeaveSiblingBeingEntered", MakeFrame, OnMouse<&Element::MouseLeave>, V::kSibling, leaveToSibling),
                Row("FrameMouseLeaveDialog", MakeFrame, OnMouse<&Element::MouseLeave>, V::kDialog, leaveToSibling),
                Row("FrameWheelSelf", MakeFrame, OnMouse<&Element::MouseWheel>, V::kSelf, wheel),
                Row("FrameWheelDialog", MakeFrame, OnMouse<&Element::MouseWheel>, V::kDialog, wheel),
                Row("ButtonMouseDownSelf", MakeButton, OnMouse<&Element::MouseDown>, V::kSelf, press),
                Row("ButtonMouseUpSelf", MakeButton, OnMouse<&Element::MouseUp>, V::kSelf, downThenUp),
                Row("ButtonMouseLeaveSelf", MakeButton, OnMouse<&Element::MouseLeave>, V::kSelf, leaveToSibling),
                Row("ButtonKeyDownSelf", MakeButton, OnKey<&Element::KeyDown>, V::kSelf, enterKey),
                Row("ButtonKeyUpDialog", MakeButton, OnKey<&Element::KeyUp>, V::kDialog, enterKey),
                Row("ButtonClickDialog", MakeButton, OnClick, V::kDialog, downThenUp),
                Row("ButtonClickSibling", MakeButton, OnClick, V::kSibling, downThenUp),
                Row("ButtonEnterClickSelf", MakeButton, OnClick, V::kSelf, enterKey),
                Row("RepeatingButtonClickSelf", MakeRepeatingButton, OnClick, V::kSelf, holdForRepeats),
                Row("RepeatingButtonClickDialog", MakeRepeatingButton, OnClick, V::kDialog, holdForRepeats),
                Row("CheckBoxMouseDownSelf", MakeCheckBox, OnMouse<&Element::MouseDown>, V::kSelf, press),
                Row("CheckBoxKeyDownSelf", MakeCheckBox, OnKey<&Element::KeyDown>, V::kSelf, spaceKey),
                Row("CheckBoxCheckedSelf", MakeCheckBox, OnChecked, V::kSelf, downThenUp),
                Row("CheckBoxCheckedDialog", MakeCheckBox, OnChecked, V::kDialog, spaceKey),
                Row("RadioCheckedSelf", MakeRadio, OnRadio, V::kSelf, downThenUp),
                Row("RadioCheckedDialog", MakeRadio, OnRadio, V::kDialog, spaceKey),
                Row("TimerElapsedSelf", MakeTimer, OnElapsed, V::kSelf, frames),
                Row("TimerElapsedDialog", MakeTimer, OnElapsed, V::kDialog, frames),
                Row("AnimationEndAnimator", MakeAnimator, OnAnimationEnd, V::kSelf, frames),
                Row("AnimationEndDialog", MakeAnimator, OnAnimationEnd, V::kDialog, frames),
                Row("AnimationEndTarget", MakeAnimator, OnAnimationEnd, V::kSibling, frames),
                Row("ListPressActivationRebuild", list0, OnListEvent<&ControlListBox::ItemActivated>, V::kRebuild, pressItem),
                Row("ListPressActivationSelf", list0, OnListEvent<&ControlListBox::ItemActivated>, V::kSelf, pressItem),
                Row("ListReleaseActivationRebuild", list1, OnListEvent<&ControlListBox::ItemActivated>, V::kRebuild, pressItem),
                Row("ListHoverSelectionRebuild", list0, OnListEvent<&ControlListBox::ItemSelected>, V::kRebuild, hoverItem),
                Row("ListReturnActivationDialog", list1, OnListEvent<&ControlListBox::ItemActivated>, V::kDialog, returnOnSelection),
                Row("ListReturnActivationRebuild", list1, OnListEvent<&ControlListBox::ItemActivated>, V::kRebuild, returnOnSelection),
                Row("ComboChooseRowRebuild", comboMode, OnSelection, V::kRebuild, chooseRow),
                Row("ComboChooseRowSelf", listMode, OnSelection, V::kSelf, chooseRow),
                Row("ComboChooseRowDialog", comboMode, OnSelection, V::kDialog, chooseRow),
                Row("ComboReturnSelf", listMode, OnSelection, V::kSelf, returnInOpenList),
                Row("ComboTextAreaPressSelf", comboMode, OnSelection, V::kSelf, pressTextArea),
                Row("TextBoxCharSelf", MakeTextBox, OnKey<&Element::KeyDown>, V::kSelf, typeChar),
                Row("TextBoxCharDialog", MakeTextBox, OnKey<&Element::KeyDown>, V::kDialog, typeChar),
                Row("AdvancedTextBoxCharSelf", MakeAdvancedTextBox, OnKey<&Element::KeyDown>, V::kSelf, typeChar),
            };
        }
    }
}

namespace UI::Controls::Standard
{
    namespace
    {
        // Runs an action in its update.
        class Updater : public Probe
        {
        public:
            void Update(float total, float elapsed) override
            {
                Probe::Update(total, elapsed);
                // The action is moved out of the member before it is called. It thus runs once,
                // and the callable lives in a temporary of this call, so an action that deletes
                // this element does not destroy the function it is running in. Nothing of the
                // element is used after the call.
                if (action)
                    std::exchange(action, nullptr)();
            }
            std::function<void()> action;
        };

        using UpdateWalkTest = UITest::ControlTest;

        // The removals happen while the walk stands on the third of four children. They move the
        // last child from index 3 to index 1, so a walk that simply went on to index 3 would miss
        // it.
        TEST_F(UpdateWalkTest, RemovingEarlierSiblingsSkipsNoLaterOne)
        {
            auto* first = new Probe();
            auto* second = new Probe();
            auto* remover = new Updater();
            auto* last = new Probe();
            for (Element* e : std::initializer_list<Element*>{first, second, remover, last})
                Top().children.Append(e);
            remover->action = [&] {
                Top().children.Remove(first);
                Top().children.Remove(second);
            };
            RunFrame(16);
            EXPECT_EQ(last->updates, 1) << "the child after the remover is updated in the same frame";
            EXPECT_EQ(Top().children.Size(), 2u);
            RunFrame(16);
            EXPECT_EQ(last->updates, 2);
            // In the second frame the remover is updated as usual, but its action is already
            // spent, so the two removed pointers are not used again.
            EXPECT_EQ(remover->updates, 2);
        }

        TEST_F(UpdateWalkTest, AChildAddedDuringTheWalkWaitsForTheNextFrame)
        {
            auto* adder = new Updater();
            Top().children.Append(adder);
            Probe* added = nullptr;
            // Inserting at index 0 moves the adder from 0 to 1, the next index the walk would
            // visit. The walk must neither update the adder twice nor pick up the new child.
            adder->action = [&] { Top().children.Insert(0, added = new Probe()); };
            RunFrame(16);
            ASSERT_NE(added, nullptr);
            EXPECT_EQ(added->updates, 0);
            EXPECT_EQ(adder->updates, 1) << "the insertion before it does not walk the adder again";
            RunFrame(16);
            EXPECT_EQ(added->updates, 1);
        }

        // A handler that tears the whole UI down deletes the root that dispatches to it: the
        // root finishes the walk or message at hand, then goes.
        TEST_F(UpdateWalkTest, AHandlerMayDeleteTheRootThatDispatchesToIt)
        {
            class Counted : public Probe
            {
            public:
                // The counter belongs to the test and is held by reference, so it can still be
                // read after the elements are gone. It must therefore outlive the root. In the
                // body, alive is the parameter, which refers to the same counter as the member.
                explicit Counted(int& alive) : alive(alive) { ++alive; }
                ~Counted() override { --alive; }
                void OnKeyDown(KeyEventArgs& args) override
                {
                    Probe::OnKeyDown(args);
                    // The callable is run straight from the member, not moved out as in Updater.
                    // It stays valid because the root puts off the deletion of its tree until the
                    // message at hand is finished.
                    if (onInput)
                        onInput();
                }
                void OnMouseDown(MouseEventArgs& args) override
                {
                    Probe::OnMouseDown(args);
                    if (onInput)
                        onInput();
                }
                int& alive;
                std::function<void()> onInput;
            };
            namespace Message = Platform::Message;
            enum class Via { kUpdate, kKeyDown, kMouseDown };
            for (const Via via : {Via::kUpdate, Via::kKeyDown, Via::kMouseDown})
            {
                SCOPED_TRACE(int(via));
                int alive = 0;
                // A root of its own, separate from the fixture's, because the handler destroys it.
                auto root = std::make_unique<UIRoot>();
                // The dispatch is called through this pointer, since the handler empties the
                // unique_ptr. It must not be used once the dispatch has returned.
                UIRoot* raw = root.get();
                auto* first = new Updater();
                auto* target = new Counted(alive);
                // Stands after the element whose handler deletes the root, so the update walk
                // still has a child to deal with at that moment.
                auto* later = new Counted(alive);
                // Gives the target an area that contains (10, 10), the point of the press below.
                // The focus set further down does the same job for the key message.
                target->SetSizeXY(50, 50);
                for (Element* e : std::initializer_list<Element*>{first, target, later})
                    raw->GetRootControl().children.Append(e);
                raw->SetFocus(target);
                if (via == Via::kUpdate)
                    first->action = [&] { root.reset(); };
                else
                    target->onInput = [&] { root.reset(); };
                if (via == Via::kUpdate)
                    raw->Update(16);
                else if (via == Via::kKeyDown)
                    raw->HandleWindowMessage(nullptr, Message::kKeyDown, Platform::Key::kLeft, 1);
                else
                    raw->HandleWindowMessage(nullptr, Message::kLeftButtonDown, 1, Platform::MakePointParam(10, 10));
                EXPECT_EQ(root, nullptr) << "the handler ran";
                // Both counted elements raised the count to 2, and it must be back at 0 here: the
                // deletion may be put off during the dispatch, but not beyond it.
                EXPECT_EQ(alive, 0) << "the root and its tree are gone once the dispatch returned";
            }
        }

        // An animation's target deleted while a second play on it still runs.
        TEST_F(UpdateWalkTest, APlayWhoseTargetIsDeletedEndsWithoutItsCallback)
        {
            auto* animator = new Animator();
            auto* target = new Frame();
            Top().children.Append(animator);
            Top().children.Append(target);
            const Animation shortFade({}, {{0.0f, 0.0f}, {0.01f, 1.0f}}, {}, {}, {});
            const Animation longFade({}, {{0.0f, 0.0f}, {10.0f, 1.0f}}, {}, {}, {});
            int longEnded = 0;
            // The short play ends in the first frame and its callback deletes the target, while
            // the long play on the same target is still in the animator's list.
            target->PlayAnimation(*animator, shortFade, 0.01f, [&] { Top().children.Remove(target); });
            target->PlayAnimation(*animator, longFade, 10.0f, [&] { ++longEnded; });
            RunFrame(16);
            RunFrame(16);
            EXPECT_FALSE(InTree(Top(), target));
            // Twenty seconds, well past the 10 second length of the long play. Had that play
            // survived, it would now write to the deleted target or run its callback.
            RunFrame(20000);
            EXPECT_EQ(animator->GetActiveCount(), 0u) << "the play on the deleted control ended";
            EXPECT_EQ(longEnded, 0);
        }

        // Deleting an element outside any dispatch still takes it out of its owner at once.
        TEST_F(UpdateWalkTest, DeletingAnElementTakesItOutOfItsOwner)
        {
            // Covers the three ways an element can hang on another: as a child, in an attached
            // slot and as a tooltip. Each is deleted directly, not removed through its owner, and
            // the owner's pointer must be cleared by the deletion.
            auto* parent = new Frame();
            Top().children.Append(parent);
            auto* child = new Probe();
            parent->children.Append(child);
            auto* popup = new Frame();
            parent->SetAttachedControl(2, popup);
            auto* tip = new Frame();
            parent->SetTooltip(tip);
            // Gives the child the focus first, so that its deletion also has to clear the root's
            // focus pointer.
            ui->SetFocus(child);
            delete child;
            EXPECT_TRUE(parent->children.Empty());
            EXPECT_EQ(ui->GetFocusedControl(), nullptr);
            delete popup;
            EXPECT_EQ(parent->GetAttachedControl(2), nullptr);
            EXPECT_EQ(parent->attachedCount, 0u);
            delete tip;
            EXPECT_EQ(parent->GetTooltip(), nullptr);
            // Walks the parent once more, so that a pointer left behind in it would be followed.
            RunFrame(16);
        }

        // --- One owner per pop-up -------------------------------------------------------------------

        using PopupOwnerTest = UITest::ControlTest;

        // The first attachment wins. Each later attempt to place the same element, in another
        // owner, another slot, a tooltip or a child list, is refused without disturbing it, so the
        // count of attached controls is still 1 at the end.
        TEST_F(PopupOwnerTest, APopupHasOneOwner)
        {
            auto a = std::make_unique<Container>();
            auto b = std::make_unique<Container>();
            auto* popup = new Container();
            a->SetAttachedControl(0, popup);
            b->SetAttachedControl(0, popup);
            EXPECT_EQ(b->GetAttachedControl(0), nullptr) << "attached elsewhere";
            a->SetAttachedControl(3, popup);
            EXPECT_EQ(a->GetAttachedControl(3), nullptr) << "not in two slots of one owner";
            EXPECT_EQ(popup->GetAttachedOwner(), a.get());
            auto* child = new Container();
            a->children.Append(child);
            b->SetAttachedControl(1, child);
            EXPECT_EQ(b->GetAttachedControl(1), nullptr) << "a child is not a pop-up";
            a->SetTooltip(popup);
            EXPECT_EQ(a->GetTooltip(), nullptr) << "a pop-up is not a tooltip too";
            b->children.Append(popup);
            EXPECT_TRUE(b->children.Empty()) << "nor a child";
            EXPECT_EQ(a->attachedCount, 1u);
        }

        TEST_F(PopupOwnerTest, ParentlessElementsCannotAttachEachOther)
        {
            auto* a = new Container();
            auto* b = new Container();
            // Neither element has a parent, so the refusal of the reverse attachment must come
            // from the owner link. With c added, the chain runs from c to b to a, and finding the
            // cycle takes more than a look at the direct owner.
            a->SetAttachedControl(0, b);
            b->SetAttachedControl(0, a);
            EXPECT_EQ(b->GetAttachedControl(0), nullptr);
            auto* c = new Container();
            b->SetAttachedControl(1, c);
            c->SetAttachedControl(0, a);
            EXPECT_EQ(c->GetAttachedControl(0), nullptr) << "a cycle through two owners";
            c->children.Append(a);
            EXPECT_TRUE(c->children.Empty()) << "nor through a child list";
            // Puts the whole chain into the tree for one frame, which would not end if a cycle had
            // got in. Removing a then takes the chain out again.
            Top().children.Append(a);
            RunFrame(16);
            Top().children.Remove(a);
        }

        // Both a label and its copy drop (and delete) their owned region pop-ups: each its own.
        TEST_F(PopupOwnerTest, RichLabelCopiesOwnTheirRegionPopups)
        {
            for (const bool editable : {false, true})
            {
                SCOPED_TRACE(editable ? "AdvancedTextBox" : "AdvancedLabel");
                std::unique_ptr<AdvancedLabel> label(editable ? new AdvancedTextBox() : new AdvancedLabel());
                Top().children.Append(label.get());
                // The unique_ptr owns the label, so the tree must not delete it as well. For the
                // same reason the label is detached at the end of the pass instead of removed.
                label->ownedByParent = false;
                label->SetFont(font);
                label->SetSizeXY(300, 30);
                label->SetText(L"see the sword and the shield");
                auto* popup = new Container();
                popup->SetName(L"item");
                // The arguments are a start and a length: (4, 3) covers "the" before "sword", and
                // (18, 6) covers "the sh". Both regions share one pop-up, so cloning must make one
                // copy of it, not two.
                label->AddTextRegion(4, 3, popup);
                label->AddTextRegion(18, 6, popup);
                auto* copy = static_cast<AdvancedLabel*>(label->Clone());
                // Set explicitly, because the label it was cloned from has the flag off. With it
                // on, removing the copy from the tree below also deletes it.
                copy->ownedByParent = true;
                Top().children.Append(copy);
                RunFrame(16);
                ASSERT_EQ(copy->GetTextRegionCount(), 2) << "one clone for the two regions";
                // The copy drops its regions first and the label must keep its two. If the pop-up
                // were shared between them, the label's own call would then delete it a second
                // time.
                copy->DeleteTextRegions();
                EXPECT_EQ(label->GetTextRegionCount(), 2);
                label->DeleteTextRegions();
                Top().children.Remove(copy);
                Top().children.Detach(label.get());
            }
        }

        // A region that spans two lines has two frames; its pop-up hangs on the one the pointer is in.
        TEST_F(PopupOwnerTest, RegionFramesPassTheirPopupOn)
        {
            auto* label = new AdvancedLabel();
            Top().children.Append(label);
            label->SetFont(font);
            // The width is small enough to wrap the 19 characters, and the region covers them all,
            // so it is split into at least two frames.
            label->SetMaxWidth(60);
            label->SetText(L"aaaa bbbb cccc dddd");
            auto* popup = new Container();
            popup->SetSizeXY(10, 10);
            label->AddTextRegion(0, 19, popup);
            RunFrame(16);
            const std::vector<Frame*> frames = label->GetRegionFrames(popup);
            // A fatal check, because the lines below index the first two frames.
            ASSERT_GE(frames.size(), 2u);
            EXPECT_EQ(popup->GetAttachedOwner(), frames[0]);
            const FloatRect second = frames[1]->GetScreenRect();
            // One unit in from the corner, so that truncating to whole numbers cannot fall outside
            // the frame: a left edge of 12.5 gives 13.
            MoveTo(int(second.left) + 1, int(second.top) + 1);
            EXPECT_EQ(popup->GetAttachedOwner(), frames[1]);
            // The pop-up is handed over, not shared: the first frame's count must drop to 0, and
            // the root must name the second frame as the owner.
            EXPECT_EQ(frames[0]->attachedCount, 0u);
            EXPECT_EQ(ui->attachedPopupOwner, frames[1]);
            Top().children.Remove(label);
        }
    }
}
