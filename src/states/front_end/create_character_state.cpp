/*
 * Runs the character-creation form and sends the chosen name, league and class over the shared
 * login session. Enter loads the layout and FindControls wires it; input handlers then change the
 * selection or set flags, and FrameMove does the deferred work: closing, refilling the league list
 * and fading in the class text. A class choice goes through SelectClass to ShowClass, which also
 * swaps the spoken lines; their start and end come back through OnStreamStarted and
 * OnStreamFinished. Exit drops the control pointers while the session subscription and fading
 * lines live on, so late callbacks have to check active_.
 */
#include "states/front_end/create_character_state.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "audio/sound_system.h"
#include "data/character_tables.h"
#include "data/level_tables.h"
#include "data/realm_tables.h"
#include "network/login_session.h"
#include "state_stack/state_stack.h"
#include "states/front_end/front_end_controls.h"
#include "states/front_end/login_screen_parts.h"
#include "states/front_end/pre_game_scene.h"
#include "ui/controls/properties.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/combo_box.h"
#include "ui/controls/standard/text_box.h"
#include "ui/controls/style_variables.h"
#include "ui/controls/ui_root.h"
#include "ui/image_library.h"
#include "utility/log.h"
#include "utility/string_conversion.h"

namespace States
{
    using UI::Controls::Element;
    using UI::Controls::KeyEventArgs;
    using UI::Controls::MouseEventArgs;
    using UI::Controls::Standard::Button;
    using UI::Controls::Standard::ComboBox;
    using UI::Controls::Standard::TextBox;

    namespace
    {
        // The position in this table is the class index that the overlays, the scene and the
        // create request share, so the order must not change. kCreationIntroFolders is indexed the
        // same way. Index 0 gets no overlay, because FindControls starts at 1.
        constexpr const wchar_t* kCreationClassKeys[] = {L"StrDexInt", L"Str", L"Dex", L"Int", L"StrDex", L"StrInt", L"DexInt"};
        // The wanderer speaks the brute's line.
        constexpr const wchar_t* kCreationIntroFolders[] = {L"Str", L"Str", L"Dex", L"Int", L"StrDex", L"StrInt", L"DexInt"};
        // The two headings differ by one line break: this one is used for a highlighted league and
        // when the box loses focus, the other after a refill of the list.
        constexpr const wchar_t* kCreationHardcoreHeading = L"Hardcore League\n\n";
        constexpr const wchar_t* kCreationHardcoreHeadingRefilled = L"Hardcore League\n";
        // Wait before a chosen class's introduction is first heard; OnStreamFinished opens it
        // again with the longer wait of kCreationIntroRepeat.
        constexpr float kCreationIntroDelay = 2.0f;
        constexpr float kCreationIntroRepeat = 20.0f;
        constexpr float kCreationFirstLineDelay = 0.5f;
        constexpr float kCreationLinePause = 30.0f;
        constexpr float kCreationLeaveFade = 3.0f;
        constexpr float kCreationLineFade = 2.0f;

        // Milliseconds cut to 32 bits: the count starts again from 0 after 2^32 ms, about 49.7
        // days. The values are for comparing moments close together, as the class fade does.
        std::uint32_t CreationTickCount()
        {
            const auto now = std::chrono::steady_clock::now().time_since_epoch();
            return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
        }

        // Tests the bit of value 2 in the first flag: 3 and 6 need a password, 1 and 4 do not.
        bool LeagueNeedsPassword(const Network::LeagueRecord& league) { return (league.flags[0] & 2) != 0; }

        // The class's name for an error text; the class-name lookup is built when first needed.
        std::string CreationClassNameForError(int classIndex)
        {
            std::wstring name = Data::GetClassName(classIndex);
            if (name.empty())
            {
                // This runs while the text of another exception is being put together, so a
                // failure here is logged and the name stays empty; letting it out would hide the
                // error being reported.
                try
                {
                    Data::BuildCharacterAndLevelTables();
                    name = Data::GetClassName(classIndex);
                }
                catch (const std::exception& e)
                {
                    LOG_WARN(L"Class names could not be read: " << Utility::ToWideStringReplacingInvalid(e.what()));
                }
            }
            return Utility::ToNarrowString(name);
        }

        // A control of the creation screen that the screen can do without: missing, it is reported
        // and the screen goes on without it.
        template <typename T>
        T* FindCreationControl(Element* parent, const std::wstring& path)
        {
            // Children of a missing frame return null without a warning, since the missing frame
            // itself was already reported.
            if (parent == nullptr)
                return nullptr;
            Element* found = parent->children.FindByPath(path);
            T* typed = dynamic_cast<T*>(found);
            if (typed == nullptr)
                LOG_WARN(CreateCharacterState::kLayoutPath << L" has no control \"" << path << L"\" of the kind the screen needs");
            return typed;
        }

        void SetCreationLabelForeground(Element* control, std::uint32_t colour)
        {
            if (control != nullptr)
                if (UI::Controls::Appearance* appearance = control->GetAppearance())
                    appearance->SetForegroundColour(colour);
        }
    }

    // The ship scene the pre-game state shows, as the creation screen uses it.
    class CreateCharacterState::ShipChoice final : public ClassChoiceScene
    {
    public:
        void SelectClass(int classId) override { ship->SelectClass(classId); }
        void HighlightClass(int classId) override { ship->HighlightClass(classId); }
        int GetHighlightedClass() const override { return ship->GetHighlightedClass(); }
        // Borrowed from the host's scenery. Scene() sets it before it hands this object out, and
        // again on later calls, so a changed scenery is picked up; the methods above use it
        // without a null check.
        Client::PreGameScene* ship = nullptr;
    };

    const wchar_t* CreateCharacterState::ClassKey(int classIndex)
    {
        return classIndex >= 0 && classIndex < 7 ? kCreationClassKeys[classIndex] : L"";
    }

    std::wstring CreateCharacterState::ClassRowId(int classIndex)
    {
        // Class 1 gives "Metadata/Characters/Str/Str"; index 7 has an empty key and gives an empty
        // id, not a path with a hole in it.
        const std::wstring key = ClassKey(classIndex);
        return key.empty() ? std::wstring() : L"Metadata/Characters/" + key + L"/" + key;
    }

    std::wstring CreateCharacterState::IntroductionLine(int classIndex)
    {
        if (classIndex < 0 || classIndex >= 7)
            return {};
        return std::wstring(L"Audio/Dialogue/Character/") + kCreationIntroFolders[classIndex] + L"/Intro/Intro.ogg";
    }

    // Built on first use and kept for the whole run, so the reference stays valid.
    // PlayNextDialogueLine indexes it modulo kDialogueLineCount without a range check; that
    // constant must not exceed the six entries.
    const std::vector<std::wstring>& CreateCharacterState::DialogueCycle()
    {
        static const std::vector<std::wstring> cycle{L"Audio/Dialogue/Guard_1.ogg", L"Audio/Dialogue/GuardPersonal_1.ogg",
                                                     L"Audio/Dialogue/Guard_2.ogg", L"Audio/Dialogue/Guard_3.ogg",
                                                     L"Audio/Dialogue/GuardPersonal_2.ogg", L"Audio/Dialogue/Guard_4.ogg"};
        return cycle;
    }

    CreateCharacterState::CreateCharacterState(StateStack& stack, Services services)
        : State(L"CreateCharacterState", false, false, false), stack_(stack), services_(std::move(services)),
          shipChoice_(std::make_unique<ShipChoice>())
    {
        // Fills the services the caller left empty, so errorText, tickCount and openLine can be
        // called without a check. scene and markCreationDone may stay empty and are tested where
        // they are used.
        if (!services_.errorText)
            services_.errorText = &Data::GetBackendErrorText;
        if (!services_.tickCount)
            services_.tickCount = &CreationTickCount;
        if (!services_.openLine)
            services_.openLine = [](const std::wstring& path) { return std::make_unique<Audio::Stream>(Audio::Stream::Dialogue, path, false); };
    }

    CreateCharacterState::~CreateCharacterState()
    {
        // The shared session may outlive the screen, so it must not keep a handler on it.
        // Unsubscribe does nothing if Exit has already run.
        if (session_)
            session_->OnCreateCharacterResult.Unsubscribe(this, &CreateCharacterState::OnCreateResult);
        Unsubscribe();
        // The streams go before the listener they tell.
        dialogueLine_.reset();
        introductionLine_.reset();
        fading_.clear();
    }

    // The subscription lasts across Exit, which is why OnCreateResult has to check active_. Null
    // detaches the screen; the same session given twice ends up subscribed once.
    void CreateCharacterState::SetLoginSession(std::shared_ptr<Sessions::LoginSession> session)
    {
        if (session_)
            session_->OnCreateCharacterResult.Unsubscribe(this, &CreateCharacterState::OnCreateResult);
        session_ = std::move(session);
        if (session_)
            session_->OnCreateCharacterResult.Subscribe(this, &CreateCharacterState::OnCreateResult);
    }

    void CreateCharacterState::SetUIArea(UI::Controls::UIRoot* root, Element* area)
    {
        uiRoot_ = root;
        area_ = area;
    }

    void CreateCharacterState::SetScreenArea(PreGameHost* host, Element* area)
    {
        host_ = host;
        uiRoot_ = nullptr;
        area_ = area;
    }

    // Stores the list without touching the box, which may not exist yet. FrameMove refills it when
    // leaguesChanged_ is set and the box is there, so a call before Enter is not lost.
    void CreateCharacterState::SetLeagues(const std::wstring& defaultLeague, const std::vector<Network::LeagueRecord>& leagues)
    {
        leagueName_ = defaultLeague;
        leagues_ = leagues;
        leaguesChanged_ = true;
    }

    Element* CreateCharacterState::GetOverlay(int classIndex) const
    {
        for (const auto& [overlay, index] : overlayClasses_)
            if (index == classIndex)
                return overlay;
        return nullptr;
    }

    ClassChoiceScene* CreateCharacterState::Scene()
    {
        // A scene given by the services takes precedence, even when it returns null. Otherwise the
        // host's scenery is used if it is a ship; with neither, callers get null and go on without
        // a scene.
        if (services_.scene)
            return services_.scene();
        auto* scenery = host_ != nullptr ? dynamic_cast<ShipScenery*>(host_->GetScenery()) : nullptr;
        if (scenery == nullptr)
            return nullptr;
        shipChoice_->ship = &scenery->GetShip();
        return shipChoice_.get();
    }

    int CreateCharacterState::HighlightedClass()
    {
        ClassChoiceScene* scene = Scene();
        return scene != nullptr ? scene->GetHighlightedClass() : kNoClass;
    }

    // --- Enter and Exit ---------------------------------------------------------------------------

    void CreateCharacterState::Enter()
    {
        if (uiRoot_ == nullptr && area_ != nullptr)
            uiRoot_ = area_->GetUIRoot();
        if (uiRoot_ == nullptr || area_ == nullptr)
            throw std::runtime_error("CreateCharacterState entered without the front end's UI");
        // Remembers the root that got the subscriptions, as uiRoot_ may be replaced by a later
        // hand-out before Unsubscribe runs.
        inputRoot_ = uiRoot_;
        inputRoot_->unhandledInput.keyDown.Subscribe(this, &CreateCharacterState::OnUnhandledKey);
        inputRoot_->unhandledInput.mouseMove.Subscribe(this, &CreateCharacterState::OnUnhandledMouseMove);
        inputRoot_->unhandledInput.mouseDown.Subscribe(this, &CreateCharacterState::OnUnhandledMouseDown);
        active_ = true;
        try
        {
            area_->LoadLayout(kLayoutPath);
            cancelRequested_ = false;
            FindControls();
        }
        catch (...)
        {
            // Nothing of the failed visit stays: no controls, no subscriptions, no sound.
            Unsubscribe();
            area_->children.Clear();
            ForgetControls();
            active_ = false;
            throw;
        }
        FocusName();
        // A line left from the last visit is still fading out; it is brought back so that two
        // guard lines do not overlap.
        if (dialogueLine_)
            dialogueLine_->FadeIn(kCreationLineFade);
        else
            PlayNextDialogueLine(kCreationFirstLineDelay);
        SetMusicMultiplier(1.0f);
    }

    // Controls looked up through FindCreationControl may be missing and then stay null, so code
    // using them has to expect that; a missing class overlay throws and Enter undoes the visit.
    // The frames come before the controls that are looked up inside them.
    void CreateCharacterState::FindControls()
    {
        mainFrame_ = FindCreationControl<Element>(area_, L"cc_main_frame");
        nameBox_ = FindCreationControl<TextBox>(mainFrame_, L"name_frame.name_textbox");
        passwordFrame_ = FindCreationControl<Element>(mainFrame_, L"password_frame");
        passwordBox_ = FindCreationControl<TextBox>(mainFrame_, L"password_frame.password_textbox");
        cancelButton_ = FindCreationControl<Button>(mainFrame_, L"cancel_button");
        createButton_ = FindCreationControl<Button>(mainFrame_, L"create_button");
        message_ = FindCreationControl<Element>(area_, L"message");
        Element* comboFrame = FindCreationControl<Element>(mainFrame_, L"combobox_frame");
        leagueBox_ = FindCreationControl<ComboBox>(comboFrame, L"league_combobox");
        leagueFrame_ = FindCreationControl<Element>(area_, L"cc_league_frame");
        leagueDescription_ = FindCreationControl<Element>(leagueFrame_, L"league_description_label");
        if (passwordBox_ != nullptr)
            passwordBox_->placeholder = L"[Enter league password here]";
        if (mainFrame_ != nullptr)
            mainFrame_->MouseDown.Subscribe(this, &CreateCharacterState::OnMainFrameMouseDown);
        if (leagueFrame_ != nullptr)
        {
            leagueFrame_->VisibilityChanged.Subscribe(this, &CreateCharacterState::OnLeagueFrameMoved);
            leagueFrame_->SizeChanged.Subscribe(this, &CreateCharacterState::OnLeagueFrameMoved);
        }
        if (nameBox_ != nullptr)
            nameBox_->TextInserted.Subscribe(this, &CreateCharacterState::OnNameInserted);
        if (leagueBox_ != nullptr)
        {
            leagueBox_->SelectionChanged.Subscribe(this, &CreateCharacterState::OnLeagueSelected);
            leagueBox_->HighlightChanged.Subscribe(this, &CreateCharacterState::OnLeagueHighlighted);
            leagueBox_->FocusLost.Subscribe(this, &CreateCharacterState::OnLeagueFocusLost);
            leagueBox_->MouseEnter.Subscribe(this, &CreateCharacterState::OnLeagueMouseEnter);
            leagueBox_->MouseLeave.Subscribe(this, &CreateCharacterState::OnLeagueMouseLeave);
        }
        if (leagueDescription_ != nullptr)
            leagueDescription_->SizeChanged.Subscribe(this, &CreateCharacterState::OnDescriptionSized);

        // Starts at 1: class 0 has no overlay and so cannot be chosen on this screen.
        for (int index = 1; index < 7; ++index)
        {
            Element* overlay = area_->children.FindByPath(std::wstring(L"class_overlay_") + kCreationClassKeys[index]);
            if (overlay == nullptr)
                throw std::runtime_error("Missing overlay for class \"" + CreationClassNameForError(index) + "\"");
            overlay->SetVisible(true);
            overlay->MouseDown.Subscribe(this, &CreateCharacterState::OnOverlayMouseDown);
            overlay->MouseMove.Subscribe(this, &CreateCharacterState::OnOverlayMouseMove);
            if (Element* portrait = overlay->children.FindByPath(L"class_portrait"))
                if (UI::Controls::Appearance* appearance = portrait->GetAppearance())
                {
                    // A table that cannot be read costs the portrait but not the screen: the
                    // exception is logged here and does not reach Enter's handler.
                    try
                    {
                        const auto table = Data::GetCharactersTable();
                        const Data::RowReference row = Data::FindRowById(table, ClassRowId(index));
                        if (!row.IsNull())
                        {
                            appearance->SetBackground(
                                UI::ImageLibrary::Get().FindTextureImage(std::wstring(row.Get<Data::Characters_Row>()->Portrait())));
                            appearance->SetBackgroundDisplayType(1);
                        }
                    }
                    catch (const std::exception& e)
                    {
                        LOG_WARN(L"No portrait for class " << kCreationClassKeys[index] << L": " << Utility::ToWideStringReplacingInvalid(e.what()));
                    }
                }
            overlayClasses_[overlay] = index;
        }

        selectedOverlay_ = nullptr;
        classNameLabel_ = FindCreationControl<Element>(area_, L"class_info.class_name");
        classDescriptionLabel_ = FindCreationControl<Element>(area_, L"class_info.class_description");
        // Taken before a fade writes its own alpha into the label; UpdateClassFade reuses the red,
        // green and blue of this colour for both labels.
        if (classNameLabel_ != nullptr)
            if (UI::Controls::Appearance* appearance = classNameLabel_->GetAppearance())
                labelColour_ = appearance->GetForegroundColour();
        fadeProgress_ = 0.0f;
        classShown_ = false;
        if (createButton_ != nullptr)
            createButton_->Click.Subscribe(this, &CreateCharacterState::OnButton);
        if (cancelButton_ != nullptr)
            cancelButton_->Click.Subscribe(this, &CreateCharacterState::OnButton);
    }

    void CreateCharacterState::Exit()
    {
        // Scene, overlay and labels are reset while the pointers are still valid. ShowClass also
        // hands a playing introduction to fading_, so it can end after the controls are gone.
        if (ClassChoiceScene* scene = Scene())
            scene->SelectClass(kNoClass);
        if (selectedOverlay_ != nullptr)
            selectedOverlay_->SetEnabled(true);
        ShowClass(kNoClass);
        active_ = false;
        Unsubscribe();
        if (area_ != nullptr)
            area_->children.Clear();
        ForgetControls();
        // The lines fade out; their end starts nothing new since the screen is no longer active.
        if (dialogueLine_ && (dialogueLine_->StartDelay() > 0.0f || !dialogueLine_->IsRegistered()))
            dialogueLine_.reset();
        else if (dialogueLine_)
            dialogueLine_->FadeOut(kCreationLeaveFade);
        if (introductionLine_ && (introductionLine_->StartDelay() > 0.0f || !introductionLine_->IsRegistered()))
            introductionLine_.reset();
        else if (introductionLine_)
            introductionLine_->FadeOut(kCreationLeaveFade);
        SetMusicMultiplier(1.0f);
    }

    void CreateCharacterState::Unsubscribe()
    {
        // A null inputRoot_ means nothing is subscribed, so Exit, the destructor and a failed
        // Enter can all call this. The controls' own events are not undone here; Exit and a failed
        // Enter clear those controls from the area.
        if (inputRoot_ == nullptr)
            return;
        inputRoot_->unhandledInput.keyDown.Unsubscribe(this, &CreateCharacterState::OnUnhandledKey);
        inputRoot_->unhandledInput.mouseMove.Unsubscribe(this, &CreateCharacterState::OnUnhandledMouseMove);
        inputRoot_->unhandledInput.mouseDown.Unsubscribe(this, &CreateCharacterState::OnUnhandledMouseDown);
        inputRoot_ = nullptr;
    }

    void CreateCharacterState::ForgetControls()
    {
        mainFrame_ = passwordFrame_ = message_ = leagueFrame_ = leagueDescription_ = nullptr;
        nameBox_ = passwordBox_ = nullptr;
        cancelButton_ = createButton_ = nullptr;
        leagueBox_ = nullptr;
        // The keys are pointers to elements the area has dropped; a stale entry could match a new
        // element at the same address.
        overlayClasses_.clear();
        selectedOverlay_ = classNameLabel_ = classDescriptionLabel_ = nullptr;
        className_.clear();
        classDescription_.clear();
        classShown_ = false;
        fadeStart_ = 0;
    }

    void CreateCharacterState::FocusName()
    {
        if (nameBox_ != nullptr && nameBox_->GetUIRoot() != nullptr)
            nameBox_->GetUIRoot()->SetFocus(nameBox_);
    }

    // --- Frame ------------------------------------------------------------------------------------

    void CreateCharacterState::FrameMove(std::uint64_t, std::uint32_t elapsed)
    {
        if (cancelRequested_)
        {
            // Cleared by the next Enter: the top goes once, however many frames pass meanwhile.
            if (stack_.GetTopState().get() == this)
                PopWhenDone(stack_, true);
            return;
        }
        if (leaguesChanged_ && leagueBox_ != nullptr)
            RefillLeagues();
        UpdateClassFade(elapsed);
    }

    void CreateCharacterState::RefillLeagues()
    {
        leagueBox_->ClearItems();
        int matched = -1;
        for (std::size_t i = 0; i < leagues_.size(); ++i)
        {
            // The item's value is the league's index in leagues_; OnLeagueSelected,
            // OnLeagueHighlighted and OnLeagueFocusLost use it to get back to the record.
            leagueBox_->AddItem(leagues_[i].name, static_cast<std::int32_t>(i));
            // With leagues A, B, C and leagueName_ B, matched becomes 1. Of two leagues with the
            // same name the later one wins.
            if (leagues_[i].name == leagueName_)
                matched = static_cast<int>(i);
        }
        if (matched >= 0)
        {
            leagueBox_->SelectByValue(matched);
            FrontEndControls::SetText(leagueDescription_, LeagueText(leagues_[static_cast<std::size_t>(matched)], kCreationHardcoreHeadingRefilled));
        }
        else if (!leagueBox_->items.empty())
        {
            // The wanted league is not in the list: the item "Default" is taken if there is one,
            // else the first.
            const std::int32_t fallback = leagueBox_->FindItem(L"Default");
            if (fallback >= 0)
                leagueBox_->SetSelectedIndex(fallback);
            else
                leagueBox_->SetSelectedIndex(0);
            // The request and the password frame go by leagueName_, so it has to follow what the
            // box now shows.
            leagueName_ = leagueBox_->GetSelectedText();
        }
        UpdatePasswordFrame();
        leaguesChanged_ = false;
    }

    std::wstring CreateCharacterState::LeagueText(const Network::LeagueRecord& league, const wchar_t* hardcoreHeading) const
    {
        return (league.IsHardcore() ? std::wstring(hardcoreHeading) : std::wstring()) + league.description;
    }

    void CreateCharacterState::UpdatePasswordFrame()
    {
        if (passwordFrame_ == nullptr)
            return;
        // A league counts here only when its name matches and it needs a password; a name that is
        // not in the list hides the frame.
        const auto league = std::find_if(leagues_.begin(), leagues_.end(),
                                         [&](const Network::LeagueRecord& l) { return l.name == leagueName_ && LeagueNeedsPassword(l); });
        const bool isPrivate = league != leagues_.end();
        passwordFrame_->SetVisible(isPrivate);
        if (mainFrame_ == nullptr)
            return;
        // Starts from the style's height on each call, so repeated calls do not add up: 300 from
        // the style and a password frame of 40 give 340, and 300 again for an open league.
        float height = 0.0f;
        UI::Controls::TryGetStyleNumber(L"$ccMainFrameHeight", height);
        if (isPrivate)
            height += passwordFrame_->GetHeight();
        mainFrame_->SetHeight(height);
    }

    void CreateCharacterState::UpdateClassFade(std::uint32_t elapsed)
    {
        // Only a shown class fades in; without one the labels stay empty.
        if (classNameLabel_ == nullptr || !classShown_ || fadeProgress_ >= 1.0f)
            return;
        // Waits until the clock has moved past the moment ShowClass noted, so the fade does not
        // advance within the same tick.
        if (!(services_.tickCount() > fadeStart_))
            return;
        // Elapsed milliseconds times 0.0025, so a full fade takes 400 ms; a frame of 200 ms moves
        // it by 0.5, which gives alpha 127.
        fadeProgress_ = std::min(1.0f, fadeProgress_ + static_cast<float>(elapsed) * 0.001f * 2.5f);
        const auto alpha = static_cast<std::uint8_t>(fadeProgress_ * 255.0f);
        const std::uint32_t colour = (std::uint32_t(alpha) << 24) | (labelColour_ & 0x00FFFFFFu);
        SetCreationLabelForeground(classNameLabel_, colour);
        SetCreationLabelForeground(classDescriptionLabel_, colour);
        // The outline's alpha is part of the text markup, so both texts are written again with
        // each fade step; this is also where the class texts first reach the labels.
        const std::wstring outline = L"<outlinecolour:argb(" + std::to_wstring(alpha) + L",0,0,0)>{";
        FrontEndControls::SetText(classNameLabel_, outline + className_ + L"}");
        FrontEndControls::SetText(classDescriptionLabel_, outline + classDescription_ + L"}");
    }

    // --- Input ------------------------------------------------------------------------------------

    void CreateCharacterState::OnUnhandledKey(KeyEventArgs* args)
    {
        if (args->key == 13)
            OnButton(createButton_);
        else if (args->key == 27)
            OnButton(cancelButton_);
    }

    void CreateCharacterState::OnUnhandledMouseMove(MouseEventArgs*)
    {
        // A move reaches here when no control handled it, so the pointer has left the overlays and
        // the highlight is taken off; the scene is not called again if nothing is highlighted.
        if (ClassChoiceScene* scene = Scene(); scene != nullptr && scene->GetHighlightedClass() != kNoClass)
            scene->HighlightClass(kNoClass);
    }

    void CreateCharacterState::OnUnhandledMouseDown(MouseEventArgs*)
    {
        // Without a highlighted class the click hit none of the classes, so the choice is undone.
        // With one highlighted the choice stays.
        if (HighlightedClass() == kNoClass)
            Deselect();
    }

    void CreateCharacterState::Deselect()
    {
        if (selectedOverlay_ != nullptr)
            selectedOverlay_->SetEnabled(true);
        selectedOverlay_ = nullptr;
        ShowClass(kNoClass);
        if (ClassChoiceScene* scene = Scene())
            scene->SelectClass(kNoClass);
    }

    // Marked as handled so that a click on the form does not reach OnUnhandledMouseDown, which
    // could drop the chosen class.
    void CreateCharacterState::OnMainFrameMouseDown(Element*, MouseEventArgs* args) { args->handled = true; }

    void CreateCharacterState::OnOverlayMouseDown(Element* sender, MouseEventArgs* args)
    {
        args->handled = true;
        SelectClass(sender);
    }

    void CreateCharacterState::OnOverlayMouseMove(Element* sender, MouseEventArgs* args)
    {
        args->handled = true;
        const int index = ClassOf(sender != nullptr ? sender : selectedOverlay_);
        if (ClassChoiceScene* scene = Scene(); scene != nullptr && scene->GetHighlightedClass() != index)
            scene->HighlightClass(index);
    }

    int CreateCharacterState::ClassOf(Element* overlay) const
    {
        const auto found = overlayClasses_.find(overlay);
        return found == overlayClasses_.end() ? kNoClass : found->second;
    }

    // Takes out args->count characters from args->position, leaving the text that was there
    // before; a single typed character over the limit is lost the same way.
    void CreateCharacterState::OnNameInserted(TextBox* box, UI::Controls::TextChangeEventArgs* args)
    {
        // A paste that would pass the limit loses the whole pasted run, not only its tail.
        if (static_cast<std::size_t>(box->GetLength()) > kMaximumNameLength)
            box->DeleteChars(args->position, args->count);
    }

    // Goes from the selected row to its value and from there to the league, testing both ranges.
    // The name is cleared first, so a row or value out of range leaves it empty and not at the
    // previous league.
    void CreateCharacterState::OnLeagueSelected(ComboBox* box)
    {
        const std::int32_t selected = box->selected;
        leagueName_.clear();
        if (selected >= 0 && static_cast<std::size_t>(selected) < box->items.size())
        {
            const std::int32_t value = box->items[static_cast<std::size_t>(selected)].value;
            if (value >= 0 && static_cast<std::size_t>(value) < leagues_.size())
                leagueName_ = leagues_[static_cast<std::size_t>(value)].name;
        }
        UpdatePasswordFrame();
    }

    void CreateCharacterState::OnLeagueHighlighted(ComboBox* box, std::int32_t index)
    {
        std::int32_t value = -1;
        if (index >= 0 && static_cast<std::size_t>(index) < box->items.size())
            value = box->items[static_cast<std::size_t>(index)].value;
        if (value < 0 || static_cast<std::size_t>(value) >= leagues_.size())
        {
            if (leagueFrame_ != nullptr)
                leagueFrame_->SetVisible(false);
            return;
        }
        if (leagueDescription_ == nullptr)
            return;
        const std::wstring text = LeagueText(leagues_[static_cast<std::size_t>(value)], kCreationHardcoreHeading);
        // A hardcore league without a description still shows, as its heading makes the text
        // non-empty.
        if (leagueFrame_ != nullptr)
            leagueFrame_->SetVisible(!text.empty());
        FrontEndControls::SetText(leagueDescription_, text);
    }

    void CreateCharacterState::OnLeagueFocusLost(Element*)
    {
        if (leagueBox_ == nullptr)
            return;
        // Without a selection this falls back to the first league, index 0.
        std::int32_t value = 0;
        if (leagueBox_->selected >= 0 && static_cast<std::size_t>(leagueBox_->selected) < leagueBox_->items.size())
            value = leagueBox_->items[static_cast<std::size_t>(leagueBox_->selected)].value;
        if (value < 0 || static_cast<std::size_t>(value) >= leagues_.size())
            return;
        const Network::LeagueRecord& league = leagues_[static_cast<std::size_t>(value)];
        leagueName_ = league.name;
        if (leagueDescription_ == nullptr)
            return;
        if (leagueFrame_ != nullptr)
            leagueFrame_->SetVisible(false);
        // The text goes back from the last highlighted league to the selected one, ready for
        // OnLeagueMouseEnter, which shows whatever the label holds.
        FrontEndControls::SetText(leagueDescription_, LeagueText(league, kCreationHardcoreHeading));
    }

    void CreateCharacterState::OnLeagueMouseEnter(Element*, MouseEventArgs*)
    {
        if (leagueDescription_ != nullptr && leagueFrame_ != nullptr)
            leagueFrame_->SetVisible(!FrontEndControls::GetText(leagueDescription_).empty());
    }

    void CreateCharacterState::OnLeagueMouseLeave(Element*, MouseEventArgs*)
    {
        if (leagueDescription_ != nullptr && leagueFrame_ != nullptr)
            leagueFrame_->SetVisible(false);
    }

    void CreateCharacterState::OnLeagueFrameMoved(Element*)
    {
        if (leagueFrame_ == nullptr || leagueBox_ == nullptr)
            return;
        // Puts the frame at the right end of the league box and keeps its y: at scale 1 a box at x
        // 100 with width 200 gives x 300.
        const float x = (leagueBox_->GetScreenX() + leagueBox_->GetWidth()) * leagueBox_->GetScale().x;
        const float y = leagueFrame_->GetScreenY() * leagueFrame_->GetScale().y;
        leagueFrame_->SetScreenPosition({x, y});
    }

    void CreateCharacterState::OnDescriptionSized(Element*)
    {
        if (leagueFrame_ == nullptr || leagueBox_ == nullptr || leagueDescription_ == nullptr)
            return;
        const Element* parent = leagueFrame_->GetParent();
        const float parentY = parent != nullptr ? parent->GetScreenY() : 0.0f;
        // Places the frame so that its text ends at the box's top, in the parent's coordinates:
        // box at 400, text 120 high and parent at 50 give y 230.
        const float y = leagueBox_->GetScreenY() - leagueDescription_->GetHeight() - parentY;
        if (leagueFrame_->GetPosition().y != y)
            leagueFrame_->SetY(y);
    }

    // --- Classes ----------------------------------------------------------------------------------

    void CreateCharacterState::SelectClass(Element* overlay)
    {
        // The old overlay is enabled before the new one is disabled. With the same overlay chosen
        // twice this order leaves it disabled, as the chosen one has to be.
        if (selectedOverlay_ != nullptr)
            selectedOverlay_->SetEnabled(true);
        selectedOverlay_ = overlay;
        if (overlay != nullptr)
            overlay->SetEnabled(false);
        const int index = ClassOf(overlay);
        ShowClass(index);
        if (ClassChoiceScene* scene = Scene())
            scene->SelectClass(index);
    }

    // Switches text and voice to a class; an index outside 0 to 6 empties the labels and lets a
    // playing introduction fade out.
    void CreateCharacterState::ShowClass(int classIndex)
    {
        if (classIndex < 0 || classIndex >= 7)
        {
            FrontEndControls::SetText(classNameLabel_, std::wstring());
            FrontEndControls::SetText(classDescriptionLabel_, std::wstring());
            className_.clear();
            classDescription_.clear();
            classShown_ = false;
            RetireIntroduction();
            return;
        }
        // Emptied before the lookup, so a missing row or unreadable table does not leave the
        // previous class's text under the new one.
        className_.clear();
        classDescription_.clear();
        try
        {
            const auto table = Data::GetCharactersTable();
            const Data::RowReference row = Data::FindRowById(table, ClassRowId(classIndex));
            if (row.IsNull())
                LOG_WARN(L"No character row \"" << ClassRowId(classIndex) << L"\": the class shows without a name");
            else
            {
                className_ = std::wstring(row.Get<Data::Characters_Row>()->Name());
                classDescription_ = std::wstring(row.Get<Data::Characters_Row>()->Description());
            }
        }
        catch (const std::exception& e)
        {
            LOG_WARN(L"Character table could not be read: " << Utility::ToWideStringReplacingInvalid(e.what()));
        }
        // Set even when the texts could not be read: it also keeps OnStreamFinished from starting
        // the next guard line. The labels are filled later by UpdateClassFade.
        classShown_ = true;
        fadeProgress_ = 0.0f;
        fadeStart_ = services_.tickCount();
        // Must come before the assignment below, which would destroy the old line in mid-sound and
        // not let it fade.
        RetireIntroduction();
        introductionLine_ = OpenLine(IntroductionLine(classIndex));
        if (introductionLine_)
        {
            introductionLine_->AddListener(this);
            introductionLine_->SetStartDelay(kCreationIntroDelay);
            introductionLine_->Play(1.0f);
        }
        // The line's end finds classShown_ set and starts no other; if the class is deselected
        // before the fade is over, the next guard line follows.
        if (dialogueLine_)
            dialogueLine_->FadeOut(kCreationLineFade);
    }

    // --- Sound ------------------------------------------------------------------------------------

    std::unique_ptr<Audio::Stream> CreateCharacterState::OpenLine(const std::wstring& path)
    {
        // A missing or broken line leaves the screen silent, never without its form.
        try
        {
            return services_.openLine(path);
        }
        catch (const std::exception& e)
        {
            LOG_WARN(L"Dialogue line \"" << path << L"\" could not be opened: " << Utility::ToWideStringReplacingInvalid(e.what()));
            return nullptr;
        }
    }

    void CreateCharacterState::PlayNextDialogueLine(float delay)
    {
        const std::wstring& path = DialogueCycle()[dialogueIndex_];
        // Moved on before the line is opened, so a line that fails is not the one tried next;
        // after the last index it returns to 0.
        dialogueIndex_ = (dialogueIndex_ + 1) % kDialogueLineCount;
        dialogueLine_ = OpenLine(path);
        if (!dialogueLine_)
            return;
        dialogueLine_->SetStartDelay(delay);
        dialogueLine_->AddListener(this);
        dialogueLine_->Play(kDialogueGain);
    }

    // The move leaves introductionLine_ null, so the end of the fading line is taken by the last
    // branch of OnStreamFinished and does not repeat the introduction.
    void CreateCharacterState::RetireIntroduction() { Retire(std::move(introductionLine_), kCreationLeaveFade); }

    // Owns the line from here: one that is still waiting for its delay or unregistered is dropped
    // on return, as there is no sound to fade. Others live in fading_ until OnStreamFinished
    // removes them.
    void CreateCharacterState::Retire(std::unique_ptr<Audio::Stream> line, float seconds)
    {
        // A line without a device never ends, so it is not kept to fade either.
        if (!line || line->StartDelay() > 0.0f || !line->IsRegistered())
            return;
        line->FadeOut(seconds);
        fading_.push_back(std::move(line));
    }

    void CreateCharacterState::OnStreamFinished(Audio::Stream& stream)
    {
        if (&stream == dialogueLine_.get())
        {
            // Destroys the stream that is calling, so the reference must not be used after this.
            dialogueLine_.reset();
            if (active_ && !classShown_)
                PlayNextDialogueLine(kCreationLinePause);
            return;
        }
        if (&stream == introductionLine_.get())
        {
            if (!active_)
            {
                introductionLine_.reset();
                return;
            }
            // Copied, because the assignment in the next step destroys the stream this path was
            // read from.
            const std::wstring path = stream.Path();
            introductionLine_ = OpenLine(path);
            if (!introductionLine_)
                return;
            introductionLine_->SetStartDelay(kCreationIntroRepeat);
            introductionLine_->AddListener(this);
            introductionLine_->Play(1.0f);
            return;
        }
        std::erase_if(fading_, [&](const std::unique_ptr<Audio::Stream>& line) { return line.get() == &stream; });
    }

    void CreateCharacterState::OnStreamStarted(Audio::Stream& stream)
    {
        // The music goes down when the introduction is heard, not when the class is chosen; guard
        // lines leave it alone. Enter and Exit set the factor back to 1.
        if (&stream == introductionLine_.get())
            SetMusicMultiplier(kLoweredMusic);
    }

    void CreateCharacterState::SetMusicMultiplier(float factor)
    {
        if (Audio::SoundSystem* system = Audio::SoundSystem::PeekInstance())
            system->SetMusicMultiplier(factor);
    }

    // --- Requests ---------------------------------------------------------------------------------

    void CreateCharacterState::OnButton(Element* button)
    {
        // Covers the keyboard too, since OnUnhandledKey passes the button pointers in directly,
        // and these may be null.
        if (button == nullptr || mainFrame_ == nullptr || !mainFrame_->IsEnabled())
            return;
        if (button == cancelButton_)
        {
            // Sets a flag and leaves the closing to FrameMove, so the controls are not removed
            // while their own click is being handled.
            cancelRequested_ = true;
            return;
        }
        if (button != createButton_)
            return;
        if (selectedOverlay_ == nullptr)
        {
            FrontEndControls::SetText(message_, L"No Class Selected");
            return;
        }
        // The screen is reached only logged in; a connection lost meanwhile must not throw here.
        if (!session_ || session_->GetStream() == nullptr || session_->GetState() != Sessions::LoginSession::State::Secured)
        {
            FrontEndControls::SetText(message_, L"Not connected to the login server.");
            return;
        }
        // Stays on top until OnCreateResult pops it; without a registered waiting state the
        // request is sent all the same.
        if (const std::shared_ptr<State> waiting = stack_.FindState(L"WaitingState"))
            stack_.PushState(waiting);
        FrontEndControls::SetText(message_, L"Awaiting Response...");
        const std::wstring password = passwordBox_ != nullptr ? passwordBox_->GetText() : std::wstring();
        // The class goes out as its table index; the chosen overlay came from overlayClasses_, so
        // it lies in 1 to 6.
        session_->SendCreateCharacter(nameBox_ != nullptr ? nameBox_->GetText() : std::wstring(), leagueName_, password,
                                      static_cast<std::uint32_t>(ClassOf(selectedOverlay_)));
    }

    void CreateCharacterState::OnCreateResult(std::uint8_t result)
    {
        // A late answer finds the screen gone (a lost connection took the front end back to login):
        // there is no waiting state of ours to pop and no form to show it in.
        if (!active_)
        {
            LOG_WARN(L"Character creation result " << unsigned(result) << L" arrived after the creation screen closed");
            return;
        }
        // Another state on top is taken to be the waiting one pushed by OnButton. If none was
        // pushed this screen is the top, and popping would close it.
        if (stack_.GetTopState().get() != this)
            PopWhenDone(stack_, true);
        if (result != 0)
        {
            FrontEndControls::SetText(message_, services_.errorText(result));
            FocusName();
            return;
        }
        // Optional, and a failure is only logged: the server has already accepted the character,
        // so the flow goes on.
        if (services_.markCreationDone && !services_.markCreationDone())
            LOG_WARN(L"The settings file could not be written: character creation is not recorded as done");
        if (host_ != nullptr)
            if (Element* options = host_->GetOptionsPanel())
                options->SetVisible(false);
        if (const std::shared_ptr<State> waiting = stack_.FindState(L"WaitingState"))
            stack_.PushState(waiting);
        // The new character is selected by the name still in the box, while the waiting state
        // pushed above covers the screen. session_ is set here, as the call comes from its event.
        session_->SendSelectCharacter(nameBox_ != nullptr ? nameBox_->GetText() : std::wstring());
    }
}
