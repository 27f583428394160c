/*
 * Builds, lays out and draws the passive skill tree, and turns clicks on its nodes into allocate
 * or refund requests. The constructor reads theme sizes and art, finds the class starts and makes
 * a control for each node it can place, grouped in one frame per skill group. Refresh takes an
 * allocation state, repositions and updates those controls, and rebuilds the list of links, which
 * drawing then uses as it stands. Node positions are relative to the tree's origin, which
 * UpdateSize keeps at the middle of the view; backgrounds and links add that content offset. A
 * click only sends a request, so its effect shows once Refresh is called with a newer state.
 */
#include "ui/ingame/character/passive_skill_graph_view.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "client_world/client_world.h"
#include "data/character_tables.h"
#include "game/character_class_keys.h"
#include "game/components/player.h"
#include "game/game_object.h"
#include "session/instance_session.h"
#include "stats/passive_skill_allocation.h"
#include "stats/passive_skill_graph.h"
#include "ui/controls/style_variables.h"
#include "ui/drawing.h"
#include "ui/image_library.h"
#include "ui/ingame/character/passive_skill_node_control.h"
#include "ui/ingame/common/hud_services.h"
#include "ui/ingame/common/hud_support.h"
#include "ui/renderer_2d.h"
#include "utility/log.h"
#include "utility/string_conversion.h"

namespace UI::Controls::InGame
{
    namespace
    {
        constexpr float kPi = std::numbers::pi_v<float>;
        constexpr float kTwoPi = 2.0f * kPi;
        // The angle constants the links' ornaments are turned by, as the tree has always used them.
        constexpr float kOrnamentPi = 3.1415939f;
        constexpr float kOrnamentTwoPi = 6.283185f;
        constexpr float kOrnamentInset = 30.0f;
        constexpr const wchar_t* kAllocateSound = L"Audio/Sound Effects/UI/allocate_passive.ogg";
        constexpr const wchar_t* kClickSound = L"Audio/Sound Effects/UI/click_01_up.ogg";
        const std::uint16_t kNodeTag = MakeTag("PassiveSkillNodeControl");

        bool TreeArtDrawable(const std::shared_ptr<Image>& image) { return image && image->texture; }
        // Art that is missing or has no texture measures 0, which the callers use to skip drawing
        // or to centre without a shift.
        float TreeArtWidth(const std::shared_ptr<Image>& image) { return TreeArtDrawable(image) ? float(image->width) : 0.0f; }
        float TreeArtHeight(const std::shared_ptr<Image>& image) { return TreeArtDrawable(image) ? float(image->height) : 0.0f; }

        // A theme number; a missing one is named once per lookup and counts as 0.
        float ThemeNumber(const wchar_t* name)
        {
            const auto [found, value] = FindStyleFloat(name);
            if (!found)
                LOG_WARN(L"The theme has no " << name << L"; the passive tree uses 0");
            return found ? value : 0.0f;
        }

        // A group with an infinite or NaN coordinate is left out of placing and drawing; one such
        // value would otherwise spoil the bounds of the whole view.
        bool Finite(const Skills::PassiveSkillGroup& group) { return std::isfinite(group.x) && std::isfinite(group.y); }
    }

    // Indexed by class number. Slot 0 is null, so it must not be looked up; ReadPlayerClass only
    // does so for classes above 0.
    const wchar_t* const PassiveSkillGraphView::kStartBackgrounds[kClassCount] = {
        nullptr,
        L"Art/2DArt/UIImages/PassiveSkillScreen/StartNodeBackgroundStr",
        L"Art/2DArt/UIImages/PassiveSkillScreen/StartNodeBackgroundDex",
        L"Art/2DArt/UIImages/PassiveSkillScreen/StartNodeBackgroundInt",
        L"Art/2DArt/UIImages/PassiveSkillScreen/StartNodeBackgroundStrDex",
        L"Art/2DArt/UIImages/PassiveSkillScreen/StartNodeBackgroundStrInt",
        L"Art/2DArt/UIImages/PassiveSkillScreen/StartNodeBackgroundDexInt",
    };
    // Strength, Dexterity, Intelligence: the same order as the tooltips below, the labels and the
    // angles in PlaceAttributeLabels.
    const std::uint32_t PassiveSkillGraphView::kAttributeColours[3] = {0xffeb2e10u, 0xff01d901u, 0xff5882ffu};
    const wchar_t* const PassiveSkillGraphView::kAttributeTooltips[3] = {
        L"2 Strength = +1 Life\n5 Strength = +1% Melee Physical Damage",
        L"1 Dexterity = +2 Accuracy\n5 Dexterity = +1% Evasion",
        L"2 Intelligence = +1 Mana\n5 Intelligence = +1% Energy Shield",
    };

    // A link is intermediate when one end is allocated and the other can be. With one end
    // allocated and the other out of reach it counts as normal, like a link between two
    // unallocated nodes.
    PassiveSkillGraphView::LinkState PassiveSkillGraphView::LinkRecord::State() const
    {
        if (fromAllocated && toAllocated)
            return kLinkActive;
        if ((fromAllocated && toCanAllocate) || (toAllocated && fromCanAllocate))
            return kLinkIntermediate;
        return kLinkNormal;
    }

    PassiveSkillGraphView::PassiveSkillGraphView(Skills::PassiveSkillGraph* graph) : graph_(graph)
    {
        // Clicks on empty space reach the screen beneath, which drags the tree.
        mouseEnabled = false;
        SetClipping(true);
        SetPropagateProperties(false);

        // The radii have to be set before any node is placed: PlaceNode and UpdateSize both work
        // from them.
        orbitRadii_[1] = ThemeNumber(L"$PSSOrbit1Radius");
        orbitRadii_[2] = ThemeNumber(L"$PSSOrbit2Radius");
        orbitRadii_[3] = ThemeNumber(L"$PSSOrbit3Radius");
        orbitRadii_[4] = ThemeNumber(L"$PSSOrbit4Radius");
        edgeBuffer_ = ThemeNumber(L"$PSSGraphEdgeBuffer");
        centreInnerRadius_ = ThemeNumber(L"$PSSCentreInnerRadius");
        const float arcLineWidth = ThemeNumber(L"$PSSArcLineWidth");

        ImageLibrary& library = ImageLibrary::Get();
        // Indexed by LinkState, so DrawLinks can pick the picture directly from a link's state.
        lines_[kLinkNormal] = library.Find(L"Art/2DArt/UIImages/PassiveSkillScreen/LineNormal");
        lines_[kLinkIntermediate] = library.Find(L"Art/2DArt/UIImages/PassiveSkillScreen/LineIntermediate");
        lines_[kLinkActive] = library.Find(L"Art/2DArt/UIImages/PassiveSkillScreen/LineActive");
        ornament_ = library.Find(L"Art/2DArt/UIImages/PassiveSkillScreen/Ornament1");
        groupSmall_ = library.Find(L"Art/2DArt/UIImages/PassiveSkillScreen/GroupBackgroundSmall");
        groupMedium_ = library.Find(L"Art/2DArt/UIImages/PassiveSkillScreen/GroupBackgroundMedium");
        groupLargeHalf_ = library.Find(L"Art/2DArt/UIImages/PassiveSkillScreen/GroupBackgroundLargeHalf");
        otherStartBackground_ = library.Find(L"Art/2DArt/UIImages/PassiveSkillScreen/StartNodeBackgroundInactive");
        for (std::size_t k = 0; k < kClassCount; ++k)
        {
            const std::wstring name = std::wstring(Game::CharacterClassKeys[k]) + L"PSFace";
            // A class without a face picture keeps an empty slot instead of asking the library for
            // a name it does not have.
            if (library.Contains(name))
                classFaces_[k] = library.Find(name);
        }
        tiles_ = library.Find(L"Art/2DArt/UIImages/Background1");
        SetFont(StyleFont(L"$fontName", L"$globalFontSizeNormal"));

        for (std::size_t i = 0; i < 3; ++i)
        {
            auto* label = new Standard::AdvancedLabel();
            children.Append(label);
            label->mouseEnabled = true;
            label->SetAutoSize(true, true);
            label->SetFont(StyleFont(L"$fontNameSmallcaps", L"$globalFontSizeNormal"));
            label->SetForegroundColour(kAttributeColours[i]);
            auto* tip = new Standard::ThemedLabel();
            tip->SetText(kAttributeTooltips[i]);
            label->SetAttachedControl(kAttachCursor, tip);
            attributeLabels_[i] = label;
        }

        // The order has to match the numbering of LinkState, because DrawLinks uses the state as
        // the first index into arcs_.
        const wchar_t* const curves[3] = {L"Art/2DArt/UIImages/PassiveSkillScreen/CurvesNormal", L"Art/2DArt/UIImages/PassiveSkillScreen/CurvesIntermediate",
                                          L"Art/2DArt/UIImages/PassiveSkillScreen/CurvesActive"};
        // These four are for orbits 1 to 4, so orbit n is found at index n - 1.
        const float outer[4] = {104.0f, 184.0f, 357.0f, 515.0f};
        const float innerBase[4] = {88.0f, 168.0f, 341.0f, 499.0f};
        for (int state = 0; state < 3; ++state)
        {
            const std::shared_ptr<Image> image = library.Find(curves[state]);
            for (int orbit = 0; orbit < 4; ++orbit)
            {
                ArcRecord& record = arcs_[state][orbit];
                record.image = image;
                // The extent is the last pixel's index: a picture 512 wide gives 511.
                record.textureExtent = image ? FloatPoint{float(image->width) - 1.0f, float(image->height) - 1.0f} : FloatPoint{};
                record.outerRadius = outer[orbit];
                // With an arc line width of 4 in the theme, orbit 1 gets an inner radius of 88 - 4
                // - 16 = 68 under its outer radius of 104.
                record.innerRadius = innerBase[orbit] - arcLineWidth - 16.0f;
            }
        }

        // Without a graph the view still has its labels and art but no nodes, and its size comes
        // down to the edge buffer alone.
        if (graph_ == nullptr)
        {
            UpdateSize();
            return;
        }
        // Has to run before the loop below, which uses IsClassStartRow to leave the starts out.
        // They are drawn as backgrounds and get no control.
        FindClassStarts();
        // The stat lines come from a file of their own: without it the tooltips have no stat lines.
        static const std::vector<std::wstring> kNoLines;
        bool linesFailed = false;
        for (const Data::PassiveSkills_Row& row : Data::GetPassiveSkillsTable()->Rows())
        {
            Skills::PassiveSkillNode* node = graph_->FindNodeByGraphId(static_cast<std::uint32_t>(row.PassiveNumber()));
            FloatPoint position;
            if (node == nullptr || node->IsRoot() || IsClassStartRow(node->GetRow()) || !PlaceNode(*node, position))
                continue;
            const std::vector<std::wstring>* lines = &kNoLines;
            // After the first failure no further node is asked, so the warning appears once. The
            // nodes made before it keep their lines.
            if (!linesFailed)
            {
                try
                {
                    lines = &node->GetDescriptionLines();
                }
                catch (const std::exception& error)
                {
                    linesFailed = true;
                    LOG_WARN(L"The passive tree shows no stat lines: " << Utility::ToWideStringReplacingInvalid(error.what()));
                }
            }
            AddNodeControl(*node, *lines);
        }
        // Only now does groupOrder_, filled by AddNodeControl, hold the groups the size is
        // measured from.
        UpdateSize();
    }

    // The click handlers point at this view, so they are taken off before it goes.
    PassiveSkillGraphView::~PassiveSkillGraphView()
    {
        for (PassiveSkillNodeControl* control : nodeControls_)
            control->Clicked.Unsubscribe(this, &PassiveSkillGraphView::OnNodeClicked);
    }

    // Gives the node's place relative to the tree's origin and returns false, with position
    // untouched, when it has none. Slots run clockwise from the top: with 12 slots, position 0
    // lies r above the group's centre and position 3 lies r to its right.
    bool PassiveSkillGraphView::PlaceNode(const Skills::PassiveSkillNode& node, FloatPoint& position) const
    {
        const auto& group = node.GetGroup();
        if (!group || !Finite(*group) || graph_ == nullptr)
            return false;
        const std::uint32_t orbit = node.GetOrbit();
        const auto& slots = graph_->GetPositionsPerOrbit();
        // The orbit is checked against both tables it indexes, the radii and the slot counts. A
        // count of 0 would make the division below meaningless.
        if (orbit >= kOrbitCount || orbit >= slots.size() || slots[orbit] == 0)
            return false;
        const float theta = kTwoPi * float(node.GetOrbitPosition()) / float(slots[orbit]);
        const float r = orbitRadii_[orbit];
        position = {group->x + r * std::sin(theta), group->y - r * std::cos(theta)};
        return true;
    }

    Game::Components::Player* PassiveSkillGraphView::FindPlayer() const
    {
        if (session_ == nullptr)
            return nullptr;
        Game::GameObject* player = session_->GetWorld().GetLocalPlayer();
        return player != nullptr ? player->GetComponent<Game::Components::Player>("Player") : nullptr;
    }

    // Turns a class number into an index for the per-class arrays, or -1 for an unknown class,
    // which the callers take as no class. The warning is given once per view, since Refresh comes
    // through here each time.
    int PassiveSkillGraphView::CheckedClass(std::int64_t classNumber)
    {
        if (Game::GetCharacterClassKey(classNumber) != nullptr)
            return static_cast<int>(classNumber);
        if (!warnedClass_)
            LOG_WARN(L"Character class " << classNumber << L" has no start in the passive tree");
        warnedClass_ = true;
        return -1;
    }

    // Takes the class from the local player and does nothing while it stays the same, so Refresh
    // can call it freely. Without a player the class becomes -1.
    void PassiveSkillGraphView::ReadPlayerClass()
    {
        const Game::Components::Player* player = FindPlayer();
        const int classIndex = player != nullptr ? CheckedClass(player->GetClass()) : -1;
        if (classIndex == playerClass_)
            return;
        playerClass_ = classIndex;
        // The first class has no start background of its own: the one shown stays.
        if (classIndex > 0)
            ownStartBackground_ = ImageLibrary::Get().Find(kStartBackgrounds[classIndex]);
    }

    // Only the class is updated here. Labels and node states wait for the next Refresh.
    void PassiveSkillGraphView::SetSession(Sessions::InstanceSession* session)
    {
        session_ = session;
        if (session_ != nullptr)
            ReadPlayerClass();
        else
            playerClass_ = -1;
    }

    // Compares which row is meant, by address, not what it contains. Unset starts are skipped so
    // that a null row does not match an empty slot.
    bool PassiveSkillGraphView::IsClassStartRow(const Data::RowReference& row) const
    {
        for (const Data::RowReference& start : classStartRows_)
            if (!start.IsNull() && start.Address() == row.Address())
                return true;
        return false;
    }

    // Notes where each class starts and which row that is. A later row for the same class replaces
    // an earlier one, and a start found before is kept if this pass finds none.
    void PassiveSkillGraphView::FindClassStarts()
    {
        if (graph_ == nullptr)
            return;
        for (const Data::PassiveSkills_Row& row : Data::GetPassiveSkillsTable()->Rows())
        {
            if (row.Characters().empty())
                continue;
            Skills::PassiveSkillNode* node = graph_->FindNodeByGraphId(static_cast<std::uint32_t>(row.PassiveNumber()));
            FloatPoint position;
            if (node == nullptr || node->IsRoot() || !PlaceNode(*node, position))
                continue;
            // One row may list several characters, which gives several classes the same place;
            // DrawClassStarts allows for that. Class numbers outside the arrays are passed over.
            for (const Data::RowReference& character : node->GetPassive()->Characters())
                if (const auto* characterRow = character.Get<Data::Characters_Row>())
                    if (const std::int32_t k = characterRow->ClassNumber(); k >= 0 && k < std::int32_t(kClassCount))
                    {
                        classStarts_[static_cast<std::size_t>(k)] = position;
                        classStartRows_[static_cast<std::size_t>(k)] = node->GetRow();
                    }
        }
    }

    // The node must have a group, as the pointer is used unchecked. The constructor ensures this
    // by calling only after PlaceNode has succeeded.
    void PassiveSkillGraphView::AddNodeControl(Skills::PassiveSkillNode& node, const std::vector<std::wstring>& lines)
    {
        const Skills::PassiveSkillGroup* group = node.GetGroup().get();
        // A reference into the map: a group seen for the first time gets a null slot here, and the
        // assignment below fills it.
        Standard::Frame*& frame = groupFrames_[group];
        if (frame == nullptr)
        {
            frame = new Standard::Frame();
            children.Append(frame);
            frame->SetPosition(group->x, group->y);
            // Keeps the groups in the order they were first met, each one once, for UpdateSize and
            // Refresh to walk.
            groupOrder_.push_back(group);
        }
        auto* control = new PassiveSkillNodeControl(node, lines);
        control->tag = kNodeTag;
        control->SetName(std::wstring(node.GetPassive()->Id()));
        // Icon-only nodes go to the front of the frame's children and get no click handler, so
        // they never lead to a request.
        if (control->IsIconOnly())
            frame->children.Insert(0, control);
        else
        {
            frame->children.Append(control);
            control->Clicked.Subscribe(this, &PassiveSkillGraphView::OnNodeClicked);
        }
        nodeControls_.push_back(control);
    }

    // Uses find because the index operator would add an empty slot for a group that has no frame.
    Standard::Frame* PassiveSkillGraphView::GetGroupFrame(const Skills::PassiveSkillGroup* group) const
    {
        const auto found = groupFrames_.find(group);
        return found != groupFrames_.end() ? found->second : nullptr;
    }

    // Sizes the view so that the tree's origin falls exactly in its middle, whichever way the
    // groups lean.
    void PassiveSkillGraphView::UpdateSize()
    {
        float minX = 0.0f, maxX = 0.0f, minY = 0.0f, maxY = 0.0f;
        bool first = true;
        // The outermost radius is allowed for around every group, whether or not the group uses
        // that orbit.
        const float r = orbitRadii_[4];
        for (const Skills::PassiveSkillGroup* group : groupOrder_)
        {
            if (first)
            {
                minX = group->x - r, maxX = group->x + r, minY = group->y - r, maxY = group->y + r;
                first = false;
                continue;
            }
            minX = std::min(minX, group->x - r);
            maxX = std::max(maxX, group->x + r);
            minY = std::min(minY, group->y - r);
            maxY = std::max(maxY, group->y + r);
        }
        // The farther side counts twice. With groups at x -1000 and 400, a radius of 500 and a
        // buffer of 100, the bounds are -1500 and 900, the width is 2 * 1500 + 200 = 3200 and the
        // content offset 1600.
        const float w = 2.0f * std::max(std::fabs(maxX), std::fabs(minX)) + 2.0f * edgeBuffer_;
        const float h = 2.0f * std::max(std::fabs(maxY), std::fabs(minY)) + 2.0f * edgeBuffer_;
        if (GetWidth() != w || GetHeight() != h)
            SetSizeXY(w, h);
        SetContentOffset({GetWidth() / 2.0f, GetHeight() / 2.0f});
    }

    // Sets the three labels on a circle around the given class's start, or around the tree's
    // origin when the index is -1.
    void PassiveSkillGraphView::PlaceAttributeLabels(int classIndex)
    {
        const FloatPoint c = classIndex >= 0 ? classStarts_[static_cast<std::size_t>(classIndex)] : FloatPoint{};
        // Measured from straight down, since y grows downwards and the cosine is added: Strength
        // lands lower left, Dexterity lower right and Intelligence directly above.
        const float angles[3] = {5.0f * kPi / 3.0f, kPi / 3.0f, kPi};
        for (std::size_t i = 0; i < 3; ++i)
        {
            Standard::AdvancedLabel* label = attributeLabels_[i];
            // The label must take its final size first, because half of that size is used to
            // centre it.
            label->ApplyAutoSize(true, true);
            const FloatPoint centre{c.x + centreInnerRadius_ * std::sin(angles[i]), c.y + centreInnerRadius_ * std::cos(angles[i])};
            const FloatPoint position{centre.x - label->GetWidth() / 2.0f, centre.y - label->GetHeight() / 2.0f};
            if (position.y != label->GetPosition().y)
                label->SetY(position.y);
            // An anchored label gets only its y from here; its x is left alone.
            if (label->anchorMode == kAnchorNone && position.x != label->GetPosition().x)
                label->SetX(position.x);
        }
    }

    void PassiveSkillGraphView::SetAttributeText(std::size_t index, const std::wstring& text)
    {
        if (index >= attributeLabels_.size())
            return;
        // New text can change the label's width, so the labels are centred again afterwards.
        attributeLabels_[index]->SetText(text);
        PlaceAttributeLabels(playerClass_);
    }

    // Brings the view in line with an allocation state. The order matters: class and starts first,
    // then controls, then the size, and the links last because their points contain the content
    // offset.
    void PassiveSkillGraphView::Refresh(const Skills::PassiveSkillAllocation& state)
    {
        if (session_ != nullptr)
            ReadPlayerClass();
        FindClassStarts();
        PlaceAttributeLabels(CheckedClass(state.GetClass()));

        // While nothing is allocated, the nodes that could be taken first are given a hint glow.
        const bool nothingAllocated = state.GetAllocated().empty();
        for (const Skills::PassiveSkillGroup* group : groupOrder_)
        {
            Standard::Frame* frame = groupFrames_[group];
            if (frame->GetPosition() != FloatPoint{group->x, group->y})
                frame->SetPosition(group->x, group->y);
        }
        for (PassiveSkillNodeControl* control : nodeControls_)
        {
            const Skills::PassiveSkillNode& node = control->GetNode();
            const Skills::PassiveSkillGroup& group = *node.GetGroup();
            FloatPoint position;
            // The result needs no test: controls were made only for nodes this method accepted.
            PlaceNode(node, position);
            // The control sits in its group's frame, so the group's place is taken off again, and
            // half the control's size to centre it. For a group at (1000, 200), a node at (1000,
            // 120) and a control of 40 by 40, this gives (-20, -100).
            const FloatPoint place{position.x - group.x - control->GetWidth() / 2.0f, position.y - group.y - control->GetHeight() / 2.0f};
            if (control->GetPosition() != place)
                control->SetPosition(place.x, place.y);
            // Comes before the glow so that CanAllocate is asked once the control has been given
            // the new state.
            control->UpdateState(state);
            control->SetHintGlow(control->CanAllocate() && nothingAllocated);
        }
        UpdateSize();

        // Cleared ahead of the graph test, so links of an earlier state cannot remain.
        links_.clear();
        if (graph_ == nullptr)
            return;
        const FloatPoint half = GetContentOffset();
        for (const Data::PassiveSkills_Row& row : Data::GetPassiveSkillsTable()->Rows())
        {
            const Skills::PassiveSkillNode* node = graph_->FindNodeByGraphId(static_cast<std::uint32_t>(row.PassiveNumber()));
            FloatPoint from;
            if (node == nullptr || node->IsRoot() || IsClassStartRow(node->GetRow()) || !PlaceNode(*node, from))
                continue;
            // An edge is taken from the node it leaves, so it is recorded once and not again from
            // its other end. Edges that touch a class start get no link.
            for (const Skills::PassiveSkillEdge* edge : node->GetOutgoing())
            {
                const Skills::PassiveSkillNode& other = *edge->to;
                FloatPoint to;
                if (other.IsRoot() || IsClassStartRow(other.GetRow()) || !PlaceNode(other, to))
                    continue;
                LinkRecord link;
                link.fromGroup = node->GetGroup().get();
                link.toGroup = other.GetGroup().get();
                link.toAllocated = state.IsAllocatedOrOwnStart(other.GetRow());
                link.toCanAllocate = state.CanAllocate(other.GetRow());
                link.fromAllocated = state.IsAllocatedOrOwnStart(node->GetRow());
                link.fromCanAllocate = state.CanAllocate(node->GetRow());
                link.fromOrbit = node->GetOrbit();
                link.toOrbit = other.GetOrbit();
                link.fromIndex = node->GetOrbitPosition();
                link.toIndex = other.GetOrbitPosition();
                // The stored points already include the offset. If the view's size changed without
                // a new Refresh, the links would no longer meet their nodes.
                link.from = {from.x + half.x, from.y + half.y};
                link.to = {to.x + half.x, to.y + half.y};
                link.fromGroupCentre = {link.fromGroup->x + half.x, link.fromGroup->y + half.y};
                links_.push_back(link);
            }
        }
    }

    // Moves the view within its parent so that the player's class start comes into sight, or the
    // tree's origin when no class is known.
    void PassiveSkillGraphView::CentreOnClassStart()
    {
        Element* parent = GetParent();
        if (session_ == nullptr || parent == nullptr)
            return;
        const FloatPoint p = playerClass_ >= 0 ? classStarts_[static_cast<std::size_t>(playerClass_)] : FloatPoint{};
        const FloatPoint scale = GetScale();
        // Written as a negated test so that a NaN scale also leaves here. The code below divides
        // by both values.
        if (!(scale.x > 0.0f && scale.y > 0.0f))
            return;
        const FloatPoint parentPixels = parent->ToScreenUnits({parent->GetWidth(), parent->GetHeight()});
        // The parent's size in the tree's own units: 1000 pixels at a scale of 0.5 cover 2000
        // units.
        const FloatPoint parentSize{parentPixels.x / scale.x, parentPixels.y / scale.y};
        // Taken from the height for both axes, so the start keeps the same distance from an edge
        // across and down.
        const float c = parentSize.y * 0.35f;
        // Picks the tree coordinate that goes to the parent's middle. With an extent of 1000, c is
        // 350 and a start at -600 gives -600 - (500 - 350) = -750. The start then stands 150 off
        // the middle and 350 from the edge on the origin's side. Within 50 units of the origin the
        // coordinate is used as it is, so such a start is simply centred.
        auto shift = [c](float along, float extent) {
            if (along < -50.0f)
                return along - (extent / 2.0f - c);
            if (along > 50.0f)
                return along + (extent / 2.0f - c);
            return along;
        };
        const FloatPoint target{shift(p.x, parentSize.x), shift(p.y, parentSize.y)};
        const FloatPoint size = ToScreenUnits({GetWidth(), GetHeight()});
        // Centres the view in its parent first, then moves it by the target. Both steps are in
        // pixels, and the sum is divided by the scale because positions are in scaled units.
        const FloatPoint place{((parentPixels.x - size.x) / 2.0f - target.x * scale.x) / scale.x,
                               ((parentPixels.y - size.y) / 2.0f - target.y * scale.y) / scale.y};
        if (place != GetPosition())
            SetPosition(place.x, place.y);
    }

    // Without a session, or when the allocation state cannot be had, the click is dropped. In a
    // mode other than allocate or refund nothing is sent or played.
    void PassiveSkillGraphView::OnNodeClicked(PassiveSkillNodeControl* control)
    {
        if (session_ == nullptr || control == nullptr)
            return;
        Skills::PassiveSkillAllocation* state = nullptr;
        try
        {
            state = &session_->GetPassiveSkillAllocation();
        }
        catch (const std::exception& error)
        {
            LOG_WARN(L"No passive skill state to click on: " << Utility::ToWideStringReplacingInvalid(error.what()));
            return;
        }
        const Data::RowReference& row = control->GetNode().GetRow();
        const auto graphId = static_cast<std::uint32_t>(control->GetNode().GetPassive()->PassiveNumber());
        // The request goes out whatever the local test says; the test only picks the sound.
        if (mode_ == kAllocate)
        {
            PlayHudSound(state->CanAllocate(row) ? kAllocateSound : kClickSound);
            session_->SendAllocatePassive(graphId);
        }
        else if (mode_ == kRefund)
        {
            PlayHudSound(state->CanRefund(row) ? kAllocateSound : kClickSound);
            session_->SendRefundPassive(graphId);
        }
    }

    // Takes a rectangle in view units and tests it in pixels: with an origin of -500, x 600 and a
    // scale of 0.5, the left edge is at 50. Comparisons are strict, so a rectangle that only
    // touches the screen's edge is out, while one of zero width inside the screen is in. Vertical
    // and horizontal links rely on that.
    bool PassiveSkillGraphView::OnScreen(const DrawContext& context, float x, float y, float w, float h) const
    {
        const Renderer2D& renderer = Renderer2D::Get();
        const float left = (context.origin.x + x) * context.scale.x, top = (context.origin.y + y) * context.scale.y;
        return left + w * context.scale.x > 0.0f && left < float(renderer.backBufferWidth) && top + h * context.scale.y > 0.0f &&
               top < float(renderer.backBufferHeight);
    }

    void PassiveSkillGraphView::DrawCentred(const DrawContext& context, const std::shared_ptr<Image>& image, FloatPoint centre) const
    {
        // Half sizes are rounded down so that odd sizes shift by whole units: a picture 101 wide
        // moves left by 50.
        DrawImageAt(image, context, {centre.x - std::floor(TreeArtWidth(image) / 2.0f), centre.y - std::floor(TreeArtHeight(image) / 2.0f)});
    }

    // Later layers cover earlier ones, so the links end up on top of the tiles, group pictures and
    // class starts.
    void PassiveSkillGraphView::DrawBackground(const DrawContext& context)
    {
        DrawTiles(context);
        DrawGroupBackgrounds(context);
        DrawClassStarts(context);
        DrawLinks(context);
    }

    void PassiveSkillGraphView::DrawTiles(const DrawContext& context)
    {
        // Only the tiles that meet the screen: the same picture as tiling the whole view.
        const float tw = TreeArtWidth(tiles_), th = TreeArtHeight(tiles_);
        if (tw <= 0.0f || th <= 0.0f || context.scale.x <= 0.0f || context.scale.y <= 0.0f)
            return;
        const Renderer2D& renderer = Renderer2D::Get();
        // The visible part in view units, cut to the view itself. With an origin of -300, the part
        // starts at 300.
        const float left = std::max(0.0f, -context.origin.x), top = std::max(0.0f, -context.origin.y);
        const float right = std::min(GetWidth(), float(renderer.backBufferWidth) / context.scale.x - context.origin.x);
        const float bottom = std::min(GetHeight(), float(renderer.backBufferHeight) / context.scale.y - context.origin.y);
        if (!(right > left && bottom > top))
            return;
        // Starts at a whole multiple of the tile size, which fixes the pattern to the view while
        // it is dragged: a left of 300 with tiles 256 wide starts at 256. The drawn size is
        // measured from there so the right and bottom edges are still reached.
        const float x = std::floor(left / tw) * tw, y = std::floor(top / th) * th;
        DrawImageRepeated(tiles_, context, {x, y}, {right - x, bottom - y});
    }

    void PassiveSkillGraphView::DrawGroupBackgrounds(const DrawContext& context)
    {
        if (graph_ == nullptr)
            return;
        const FloatPoint half = GetContentOffset();
        // Walks the graph's own groups and not groupOrder_, so a group without controls still gets
        // its background.
        for (const auto& group : graph_->GetGroups())
        {
            if (!Finite(*group))
                continue;
            const FloatPoint c{group->x + half.x, group->y + half.y};
            // The large picture is a half: one copy ends at the group's centre line, and a second,
            // flipped, starts there. Each is tested against the screen separately, so one may be
            // drawn without the other.
            if (group->orbitUsed[3] && TreeArtDrawable(groupLargeHalf_))
            {
                const float w = TreeArtWidth(groupLargeHalf_), h = TreeArtHeight(groupLargeHalf_);
                const float x = c.x - std::floor(w / 2.0f);
                if (OnScreen(context, x, c.y - h, w, h))
                    DrawImageAt(groupLargeHalf_, context, {x, c.y - h});
                if (OnScreen(context, x, c.y, w, h))
                    DrawImage({}, {}, context, groupLargeHalf_, {x, c.y}, {1.0f, 1.0f}, 0.0f, false, true);
            }
            // The medium picture goes down before the small one, so a group that uses orbits 1, 2
            // and 3 gets all three with the smallest on top.
            for (auto [orbit, image] : {std::pair{2, &groupMedium_}, std::pair{1, &groupSmall_}})
            {
                if (!group->orbitUsed[orbit] || !TreeArtDrawable(*image))
                    continue;
                const float w = TreeArtWidth(*image), h = TreeArtHeight(*image);
                const float x = c.x - std::floor(w / 2.0f), y = c.y - std::floor(h / 2.0f);
                if (OnScreen(context, x, y, w, h))
                    DrawImageAt(*image, context, {x, y});
            }
        }
    }

    void PassiveSkillGraphView::DrawClassStarts(const DrawContext& context)
    {
        if (session_ == nullptr)
            return;
        const FloatPoint half = GetContentOffset();
        // The background's size alone decides visibility; the face is drawn or skipped along with
        // it.
        auto drawStart = [&](const std::shared_ptr<Image>& background, std::size_t k, FloatPoint p) {
            const float w = TreeArtWidth(background), h = TreeArtHeight(background);
            if (!OnScreen(context, p.x - std::floor(w / 2.0f), p.y - std::floor(h / 2.0f), w, h))
                return;
            DrawCentred(context, background, p);
            DrawCentred(context, classFaces_[k], p);
        };
        const int own = playerClass_;
        // NaN equals nothing, so when the player's own start is unknown the comparison below skips
        // no other class.
        FloatPoint ownPlace{std::numeric_limits<float>::quiet_NaN(), 0.0f};
        if (own >= 0 && !classStartRows_[static_cast<std::size_t>(own)].IsNull())
        {
            const FloatPoint p = classStarts_[static_cast<std::size_t>(own)];
            ownPlace = {p.x + half.x, p.y + half.y};
            drawStart(ownStartBackground_, static_cast<std::size_t>(own), ownPlace);
        }
        for (std::size_t k = 0; k < kClassCount; ++k)
        {
            if (int(k) == own || classStartRows_[k].IsNull())
                continue;
            const FloatPoint p{classStarts_[k].x + half.x, classStarts_[k].y + half.y};
            // A class that shares the player's start would otherwise paint the inactive background
            // over the player's own. Exact comparison works because both places come from the same
            // stored point and the same offset.
            if (p == ownPlace)
                continue;
            drawStart(otherStartBackground_, k, p);
        }
    }

    // Turns two slots of an orbit into start and end angles, ordered so that going up from start
    // to end, through 360 if needed, takes the shorter way. The slot count must not be 0, which
    // holds for recorded links because PlaceNode accepted both ends.
    std::pair<float, float> PassiveSkillGraphView::ArcAngles(std::uint32_t fromIndex, std::uint32_t toIndex, std::uint32_t slots)
    {
        auto angle = [slots](std::uint32_t index) {
            // With 12 slots, slot 0 gives 180, slot 3 gives 90, slot 6 gives 0, and slot 9 gives
            // -90, which becomes 270.
            float a = 180.0f - 360.0f * float(index) / float(slots);
            a = std::fmod(a, 360.0f);
            if (a < 0.0f)
                a += 360.0f;
            return a;
        };
        const float a1 = angle(fromIndex), a2 = angle(toIndex);
        // With 12 slots, 5 and 7 give 30 and 330; they lie 300 apart, so they are swapped and the
        // arc runs 60 degrees from 330 through 0 to 30. Slots exactly opposite are never swapped,
        // so there the order of the ends decides the side.
        if ((a1 < a2 && a2 - a1 > 180.0f) || (a2 < a1 && a1 - a2 < 180.0f))
            return {a2, a1};
        return {a1, a2};
    }

    // Cuts an arc at the quarter circles and expresses each piece as angles between 180 and 270
    // degrees plus mirror flags, so that one quarter of artwork serves the whole circle.
    PassiveSkillGraphView::ArcSectors PassiveSkillGraphView::SplitArc(float startDegrees, float endDegrees)
    {
        ArcSectors sectors;
        // Two zero angles give no sectors. Other equal angles would give a full circle, which
        // links do not reach because DrawLinks skips those whose ends coincide.
        if (startDegrees < 0.0001f && endDegrees < 0.0001f)
            return sectors;
        const float s = startDegrees * kPi / 180.0f, e = endDegrees * kPi / 180.0f;
        auto addRange = [&sectors](float a, float b) {
            if (!(b > a))
                return;
            const float q1 = kPi / 2.0f, q2 = kPi, q3 = 3.0f * kPi / 2.0f, q4 = kTwoPi;
            // Drops empty pieces, so an arc ending exactly on a quarter's border adds no
            // zero-length sector.
            auto add = [&sectors](float from, float to, bool mirrorX, bool mirrorY) {
                if (to > from)
                    sectors.push_back({from, to, mirrorX, mirrorY});
            };
            // The first quarter is turned by half a circle and mirrored both ways, the second
            // mirrored in x, the third used as it is and the fourth mirrored in y. A piece from
            // 330 to 360 degrees becomes 540 - 360 = 180 to 540 - 330 = 210, mirrored in y.
            if (a < q1 && b > 0.0f)
                add(std::max(a, 0.0f) + kPi, std::min(b, q1) + kPi, true, true);
            if (a < q2 && b > q1)
                add(kTwoPi - std::min(b, q2), kTwoPi - std::max(a, q1), true, false);
            if (a < q3 && b > q2)
                add(std::max(a, q2), std::min(b, q3), false, false);
            if (a < q4 && b > q3)
                add(3.0f * kPi - std::min(b, q4), 3.0f * kPi - std::max(a, q3), false, true);
        };
        // An arc through 0 is split there: 330 to 30 becomes 330 to 360 and 0 to 30. With an end
        // of 0 the second range is empty and addRange ignores it.
        if (s >= e)
        {
            addRange(s, kTwoPi);
            addRange(0.0f, e);
        }
        else
            addRange(s, e);
        return sectors;
    }

    void PassiveSkillGraphView::DrawArc(const DrawContext& context, const ArcRecord& record, FloatPoint centre, float startDegrees, float endDegrees) const
    {
        for (const ArcSector& sector : SplitArc(startDegrees, endDegrees))
            DrawTexturedArc(centre, record.textureExtent, context, record.image, record.innerRadius, record.outerRadius, record.innerRadius,
                            record.outerRadius, sector.start, sector.end, sector.mirrorX, sector.mirrorY);
    }

    void PassiveSkillGraphView::DrawLinks(const DrawContext& context)
    {
        if (graph_ == nullptr)
            return;
        const auto& slots = graph_->GetPositionsPerOrbit();
        const float oh = TreeArtHeight(ornament_);
        for (const LinkRecord& link : links_)
        {
            // A link that joins two places into one draws nothing (an orbit-0 "arc" among them).
            if (link.from == link.to)
                continue;
            const LinkState state = link.State();
            if (link.IsArc())
            {
                const float r = orbitRadii_[link.fromOrbit];
                const FloatPoint c = link.fromGroupCentre;
                // The whole circle's box is tested, not the arc's own, so an arc may be drawn
                // while only another part of its circle is on screen. Orbit 0 has to leave here
                // because the index below subtracts 1.
                if (link.fromOrbit == 0 || !OnScreen(context, c.x - r, c.y - r, 2.0f * r, 2.0f * r))
                    continue;
                const auto [start, end] = ArcAngles(link.fromIndex, link.toIndex, slots[link.fromOrbit]);
                DrawArc(context, arcs_[state][link.fromOrbit - 1], c, start, end);
                continue;
            }
            const float dx = link.to.x - link.from.x, dy = link.to.y - link.from.y;
            // The box around both ends. Its width or height is 0 for a straight vertical or
            // horizontal link, which OnScreen still accepts.
            if (!OnScreen(context, std::min(link.from.x, link.to.x), std::min(link.from.y, link.to.y), std::fabs(dx), std::fabs(dy)))
                continue;
            DrawImageBetween(lines_[state], context, link.from, link.to, 1);
            // Coinciding ends were skipped above, so the length is not 0 and the division below
            // holds.
            const float length = std::sqrt(dx * dx + dy * dy);
            const FloatPoint u{dx / length, dy / length};
            // The arctangent covers only half a circle, so the signs choose the rest: dx -10 and
            // dy 10 give -45 and then 135 degrees, dx 10 and dy -10 give 315. For dx 0 the
            // quotient is infinite, which yields 90, or 270 when dy is negative.
            float phi = std::atan(dy / dx);
            if (dx < 0.0f)
                phi += kOrnamentPi;
            else if (dy < 0.0f)
                phi += kOrnamentTwoPi;
            // The opposite direction, brought back into a single turn: 135 degrees becomes -45 and
            // then 315.
            float back = phi - kOrnamentPi;
            back -= kTwoPi * std::floor(back / kTwoPi);
            if (back < 0.0f)
                back += kTwoPi;
            // One ornament stands 30 units in from each end of the link. This one is turned along
            // the link and the next one against it, so the two face each other.
            DrawImage({}, {0.0f, oh / 2.0f}, context, ornament_, {link.from.x + kOrnamentInset * u.x, link.from.y + kOrnamentInset * u.y}, {1.0f, 1.0f}, phi,
                      false, false);
            DrawImage({}, {0.0f, oh / 2.0f}, context, ornament_, {link.to.x - kOrnamentInset * u.x, link.to.y - kOrnamentInset * u.y}, {1.0f, 1.0f}, back,
                      false, false);
        }
    }
}
