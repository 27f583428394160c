/*
 * Shows the local player of the bound session in labels, a summary table and tabs of stat tables.
 * The constructor builds the controls once; SetSession then leaves the old player, attaches to the
 * new one, reads the stat descriptions into contexts_, groups_ and groupOrder_, and builds the
 * tables from them. After that, data arrives by callback: listeners on the player's components
 * rewrite labels or refill the skill strip, and a pick in the strip rebinds the "skill" context.
 * ReleasePlayer undoes the attachment, both on a session change and when the watched player is
 * lost.
 */
#include "ui/ingame/character/character_panel.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "client_world/client_world.h"
#include "data/level_tables.h"
#include "data/monster_world_tables.h"
#include "game/character_class_keys.h"
#include "game/game_object.h"
#include "resource/exception.h"
#include "session/instance_session.h"
#include "ui/controls/border_definition.h"
#include "ui/controls/layout/layout_frame.h"
#include "ui/controls/properties.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/picture.h"
#include "ui/controls/standard/tab_container.h"
#include "ui/controls/standard/table.h"
#include "ui/image_library.h"
#include "ui/ingame/character/skill_selector.h"
#include "utility/log.h"
#include "utility/string_conversion.h"

namespace UI::Controls::InGame
{
    namespace
    {
        constexpr std::uint32_t kPanelOutline = 0xFF000000u;
        // UpdateAttributes writes these in the order strength, dexterity, intelligence into
        // attributeValues_[0] to [2], and kPanelAttributeHover is indexed the same way, so all
        // three orders must change together.
        constexpr int kStrengthStat = 584, kDexterityStat = 590, kIntelligenceStat = 587;
        const wchar_t* const kPanelAttributeHover[3] = {L"2 Strength = +1 Life\n5 Strength = +1% Melee Physical Damage",
                                                   L"1 Dexterity = +2 Accuracy\n5 Dexterity = +1% Evasion",
                                                   L"2 Intelligence = +1 Mana\n5 Intelligence = +1% Energy Shield"};
        const wchar_t* const kPanelMaxLevel = L"Max Level";

        // Read once per process; nothing reads them after that.
        float gCharacterPanelFrameMargin = 0.0f;
        float gCharacterPanelRowHeight = 0.0f;
        bool gCharacterPanelStyleRead = false;

        // Evaluated for its side effect during static initialisation. The && chain stops at the
        // first registration that returns false, which leaves the names after it unregistered.
        [[maybe_unused]] const bool kCharacterPanelRegistered = ControlFactory::Register<Standard::Frame>(L"Frame") &&
                                                  ControlFactory::Register<Standard::AdvancedLabel>(L"AdvancedLabel") &&
                                                  ControlFactory::Register<Standard::Picture>(L"Picture") &&
                                                  ControlFactory::Register<Standard::TabContainer>(L"TabContainer");

        // Searches depth first: a child is tested before its own descendants, and its whole
        // subtree before the next sibling, so the first of several equal names in that order wins.
        // The root itself is not tested.
        Element* FindPanelControl(Element& root, const std::wstring& name)
        {
            for (Element* child : root.children.Items())
            {
                if (child->GetName() == name)
                    return child;
                if (Element* below = FindPanelControl(*child, name))
                    return below;
            }
            return nullptr;
        }

        // Null has two meanings here: no control has the name, or the first one that has it is not
        // an AdvancedLabel.
        Standard::AdvancedLabel* FindPanelLabel(Element& root, const wchar_t* name) { return dynamic_cast<Standard::AdvancedLabel*>(FindPanelControl(root, name)); }

        void OutlinePanelLabel(Standard::AdvancedLabel* label)
        {
            if (label != nullptr)
                label->GetOwnFormat().GetDefaultStyle().outline = kPanelOutline;
        }

        // Values up to 999999 as six significant digits write them; beyond, whole (the short form
        // would round a large attribute).
        std::wstring PanelAttributeText(std::int64_t value)
        {
            // The stream below would write 1234567 as 1.23457e+06, while 999999 still comes out in
            // full.
            if (value > 999999 || value < -999999)
                return std::to_wstring(value);
            std::wostringstream out;
            out << static_cast<double>(value);
            return out.str();
        }

        BorderDefinition PanelBorder(const wchar_t* set)
        {
            // The set name is only a prefix: "Border3" gives
            // Art/2DArt/UIImages/Borders/Border3TopLeft and seven siblings, passed row by row from
            // top left to bottom right.
            const std::wstring base = std::wstring(L"Art/2DArt/UIImages/Borders/") + set;
            return BorderDefinition(base + L"TopLeft", base + L"Top", base + L"TopRight", base + L"Left", base + L"Right", base + L"BottomLeft",
                                    base + L"Bottom", base + L"BottomRight");
        }

        // Padding as thick as the border on each side, so that content starts inside the border
        // images rather than under them.
        FloatRect PanelBorderPadding(const BorderDefinition& border)
        {
            return {border.LeftThickness(), border.TopThickness(), border.RightThickness(), border.BottomThickness()};
        }

        // Shared by the summary table and the tab tables: they scroll vertically only, keep the
        // size they are given, and show no header row.
        void PreparePanelTable(Standard::Table& table)
        {
            table.horizontalPolicy = Standard::kScrollNone;
            table.verticalPolicy = Standard::kScrollAsNeeded;
            table.SetAutoSize(false, false);
            table.headerHeight = 0.0f;
            if (table.columnHeadersFrame != nullptr)
                table.columnHeadersFrame->SetVisible(false);
        }
    }

    CharacterPanel::CharacterPanel()
        : InGamePanel(kLeftSide, L"Character", L"Art/2DArt/UIImages/IconCharacterPanel", false, true, L"Art/2DArt/UIImages/CharacterPanel/CharacterBackdrop",
                      L"")
    {
        // The component pointers belong to the watched player, so they have to be dropped as soon
        // as it is reported lost, not only at the next SetSession.
        player_.lost.Subscribe(this, &CharacterPanel::ReleasePlayer);
        SetPropagateProperties(false);
        Build();
    }

    CharacterPanel::~CharacterPanel()
    {
        // Detaches while the members and child controls still exist: ReleasePlayer uses tabs_ and
        // selector_, and the session and components would otherwise keep a callback into a
        // destroyed panel.
        SetSession(nullptr);
        contexts_.clear();
        groups_.clear();
        groupOrder_.clear();
    }

    void CharacterPanel::SetHoverText(Element& control, const std::wstring& text)
    {
        // A label already attached at the cursor is reused, so repeated calls change only its
        // text. With nothing attached, or a control of another type, a new label is attached.
        auto* label = dynamic_cast<Standard::AdvancedLabel*>(control.GetAttachedControl(kAttachCursor));
        if (label == nullptr)
        {
            label = new Standard::ThemedLabel();
            control.SetAttachedControl(kAttachCursor, label);
        }
        control.mouseEnabled = true;
        label->SetText(text);
    }

    // Runs once, from the constructor. Later methods use the label, table, selector and stack
    // pointers set here mostly without null checks, so each must be filled even when the layout
    // fails to load; difficultyPicture_ is the exception.
    void CharacterPanel::Build()
    {
        // The layout is content: a pack without it, or without one of its controls, gets an empty
        // stand-in and a log line rather than an in-game screen that cannot start.
        try
        {
            LoadLayout(kLayoutPath);
        }
        catch (const std::exception& error)
        {
            LOG_CRIT(L"The character panel has no layout of its own: " << Utility::ToWideString(error.what()));
        }
        headerFont_ = StyleFont(L"$fontNameSmallcaps", L"$globalFontSizeNormal");
        // Does not return null: if the name is missing or belongs to a control of another type, a
        // new empty label with that name is added directly under the panel.
        const auto label = [this](const wchar_t* name) {
            if (Standard::AdvancedLabel* found = FindPanelLabel(*this, name))
                return found;
            LOG_WARN(L"The character panel's layout has no label \"" << name << L"\"; an empty one stands in for it");
            auto* made = new Standard::AdvancedLabel();
            made->SetName(name);
            children.Append(made);
            return made;
        };

        nameLabel_ = label(L"label_character_name");
        // May stay null. SetSession reaches it through a dynamic_cast, which turns both null and a
        // control of another type into "no picture to set".
        difficultyPicture_ = FindPanelControl(*this, L"pic_difficulty_icon");
        areaLabel_ = label(L"label_area_name");
        levelLabel_ = label(L"label_level");
        attributeValues_ = {label(L"label_strength_value"), label(L"label_dexterity_value"), label(L"label_intelligence_value")};
        summaryFrame_ = FindPanelControl(*this, L"frame_character_summary");
        // The summary table is appended to this frame and takes its size from it, so a frame has
        // to exist before the table is made.
        if (summaryFrame_ == nullptr)
        {
            LOG_WARN(L"The character panel's layout has no \"frame_character_summary\"; an empty frame stands in for it");
            auto* frame = new Standard::Frame();
            frame->SetName(L"frame_character_summary");
            children.Append(frame);
            summaryFrame_ = frame;
        }

        for (Standard::AdvancedLabel* label : {nameLabel_, areaLabel_, levelLabel_, attributeValues_[0], attributeValues_[1], attributeValues_[2]})
            OutlinePanelLabel(label);
        const wchar_t* const attributeNames[3][2] = {{L"label_strength", L"Strength"}, {L"label_dexterity", L"Dexterity"},
                                                     {L"label_intelligence", L"Intelligence"}};
        // A missing caption is simply skipped, unlike the value labels, which UpdateAttributes
        // writes to without a check.
        for (const auto& [name, text] : attributeNames)
            if (Standard::AdvancedLabel* label = FindPanelLabel(*this, name))
            {
                OutlinePanelLabel(label);
                label->ClearText();
                label->SetText(text);
            }
        for (std::size_t i = 0; i < 3; ++i)
            SetHoverText(*attributeValues_[i], kPanelAttributeHover[i]);

        if (!gCharacterPanelStyleRead)
        {
            gCharacterPanelStyleRead = true;
            gCharacterPanelFrameMargin = StyleNumber(L"$characterPanelFrameMargin");
            gCharacterPanelRowHeight = StyleNumber(L"$characterPanelRowHeight");
        }

        experienceLabel_ = new Standard::AdvancedLabel();
        children.Append(experienceLabel_);
        experienceLabel_->SetFont(headerFont_);
        // The cast is unchecked and relies on Clone returning the same type as the label it is
        // called on.
        remainingLabel_ = static_cast<Standard::AdvancedLabel*>(experienceLabel_->Clone());
        children.Append(remainingLabel_);
        // The empty texts serve to create the popups; OnExperienceChanged later fetches them as
        // attached controls and fills them in.
        SetHoverText(*levelLabel_, L"");
        SetHoverText(*experienceLabel_, L"");
        // Both labels start hidden, yet OnExperienceChanged keeps their texts current, and the
        // getters hand them out.
        experienceLabel_->SetVisible(false);
        remainingLabel_->SetVisible(false);

        classPicture_ = new Standard::Picture();
        children.Append(classPicture_);
        classPicture_->SetPosition(43.0f, 164.0f);

        summaryTable_ = new Standard::Table();
        summaryFrame_->children.Append(summaryTable_);
        PreparePanelTable(*summaryTable_);
        const float summaryWidth = summaryFrame_->GetWidth();
        const std::int32_t nameColumn = summaryTable_->AddColumn(L"Name", summaryWidth / 2.0f);
        const std::int32_t valueColumn = summaryTable_->AddColumn(L"Value", summaryWidth / 2.0f);
        // A negative index stands for no column and must not reach the vector: converted to size_t
        // it would become a huge index.
        for (std::int32_t column : {nameColumn, valueColumn})
            if (column >= 0)
                summaryTable_->columns[std::size_t(column)].alignment = Standard::Table::kAlignLeft;
        summaryTable_->rowHeight = static_cast<float>(summaryTable_->GetFont().GetSize());
        summaryTable_->SetSize(summaryFrame_->GetSize());
        // Replaces the even split given to AddColumn once the table has its size: in a frame 400
        // wide the names get 320 and the values 80.
        if (nameColumn >= 0)
            summaryTable_->SetColumnWidth(std::size_t(nameColumn), summaryWidth * 0.8f);
        if (valueColumn >= 0)
            summaryTable_->SetColumnWidth(std::size_t(valueColumn), summaryWidth * 0.2f);

        stack_ = new Layout::LayoutFrame();
        GetContentFrame()->children.Append(stack_);
        // Layout is held back while the children are added and sized; the ResumeLayout at the end
        // of Build is its counterpart and must stay reachable.
        stack_->SuspendLayout();
        stack_->SetAutoSize(true, true);
        stack_->SetY(508.0f);
        stack_->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        // The stack sizes itself to its content, so its vertical position has to be worked out
        // again whenever that size changes. The lambda takes the stack from the event argument and
        // captures nothing.
        stack_->SizeChanged.Subscribe([](Element* stack) { stack->CentreVertically(); });

        auto* box = new Layout::LayoutFrame();
        stack_->children.Append(box);
        box->SetBackground(ImageLibrary::Get().Find(L"Art/2DArt/UIImages/Background1"));
        box->SetBackgroundDisplayType(kBackgroundTile);
        box->SetAutoSize(true, true);
        box->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        BorderDefinition boxBorder = PanelBorder(L"Border3");
        boxBorder.colour = StyleColour(L"$defaultTabColour");
        box->SetBorderImages(boxBorder);
        box->SetPadding(PanelBorderPadding(boxBorder));

        selector_ = new SkillSelector();
        box->children.Append(selector_);
        selector_->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        selector_->SkillSelected.Subscribe(this, &CharacterPanel::OnSkillSelected);

        tabs_ = new Standard::TabContainer();
        box->children.Append(tabs_);
        tabs_->SetFont(StyleFont(L"$fontName", L"$globalFontSizeNormal"));
        tabs_->SetForegroundColour(StyleColour(L"$globalTextColour", 0xFFFFFFFFu));
        // Short enough that the skills' block fits between the backdrop and the panel's foot, which
        // ends above the HUD.
        tabs_->SetSizeXY(selector_->GetWidth(), kTabsHeight);
        tabs_->SetHorizontalAnchor(kAnchorCentre, 0.0f);

        // The flag picks the insertion index. The stack holds only the box at first: index 0 puts
        // the top image before it, and then Size(), now 2, puts the bottom image last, giving top,
        // box, bottom.
        for (const auto& [image, first] : {std::pair{L"Art/2DArt/UIImages/PanelFrameTop", true}, std::pair{L"Art/2DArt/UIImages/PanelFrameBottom", false}})
        {
            auto* frame = new Standard::Frame();
            frame->SetBackground(ImageLibrary::Get().Find(image));
            frame->SetBackgroundDisplayType(kBackgroundStretch);
            frame->SetSizeXY(ImageWidth(frame->GetBackground()), ImageHeight(frame->GetBackground()));
            // The images are decoration and should not take mouse input.
            frame->mouseEnabled = false;
            stack_->children.Insert(first ? 0 : stack_->children.Size(), frame);
            frame->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        }
        stack_->ResumeLayout();
    }

    // The contexts are few, so a linear search will do. The pointer stays owned by contexts_: it
    // survives growth of the vector, which moves only the shared pointers, but not
    // ClearStatDescriptions.
    StatContext* CharacterPanel::GetStatContext(const std::wstring& name) const
    {
        for (const auto& [contextName, context] : contexts_)
            if (contextName == name)
                return context.get();
        return nullptr;
    }

    // Can run twice in a row, first when the player is lost and again from SetSession: the
    // pointers are null by then and the listener steps are skipped. The listeners must be removed
    // before the pointers are cleared. session_ is left alone, so the skill bar subscription lasts
    // until SetSession.
    void CharacterPanel::ReleasePlayer()
    {
        player_.Watch(nullptr);
        if (playerComponent_ != nullptr)
            playerComponent_->RemoveListener(this);
        if (stats_ != nullptr)
            stats_->RemoveStatListener(*this);
        if (actor_ != nullptr)
            actor_->RemoveSkillListListener(this);
        playerComponent_ = nullptr;
        stats_ = nullptr;
        actor_ = nullptr;
        // The contexts listen to the player's stats and its skills' stats: none outlives them.
        ClearStatDescriptions();
        // Comes after the contexts are gone, so if the selector reports a changed selection here,
        // OnSkillSelected finds no "skill" context and returns.
        selector_->SetSkills({});
    }

    void CharacterPanel::SetSession(Sessions::InstanceSession* session)
    {
        // Passing the session that is already bound takes this path too: everything is released
        // and then built afresh, so no listener is registered twice.
        if (session_ != nullptr)
        {
            session_->SkillBarReceived.Unsubscribe(this, &CharacterPanel::OnSkillAssignmentChanged);
            ReleasePlayer();
        }
        session_ = session;
        if (session == nullptr)
            return;

        Game::GameObject* player = session->GetWorld().GetLocalPlayer();
        // The player and each of its three components may be missing independently, which is why
        // every later use tests its own pointer.
        if (player != nullptr)
        {
            player_.Watch(player);
            playerComponent_ = player->GetComponent<Game::Components::Player>("Player");
            actor_ = player->GetComponent<Game::Components::Actor>("Actor");
            stats_ = player->GetComponent<Game::Components::Stats>("Stats");
        }
        if (playerComponent_ != nullptr)
            playerComponent_->AddListener(this);
        if (stats_ != nullptr)
            stats_->AddStatListener(*this);
        if (actor_ != nullptr)
            actor_->AddSkillListListener(this);
        session->SkillBarReceived.Subscribe(this, &CharacterPanel::OnSkillAssignmentChanged);

        if (playerComponent_ != nullptr)
        {
            const std::uint32_t classId = playerComponent_->GetClass();
            if (const wchar_t* key = Game::GetCharacterClassKey(classId))
                classPicture_->SetSource(std::wstring(L"Art/2DArt/UIImages/Social/Icon") + key, true);
            else
                LOG_WARN(L"The character's class " << classId << L" names no class picture; the picture stays");
        }

        try
        {
            // Needs stats_ to be set already, because the "player" context is bound to its overlay
            // in there.
            ReadStatDescriptions();
        }
        catch (const ::Resource::Exception& error)
        {
            LOG_CRIT(L"The character panel's stat tables are incomplete: \"" << error.Name() << L"\": " << error.Message());
        }
        catch (const std::exception& error)
        {
            LOG_CRIT(L"The character panel's stat tables are incomplete: " << error.what());
        }
        // Also runs after a failed read and then builds tables from the descriptions added before
        // the error.
        BuildSummaryAndTabs();

        if (playerComponent_ != nullptr)
        {
            FontDescriptor font = nameLabel_->GetFont();
            font.ShrinkToFit(kSmallestNameSize, playerComponent_->GetName(), kNameWidth);
            nameLabel_->SetFont(font);
            nameLabel_->SetText(playerComponent_->GetName());
            levelLabel_->SetText(PanelAttributeText(playerComponent_->GetLevel()));
        }
        const auto* area = session->GetWorld().GetAreaRow().Get<Data::WorldAreas_Row>();
        if (area != nullptr)
        {
            // A null difficulty reference has no usable row index, so it is tested before
            // RowIndex. Index 0 selects the normal icon and 2 the merciless one; from 3 on the
            // picture keeps its source.
            if (auto* picture = dynamic_cast<Standard::Picture*>(difficultyPicture_); picture != nullptr && !area->GetDifficulty().IsNull())
            {
                static const wchar_t* const kDifficulties[3] = {L"Art/2DArt/UIImages/Social/DifficultyNormal", L"Art/2DArt/UIImages/Social/DifficultyCruel",
                                                                L"Art/2DArt/UIImages/Social/DifficultyMerciless"};
                const std::uint32_t difficulty = area->GetDifficulty().RowIndex();
                if (difficulty < 3)
                    picture->SetSource(kDifficulties[difficulty], true);
            }
            areaLabel_->SetText(std::wstring(area->Name()));
        }
        // The handlers are called by hand once, so that the labels show present values without
        // waiting for a first change.
        if (stats_ != nullptr)
            UpdateAttributes(stats_->GetOverlay());
        // Also overwrites the level text set above with the level worked out from the experience.
        if (playerComponent_ != nullptr)
            OnExperienceChanged(playerComponent_->GetExperience());
        if (actor_ != nullptr)
            OnSkillsChanged(*actor_);
        // The "player" context was bound before its entries and views were added, so its tables
        // are filled here. A "skill" context without a source is unbound and is passed over.
        for (const auto& [name, context] : contexts_)
            if (context->IsBound())
                context->RefreshAll();
    }

    // Takes any stat lookup, so the same code serves the first fill from the overlay and the later
    // change notices.
    void CharacterPanel::UpdateAttributes(const Stats::StatLookup& stats)
    {
        const int indices[3] = {kStrengthStat, kDexterityStat, kIntelligenceStat};
        for (std::size_t i = 0; i < 3; ++i)
            attributeValues_[i]->SetText(PanelAttributeText(stats.GetStatValue(indices[i])));
    }

    void CharacterPanel::OnStatChanged(const Stats::StatLookup& changed, int stat)
    {
        // A change to one attribute rewrites all three labels, so the lookup passed in has to
        // answer for all three stats, not just the changed one.
        if (stat == kStrengthStat || stat == kDexterityStat || stat == kIntelligenceStat)
            UpdateAttributes(changed);
    }

    // Derives the level from the experience total through the threshold table instead of asking
    // the player component. With 600 experience and a next threshold of 1000, the remaining label
    // gets 400, and the same hover text goes to the level and experience popups.
    void CharacterPanel::OnExperienceChanged(std::uint32_t experience)
    {
        const std::int32_t level = Data::GetLevelForExperience(experience);
        experienceLabel_->SetText(GroupDigits(experience, locale_));
        levelLabel_->SetText(std::to_wstring(level));
        Element* levelHover = levelLabel_->GetAttachedControl(kAttachCursor);
        Element* experienceHover = experienceLabel_->GetAttachedControl(kAttachCursor);
        std::wstring hover;
        // From level 100 on no further threshold is looked up, so the highest level passed to
        // GetLevelThreshold is 100.
        if (level >= 100)
        {
            hover = kPanelMaxLevel;
            remainingLabel_->SetText(std::wstring(L"[") + kPanelMaxLevel + L"]");
        }
        else
        {
            const std::uint32_t next = Data::GetLevelThreshold(level + 1);
            // A table whose thresholds do not rise leaves nothing remaining rather than wrapping.
            const std::uint32_t remaining = next > experience ? next - experience : 0;
            remainingLabel_->SetText(GroupDigits(remaining, locale_));
            hover = L"Next level (" + std::to_wstring(level + 1) + L") requires " + GroupDigits(next, locale_) + L" experience \n\t" +
                    GroupDigits(remaining, locale_) + L" remaining";
        }
        // The dynamic_cast of a null popup yields null, so a label without an attached popup is
        // skipped.
        for (Element* popup : {levelHover, experienceHover})
            if (auto* label = dynamic_cast<Standard::AdvancedLabel*>(popup))
                label->SetText(hover);
    }

    void CharacterPanel::OnSkillsChanging(Game::Components::Actor&)
    {
        // The bound overlay belongs to a skill in the list that is about to change, so the context
        // lets go of it beforehand. A new binding comes through OnSkillSelected.
        if (StatContext* skill = GetStatContext(L"skill"))
            skill->BindSource(nullptr);
    }

    void CharacterPanel::OnSkillsChanged(Game::Components::Actor& actor)
    {
        // Remembers the assignment this list was shown with; OnSkillAssignmentChanged compares
        // against it to skip needless refills.
        if (session_ != nullptr)
            skillAssignment_ = session_->GetSkillBar();
        selector_->SetSkills(actor.GetSkills());
    }

    void CharacterPanel::OnSkillAssignmentChanged(const std::array<std::uint8_t, 6>& mouse, const std::array<std::uint8_t, 10>& keys)
    {
        // Joins both arrays into the form of skillAssignment_: the mouse bytes take 0 to 5 and the
        // keys 6 to 15. The comparison only works while GetSkillBar uses the same order.
        std::array<std::uint8_t, 16> now{};
        std::copy(mouse.begin(), mouse.end(), now.begin());
        std::copy(keys.begin(), keys.end(), now.begin() + 6);
        // An unchanged bar leaves the strip alone. After the player is lost actor_ is null while
        // the session can still send bars, so that case ends here too.
        if (now == skillAssignment_ || actor_ == nullptr)
            return;
        // The joined array is not stored here: OnSkillsChanged reads the bar from the session
        // again.
        OnSkillsChanged(*actor_);
    }

    void CharacterPanel::OnSkillSelected(const SkillPtr& skill)
    {
        StatContext* context = GetStatContext(L"skill");
        if (context == nullptr)
            return;
        // A null skill and a skill without an overlay both unbind the context; the skill is handed
        // over only together with its overlay.
        Stats::StatOverlay* overlay = skill ? skill->GetOverlay() : nullptr;
        context->BindSource(overlay, overlay != nullptr ? skill : nullptr);
    }

    void CharacterPanel::ClearStatDescriptions()
    {
        // The contexts are shared, so dropping the pointers alone would not end one that is held
        // elsewhere; hence the explicit Clear. It also comes before the tabs are removed, since
        // the contexts' views were made on tables inside those pages.
        for (auto& [name, context] : contexts_)
            context->Clear();
        contexts_.clear();
        groups_.clear();
        groupOrder_.clear();
        if (tabs_ != nullptr)
            tabs_->RemoveAllTabs();
    }

    void CharacterPanel::AddStatDescription(const std::wstring& contextName, const std::wstring& group, const std::wstring& title,
                                            std::shared_ptr<const Stats::PlainStatDescription> description)
    {
        StatContext* context = GetStatContext(contextName);
        // A description may name a context other than the two made in advance; it gets one on
        // first use, which starts without a source.
        if (context == nullptr)
        {
            contexts_.emplace_back(contextName, std::make_shared<StatContext>());
            context = contexts_.back().second.get();
        }
        auto& groups = groups_[contextName];
        // The map in groups_ sorts its keys, so the order of first appearance is kept separately
        // for the tabs. If "B", "A", "B" arrive, groupOrder_ holds "B", "A".
        if (!groups.contains(group))
            groupOrder_[contextName].push_back(group);
        // A description is filed under its first stat, so it must have at least one. This has to
        // be read before the description is moved away on the next step.
        groups[group].push_back(description->GetStats().front());
        context->AddEntry(title, std::move(description));
    }

    void CharacterPanel::ReadStatDescriptions()
    {
        ClearStatDescriptions();
        // "player" must be added first, because the binding below reaches it through front().
        contexts_.emplace_back(L"player", std::make_shared<StatContext>());
        contexts_.emplace_back(L"skill", std::make_shared<StatContext>());
        if (stats_ != nullptr)
            contexts_.front().second->BindSource(&stats_->GetOverlay());
        // Descriptions are added one by one as they are read, so those delivered before an
        // exception remain.
        ReadCharacterStatDescriptions(kCharacterStatDescriptionsPath,
                                      [this](const std::wstring& context, const std::wstring& group, const std::wstring& title,
                                             std::shared_ptr<const Stats::PlainStatDescription> description) {
                                          AddStatDescription(context, group, title, std::move(description));
                                      });
    }

    // Needs contexts_, groups_ and groupOrder_ filled. The player's "Summary" group goes to the
    // fixed summary table; the other groups each get a tab with a table of their own.
    void CharacterPanel::BuildSummaryAndTabs()
    {
        StatContext* player = GetStatContext(L"player");
        const auto playerGroups = groups_.find(L"player");
        if (player != nullptr && playerGroups != groups_.end())
            if (const auto summary = playerGroups->second.find(L"Summary"); summary != playerGroups->second.end() && !summary->second.empty())
                player->AddView(std::make_shared<StatsTableView>(summary->second, *summaryTable_));

        tabs_->RemoveAllTabs();
        const FontDescriptor tabFont = StyleFont(L"$fontNameSmallcaps", L"$globalFontSizeSmall");
        const BorderDefinition pageBorder = PanelBorder(L"Border2");
        const FloatRect pagePadding = PanelBorderPadding(pageBorder);
        // This order puts the skill's tabs ahead of the player's.
        for (const wchar_t* contextName : {L"skill", L"player"})
        {
            StatContext* context = GetStatContext(contextName);
            const auto order = groupOrder_.find(contextName);
            if (context == nullptr || order == groupOrder_.end())
                continue;
            for (const std::wstring& group : order->second)
            {
                // Only the player's "Summary" is left out, as it already has its table; a skill
                // group of that name would still get a tab.
                if (std::wstring_view(contextName) == L"player" && group == L"Summary")
                    continue;
                Standard::Frame* page = tabs_->AddTab(group);
                if (page == nullptr)
                    continue;
                page->SetPropagateProperties(false);
                auto* frame = new Standard::Frame();
                page->children.Append(frame);
                frame->SetAutoSpan(true, true);
                frame->SetBorderImages(pageBorder);
                frame->SetPadding(pagePadding);
                auto* table = new Standard::Table();
                frame->children.Append(table);
                table->SetFont(tabFont);
                PreparePanelTable(*table);
                // 672 and 168 add up to 840 and keep the summary table's split of 80 to 20
                // percent.
                const std::int32_t name = table->AddColumn(L"Name", 672.0f);
                const std::int32_t value = table->AddColumn(L"Value", 168.0f);
                for (std::int32_t column : {name, value})
                    if (column >= 0)
                        table->columns[std::size_t(column)].alignment = Standard::Table::kAlignLeft;
                table->rowHeight = static_cast<float>(tabFont.GetSize());
                table->SetAutoSpan(true, true);
                table->SetForegroundColour(StyleColour(L"$globalLabelTextColour", 0xFFFFFFFFu));
                table->mouseEnabled = true;
                // The lookup with [] adds no empty entry, because AddStatDescription puts a group
                // into groupOrder_ and groups_ in the same call. The view fills nothing by itself
                // here; SetSession refreshes the bound contexts afterwards.
                context->AddView(std::make_shared<StatsTableView>(groups_[contextName][group], *table));
            }
        }
    }
}
