#pragma once
// The character-creation screen ("CreateCharacterState"): a class picked by clicking its overlay
// over the ship scene, a name of at most 23 characters, a league (a private one also asks for its
// password) and Create. The request goes over the shared login session behind the waiting state; a
// refusal shows the server's text, success marks creation as done in the settings and asks to play
// the new character at once. While the screen is open a guard's dialogue lines cycle, and a chosen
// class speaks its introduction with the music lowered.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "audio/stream.h"
#include "network/shared_records.h"
#include "state_stack/state.h"
#include "states/front_end/front_end_sub_state.h"
#include "states/front_end/league_choice.h"
#include "states/front_end/pre_game_host.h"

namespace UI::Controls
{
    class Element;
    class UIRoot;
    struct KeyEventArgs;
    struct MouseEventArgs;
    struct TextChangeEventArgs;
    namespace Standard
    {
        class AdvancedLabel;
        class Button;
        class ComboBox;
        class TextBox;
    }
}

namespace States
{
    // What the creation screen asks of the scene behind it. Class 7 means none.
    class ClassChoiceScene
    {
    public:
        virtual ~ClassChoiceScene() = default;
        virtual void SelectClass(int classId) = 0;
        virtual void HighlightClass(int classId) = 0;
        virtual int GetHighlightedClass() const = 0;
    };

    class CreateCharacterState : public State, public FrontEndScreen, public FrontEndSubState, public LeagueChoice, private Audio::StreamListener
    {
    public:
        static constexpr const wchar_t* kLayoutPath = L"Metadata/UI/PreGameState/CreateCharacterScreen.ui";
        static constexpr int kNoClass = 7;
        static constexpr std::size_t kMaximumNameLength = 23;
        static constexpr std::size_t kDialogueLineCount = 6;
        static constexpr float kDialogueGain = 0.3f;
        static constexpr float kLoweredMusic = 0.7f;

        struct Services
        {
            // The text of a refusal code; none: the backend-errors table.
            std::function<std::wstring(std::uint8_t)> errorText;
            // Sets "character_creation_done" in the live settings and writes the file; false when
            // the write failed. None: nothing is recorded.
            std::function<bool()> markCreationDone;
            // Milliseconds of a steady clock; none: the system's.
            std::function<std::uint32_t()> tickCount;
            // Opens a dialogue stream on a file; it may throw (a missing file) or give none (no
            // sound). None: an Audio::Stream of the dialogue kind.
            std::function<std::unique_ptr<Audio::Stream>(const std::wstring& path)> openLine;
            // The scene the classes stand in; none: the pre-game state's ship, when it has one.
            std::function<ClassChoiceScene*()> scene;
        };

        // The class keys (index 0 to 6) and the classes' table ids and introduction lines.
        static const wchar_t* ClassKey(int classIndex);
        static std::wstring ClassRowId(int classIndex);
        static std::wstring IntroductionLine(int classIndex);
        static const std::vector<std::wstring>& DialogueCycle();

        explicit CreateCharacterState(StateStack& stack, Services services = {});
        ~CreateCharacterState() override;

        void FrameMove(std::uint64_t now, std::uint32_t elapsed) override;
        void Enter() override;
        void Exit() override;

        void SetLoginSession(std::shared_ptr<Sessions::LoginSession> session) override;
        void SetUIArea(UI::Controls::UIRoot* root, UI::Controls::Element* area) override;
        void SetScreenArea(PreGameHost* host, UI::Controls::Element* area) override;

        // Called by the selection screen right after it pushed this one; the league box is
        // refilled at the next frame.
        void SetLeagues(const std::wstring& defaultLeague, const std::vector<Network::LeagueRecord>& leagues) override;

        const std::wstring& GetLeagueName() const { return leagueName_; }
        // Null while the screen is not entered (or its layout lacks them).
        UI::Controls::Element* GetMainFrame() const { return mainFrame_; }
        UI::Controls::Standard::TextBox* GetNameBox() const { return nameBox_; }
        UI::Controls::Element* GetPasswordFrame() const { return passwordFrame_; }
        UI::Controls::Standard::TextBox* GetPasswordBox() const { return passwordBox_; }
        UI::Controls::Standard::Button* GetCreateButton() const { return createButton_; }
        UI::Controls::Standard::Button* GetCancelButton() const { return cancelButton_; }
        UI::Controls::Element* GetMessage() const { return message_; }
        UI::Controls::Standard::ComboBox* GetLeagueBox() const { return leagueBox_; }
        UI::Controls::Element* GetLeagueFrame() const { return leagueFrame_; }
        UI::Controls::Element* GetLeagueDescription() const { return leagueDescription_; }
        UI::Controls::Element* GetOverlay(int classIndex) const;
        UI::Controls::Element* GetSelectedOverlay() const { return selectedOverlay_; }
        UI::Controls::Element* GetClassNameLabel() const { return classNameLabel_; }
        UI::Controls::Element* GetClassDescriptionLabel() const { return classDescriptionLabel_; }
        const Audio::Stream* GetDialogueLine() const { return dialogueLine_.get(); }
        const Audio::Stream* GetIntroductionLine() const { return introductionLine_.get(); }
        std::size_t GetFadingLineCount() const { return fading_.size(); }

    private:
        void OnUnhandledKey(UI::Controls::KeyEventArgs* args);
        void OnUnhandledMouseMove(UI::Controls::MouseEventArgs* args);
        void OnUnhandledMouseDown(UI::Controls::MouseEventArgs* args);
        void OnMainFrameMouseDown(UI::Controls::Element*, UI::Controls::MouseEventArgs* args);
        void OnOverlayMouseDown(UI::Controls::Element* sender, UI::Controls::MouseEventArgs* args);
        void OnOverlayMouseMove(UI::Controls::Element* sender, UI::Controls::MouseEventArgs* args);
        void OnNameInserted(UI::Controls::Standard::TextBox* box, UI::Controls::TextChangeEventArgs* args);
        void OnLeagueSelected(UI::Controls::Standard::ComboBox* box);
        void OnLeagueHighlighted(UI::Controls::Standard::ComboBox* box, std::int32_t index);
        void OnLeagueFocusLost(UI::Controls::Element*);
        void OnLeagueMouseEnter(UI::Controls::Element*, UI::Controls::MouseEventArgs*);
        void OnLeagueMouseLeave(UI::Controls::Element*, UI::Controls::MouseEventArgs*);
        void OnLeagueFrameMoved(UI::Controls::Element*);
        void OnDescriptionSized(UI::Controls::Element*);
        void OnButton(UI::Controls::Element* button);
        void OnCreateResult(std::uint8_t result);

        void OnStreamFinished(Audio::Stream& stream) override;
        void OnStreamStarted(Audio::Stream& stream) override;

        void FindControls();
        void Unsubscribe();
        void ForgetControls();
        void RefillLeagues();
        void UpdatePasswordFrame();
        std::wstring LeagueText(const Network::LeagueRecord& league, const wchar_t* hardcoreHeading) const;
        void SelectClass(UI::Controls::Element* overlay);
        void Deselect();
        void ShowClass(int classIndex);
        void UpdateClassFade(std::uint32_t elapsed);
        int ClassOf(UI::Controls::Element* overlay) const;
        void FocusName();
        ClassChoiceScene* Scene();
        int HighlightedClass();

        std::unique_ptr<Audio::Stream> OpenLine(const std::wstring& path);
        void PlayNextDialogueLine(float delay);
        void RetireIntroduction();
        // A line that has not started yet goes at once; a playing one fades out over the time.
        void Retire(std::unique_ptr<Audio::Stream> line, float seconds);
        void SetMusicMultiplier(float factor);

        StateStack& stack_;
        Services services_;
        PreGameHost* host_ = nullptr;
        UI::Controls::UIRoot* uiRoot_ = nullptr;
        UI::Controls::Element* area_ = nullptr;
        std::shared_ptr<Sessions::LoginSession> session_;
        std::wstring leagueName_ = L"Default";
        std::vector<Network::LeagueRecord> leagues_;
        bool cancelRequested_ = false;
        bool active_ = false;
        bool leaguesChanged_ = false;
        std::size_t dialogueIndex_ = 0;
        std::unique_ptr<Audio::Stream> dialogueLine_;
        std::unique_ptr<Audio::Stream> introductionLine_;
        std::vector<std::unique_ptr<Audio::Stream>> fading_;

        // The UI root whose unhandled input reaches this screen while it is entered.
        UI::Controls::UIRoot* inputRoot_ = nullptr;
        UI::Controls::Element* mainFrame_ = nullptr;
        UI::Controls::Standard::TextBox* nameBox_ = nullptr;
        UI::Controls::Element* passwordFrame_ = nullptr;
        UI::Controls::Standard::TextBox* passwordBox_ = nullptr;
        UI::Controls::Standard::Button* cancelButton_ = nullptr;
        UI::Controls::Standard::Button* createButton_ = nullptr;
        UI::Controls::Element* message_ = nullptr;
        UI::Controls::Element* leagueFrame_ = nullptr;
        UI::Controls::Standard::ComboBox* leagueBox_ = nullptr;
        UI::Controls::Element* leagueDescription_ = nullptr;
        std::unordered_map<UI::Controls::Element*, int> overlayClasses_;
        UI::Controls::Element* selectedOverlay_ = nullptr;
        UI::Controls::Element* classNameLabel_ = nullptr;
        UI::Controls::Element* classDescriptionLabel_ = nullptr;
        std::wstring className_;
        std::wstring classDescription_;
        // A class is shown (its name fades in, the dialogue cycle waits).
        bool classShown_ = false;
        std::uint32_t fadeStart_ = 0;
        std::uint32_t labelColour_ = 0xFFFFFFFFu;
        float fadeProgress_ = 0.0f;

        class ShipChoice;
        std::unique_ptr<ShipChoice> shipChoice_;
    };
}
