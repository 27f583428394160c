// The update walk goes only where there is update work: every element with work is still updated
// once a frame wherever it sits (child, pop-up, tooltip, hidden or shown, moved about), work given
// before the walk reaches an element runs in that frame, and controls at rest wake for what they
// must do, all through the real UI root.
#include "control_fixture.h"
#include "ui/controls/animation.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/frame.h"
#include "ui/controls/standard/label.h"
#include "ui/controls/standard/picture.h"
#include "ui/controls/standard/text_box.h"
#include "ui/controls/standard/timer.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace UI::Controls::Standard
{
    namespace
    {
        // Has update work while told so, like a control with something under way.
        class Worker : public Control
        {
        public:
            void Draw(const DrawContext&) override {}
            void Update(float, float) override
            {
                if (work)
                    ++updates;
                if (action)
                    std::exchange(action, nullptr)();
            }
            bool HasUpdateWork() const override { return work || action != nullptr; }
            void Do(std::function<void()> next)
            {
                action = std::move(next);
                RequestUpdate();
            }
            void SetWork(bool value)
            {
                work = value;
                if (work)
                    RequestUpdate();
            }
            bool work = false;
            int updates = 0;
            std::function<void()> action;
        };

        // Every element the walk can reach: children, pop-ups and tooltips.
        void Reachable(Element& from, std::vector<Element*>& out)
        {
            out.push_back(&from);
            for (Element* child : from.children.Items())
                Reachable(*child, out);
            for (Element* popup : from.attachedControls)
                if (popup != nullptr)
                    Reachable(*popup, out);
            if (Element* tip = from.GetTooltip())
                Reachable(*tip, out);
        }

        using UpdateWorkTest = UITest::ControlTest;

        // Random trees of resting controls and workers, changed between frames: moved, attached as
        // pop-ups or tooltips, hidden, deleted, given and relieved of work. Each frame every
        // reachable worker with work is updated exactly once and no other worker does work.
        TEST_F(UpdateWorkTest, EveryElementWithWorkIsUpdatedOnceAFrameWhereverItSits)
        {
            std::mt19937 random(20261216);
            std::vector<Element*> nodes{&Top()};
            std::vector<Worker*> workers;
            auto pick = [&](std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random); };
            auto fresh = [&]() -> Element* {
                switch (pick(5))
                {
                case 0: return new Frame();
                case 1: return new Label();
                case 2: return new Picture();
                case 3: return new AdvancedLabel();
                default:
                {
                    auto* worker = new Worker();
                    workers.push_back(worker);
                    return worker;
                }
                }
            };
            for (int i = 0; i < 60; ++i)
            {
                Element* e = fresh();
                nodes[pick(nodes.size())]->children.Append(e);
                nodes.push_back(e);
            }
            for (int frame = 0; frame < 300; ++frame)
            {
                for (int change = 0; change < 4; ++change)
                {
                    Element* e = nodes[1 + pick(nodes.size() - 1)];
                    Element* other = nodes[pick(nodes.size())];
                    switch (pick(8))
                    {
                    case 0:
                    case 1:
                        if (e->GetAttachedOwner() == nullptr && (e->GetParent() == nullptr || e->GetParent()->GetTooltip() != e))
                            other->children.Append(e);  // refused when it would make a cycle
                        break;
                    case 2:
                        if (e->GetParent() != nullptr && e->GetParent()->GetTooltip() != e)
                            e->GetParent()->children.Detach(e);
                        else if (Element* owner = e->GetAttachedOwner())
                            owner->DetachAllAttachedControls();
                        // Into a free slot: a pop-up in the slot would be deleted.
                        if (const std::size_t slot = pick(Element::kAttachedSlots);
                            e->GetParent() == nullptr && e->GetAttachedOwner() == nullptr && other->GetAttachedControl(slot) == nullptr)
                            other->SetAttachedControl(slot, e);
                        break;
                    case 3:
                        if (e->GetParent() != nullptr && e->GetParent()->GetTooltip() != e)
                            e->GetParent()->children.Detach(e);
                        if (e->GetParent() == nullptr && e->GetAttachedOwner() == nullptr && other->GetTooltip() == nullptr)
                            other->SetTooltip(e);
                        break;
                    case 4: e->SetVisible(!e->IsVisible()); break;
                    case 5:
                        if (e->children.Empty() && e->attachedCount == 0 && e->GetTooltip() == nullptr)
                        {
                            std::erase(nodes, e);
                            std::erase(workers, static_cast<Worker*>(e));
                            delete e;
                        }
                        break;
                    default:
                        if (!workers.empty())
                        {
                            Worker* worker = workers[pick(workers.size())];
                            worker->SetWork(!worker->work);
                        }
                        break;
                    }
                }
                std::vector<Element*> reachable;
                Reachable(Top(), reachable);
                std::vector<int> before;
                for (Worker* worker : workers)
                    before.push_back(worker->updates);
                RunFrame(16);
                for (std::size_t i = 0; i < workers.size(); ++i)
                {
                    const bool expected = workers[i]->work && std::find(reachable.begin(), reachable.end(), workers[i]) != reachable.end();
                    ASSERT_EQ(workers[i]->updates - before[i], expected ? 1 : 0) << "frame " << frame << ", worker " << i;
                }
            }
            // The trees left out of the root's are deleted with their tops.
            std::vector<Element*> strays;
            for (Element* e : nodes)
                if (e != &Top() && e->GetParent() == nullptr && e->GetAttachedOwner() == nullptr)
                    strays.push_back(e);
            for (Element* e : strays)
                delete e;
        }

        // Work handed out during the walk runs in this frame where the walk has not passed yet, as
        // when every element was visited, and in the next one where it has.
        TEST_F(UpdateWorkTest, WorkGivenDuringTheWalkRunsWhereTheWalkHasNotPassed)
        {
            auto* earlyBranch = new Frame();
            auto* early = new Worker();
            auto* giverBranch = new Frame();
            auto* giver = new Worker();
            auto* lateBranch = new Frame();
            auto* late = new Worker();
            auto* popupOwner = new Label();
            auto* popup = new Worker();
            earlyBranch->children.Append(early);
            giverBranch->children.Append(giver);
            lateBranch->children.Append(late);
            popupOwner->SetAttachedControl(Element::kAttachBelow, popup);
            for (Element* e : std::initializer_list<Element*>{earlyBranch, giverBranch, lateBranch, popupOwner})
                Top().children.Append(e);
            RunFrame(16);
            RunFrame(16);
            giver->Do([&] {
                early->SetWork(true);
                late->SetWork(true);
                popup->SetWork(true);
            });
            RunFrame(16);
            EXPECT_EQ(early->updates, 0) << "the walk had passed it";
            EXPECT_EQ(late->updates, 1);
            EXPECT_EQ(popup->updates, 1);
            RunFrame(16);
            EXPECT_EQ(early->updates, 1);
            EXPECT_EQ(late->updates, 2);
        }

        // An update that throws leaves nothing behind at rest for good: the next walk finds the
        // work below it again.
        TEST_F(UpdateWorkTest, AnUpdateThatThrowsLosesNoWorkBelowIt)
        {
            auto* branch = new Frame();
            auto* thrower = new Worker();
            auto* after = new Worker();
            Top().children.Append(branch);
            branch->children.Append(thrower);
            branch->children.Append(after);
            RunFrame(16);
            thrower->Do([] { throw std::runtime_error("update failed"); });
            after->SetWork(true);
            EXPECT_THROW(RunFrame(16), std::runtime_error);
            EXPECT_EQ(after->updates, 0);
            RunFrame(16);
            RunFrame(16);
            EXPECT_EQ(after->updates, 2);
        }

        // A label whose font is not loaded cannot size itself to its text and rests; a font that
        // loads wakes it, shown or hidden, so that it sizes itself in the next frame with nothing
        // else changed.
        TEST_F(UpdateWorkTest, ALabelWaitingForItsFontSizesItselfOnceItLoads)
        {
            const std::wstring text = L"Waiting for a font";
            auto& manager = Resource::GetDeviceResourceManager();
            for (const bool hidden : {false, true})
            {
                SCOPED_TRACE(hidden ? "hidden" : "shown");
                Top().children.Clear();
                auto* holder = new Frame();
                holder->SetVisible(!hidden);
                Top().children.Append(holder);
                manager.OnDeviceLost();
                auto* label = new Label();
                label->SetFont(font);
                label->SetText(text);
                holder->children.Append(label);
                for (int i = 0; i < 3; ++i)
                    RunFrame(16);
                EXPECT_EQ(label->GetWidth(), 0.0f) << "no font to measure with";
                manager.OnDeviceReset(device);
                RunFrame(16);
                const FloatSize measured = font.MeasureText(label->GetFormatFlags(), text, 1e9f);
                ASSERT_GT(measured.width, 0.0f);
                EXPECT_EQ(label->GetWidth(), measured.width);
                EXPECT_EQ(label->GetHeight(), measured.height);
            }
        }

        // Controls that run on the clock keep running under frames at rest, shown or hidden (the walk
        // never asked whether an element is shown), and frames and labels at rest wake for a layout.
        // Each case builds its controls, which rest for some frames; then its steps run, each one
        // followed by nine frames of 40 ms: the first gives the work, the others check.
        TEST_F(UpdateWorkTest, ClockDrivenControlsRunAndRestingControlsWakeShownOrHidden)
        {
            using Steps = std::vector<std::function<void()>>;
            struct Case
            {
                const char* name;
                std::function<Steps(Frame& parent, Frame& inView)> make;
            };
            const std::vector<Case> cases{
                {"timer",
                 [](Frame& parent, Frame&) {
                     auto* timer = new Timer();
                     parent.children.Append(timer);
                     auto fired = std::make_shared<int>(0);
                     timer->Elapsed.SubscribeFunctor([count = fired.get()] { ++*count; });
                     return Steps{[timer] { timer->Start(0.1f, -1); }, [fired] { EXPECT_EQ(*fired, 3); }};
                 }},
                {"animation",
                 [](Frame& parent, Frame&) {
                     auto* animator = new Animator();
                     auto* target = new Frame();
                     parent.children.Append(animator);
                     parent.children.Append(target);
                     auto ended = std::make_shared<int>(0);
                     return Steps{[animator, target, ended] {
                                      const Animation fade({}, {{0.0f, 0.0f}, {0.1f, 1.0f}}, {}, {}, {});
                                      target->PlayAnimation(*animator, fade, 0.1f, [ended] { ++*ended; });
                                  },
                                  [ended, animator] {
                                      EXPECT_EQ(*ended, 1);
                                      EXPECT_EQ(animator->GetActiveCount(), 0u);
                                  }};
                 }},
                {"caret blink",
                 [](Frame& parent, Frame& inView) {
                     // Blinks as a box made at the same time in plain view does.
                     auto* box = new TextBox();
                     auto* twin = new TextBox();
                     parent.children.Append(box);
                     inView.children.Append(twin);
                     auto same = [box, twin] { EXPECT_EQ(box->IsCaretVisible(), twin->IsCaretVisible()); };
                     return Steps{same, same, same, same};
                 }},
                {"frame auto-size",
                 [](Frame& parent, Frame&) {
                     auto* frame = new Frame();
                     auto* child = new Frame();
                     child->SetSizeXY(30, 20);
                     child->SetPosition(5, 7);
                     frame->children.Append(child);
                     parent.children.Append(frame);
                     return Steps{[frame] { frame->SetAutoSize(true, true); },
                                  [frame] {
                                      EXPECT_EQ(frame->GetWidth(), 35.0f);
                                      EXPECT_EQ(frame->GetHeight(), 27.0f);
                                  }};
                 }},
                {"label auto-span",
                 [](Frame& parent, Frame&) {
                     auto* holder = new Frame();
                     holder->SetSizeXY(100, 50);
                     auto* label = new Label();
                     holder->children.Append(label);
                     parent.children.Append(holder);
                     return Steps{[label] { label->SetAutoSpan(true, true); },
                                  [holder, label] {
                                      EXPECT_EQ(label->GetWidth(), 100.0f);
                                      EXPECT_EQ(label->GetHeight(), 50.0f);
                                      holder->SetSizeXY(60, 40);
                                  },
                                  [label] {
                                      EXPECT_EQ(label->GetWidth(), 60.0f);
                                      EXPECT_EQ(label->GetHeight(), 40.0f);
                                  }};
                 }},
            };
            for (const bool hidden : {false, true})
                for (const Case& c : cases)
                {
                    SCOPED_TRACE(std::string(c.name) + (hidden ? " hidden" : " shown"));
                    Top().children.Clear();
                    auto* inView = new Frame();
                    auto* outer = new Frame();
                    auto* parent = new Frame();
                    outer->children.Append(parent);
                    Top().children.Append(inView);
                    Top().children.Append(outer);
                    outer->SetVisible(!hidden);
                    const Steps steps = c.make(*parent, *inView);
                    for (int i = 0; i < 5; ++i)
                        RunFrame(16);
                    for (const auto& step : steps)
                    {
                        step();
                        for (int i = 0; i < 9; ++i)
                            RunFrame(40);
                    }
                }
        }
    }
}
