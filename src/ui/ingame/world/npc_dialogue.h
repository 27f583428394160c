#pragma once
// The panel of a talk with a non-player character. In menu mode it shows the character's name on
// a title bar and the talks the player may choose, grouped by category, ending with "Goodbye". In
// speech mode it plays one spoken line for the player's class: the voice, and its text scrolling
// up under a fade in step with the voice, ending with "Continue". A chosen talk goes to the
// server (45); leaving, or the end of the voice or of the text, ends the interaction (47).

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "audio/stream.h"
#include "data/row_reference.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/control_list_box.h"
#include "ui/controls/standard/frame.h"
#include "ui/ingame/common/hud_support.h"
#include "utility/event.h"

namespace Sessions
{
    class InstanceSession;
}

namespace Data
{
    struct NPCTalk_Row;
}

namespace Game
{
    class GameObject;
}

namespace UI::Controls::InGame
{
    // The fade over the top edge of a scrolling text: its picture tiled across the parent's width.
    class TextFade : public Standard::Frame
    {
    public:
        static constexpr const wchar_t* kImage = L"Art/2DArt/UIImages/NPC/TextFade";
        TextFade();
        Element* Clone() const override { return nullptr; }
        void Update(float time, float elapsed) override;
        void Draw(const DrawContext& context) override;

    private:
        std::shared_ptr<Image> image_;
    };

    // A clipped frame whose children (all but the fade) move up at a steady speed; once every one
    // of them has left through the top edge it raises `finished`, once.
    class ScrollingText : public Standard::Frame
    {
    public:
        ScrollingText();
        Element* Clone() const override { return nullptr; }
        void Update(float time, float elapsed) override;
        // Whether any child but the fade has its top above the top edge.
        bool HasLineAboveTop() const;

        Utility::Event<> finished;
        float speed = 0.0f;  // units per second
        float extraOffset = 0.0f;  // consumed by the next frame
        bool isFinished = false;
        TextFade* fade = nullptr;
    };

    class NpcDialogue : public Standard::Frame, public Audio::StreamListener
    {
    public:
        static constexpr std::uint32_t kBeige = 0xFFE3D7A6;
        static constexpr std::uint32_t kGrey = 0xFF606060;
        static constexpr float kMenuWidth = 344.0f;
        static constexpr float kSpeechWidth = 700.0f;
        static constexpr float kSpeechHeight = 250.0f;
        static constexpr float kVoiceDelay = 0.5f;
        // Seconds a space stands for when a speech has no voice to time it.
        static constexpr float kSecondsPerSpace = 0.3003003f;
        static constexpr std::int32_t kNoVoice = -1;
        static constexpr const wchar_t* kMenuBar = L"Art/2DArt/UIImages/NPC/menubar";
        static constexpr const wchar_t* kSpeechBar = L"Art/2DArt/UIImages/NPC/speechbar";
        static constexpr const wchar_t* kDivider = L"Art/2DArt/UIImages/NPC/divider";

        // What a list item stands for: 1 a talk to choose, 3 the close ("Goodbye", "Continue").
        struct OptionValue
        {
            std::int32_t type = 0;
            std::int32_t talkId = 0;
            bool dimmed = false;
        };
        enum OptionType : std::int32_t
        {
            kTalkOption = 1,
            kCloseOption = 3,
        };

        NpcDialogue();
        ~NpcDialogue() override;
        NpcDialogue(const NpcDialogue&) = delete;
        NpcDialogue& operator=(const NpcDialogue&) = delete;
        Element* Clone() const override { return nullptr; }

        void SetSession(Sessions::InstanceSession* session);
        Sessions::InstanceSession* GetSession() const { return session_; }

        // A menu (no talk) or a speech (a talk) of the character; false, showing nothing, without a
        // session or a character.
        bool Show(Game::GameObject* character, const Data::RowReference& talk);
        void Clear();
        void StopVoice();

        void Update(float time, float elapsed) override;
        void OnVisibilityChanged() override;
        void OnScreenResized(FloatSize size) override;
        void OnMouseWheel(MouseEventArgs& args) override;
        void OnPositionChanged() override;
        void OnStreamFinished(Audio::Stream& stream) override;

        // The category (0 to 5) a talk is listed under; no row field holds one yet, so 0 unless
        // replaced.
        std::function<std::uint32_t(const Data::NPCTalk_Row&)> talkCategory;
        // The draw that picks a greeting (the C library's rand unless replaced).
        std::function<int()> random;
        // Opens a voice file as a dialogue stream (the audio system's unless replaced).
        std::function<std::unique_ptr<Audio::Stream>(const std::wstring& path)> openVoice;

        // What is shown, for the in-game UI and its tests.
        Game::GameObject* GetCharacter() const { return character_.Get(); }
        const Data::RowReference& GetTalk() const { return talk_; }
        const Standard::Frame& GetTitleFrame() const { return *titleFrame_; }
        const Standard::AdvancedLabel& GetNameLabel() const { return *nameLabel_; }
        Standard::ControlListBox* GetOptionList() const { return optionList_; }
        Standard::ControlListBox* GetSpeechList() const { return speechList_; }
        Standard::ControlListBox* GetShownList() const { return shownList_; }
        ScrollingText* GetScrollingText() const { return scrollingText_; }
        // The value of a list item; null for dividers and the speech text.
        const OptionValue* GetValue(const Standard::ControlListBox::Item& item) const;
        Audio::Stream* GetVoice() const { return voice_.get(); }
        std::int32_t GetVoiceTalkId() const { return voiceTalkId_; }
        // The seconds the shown speech lasts (its voice's length or its spaces' count).
        float GetSpeechSeconds() const { return speechSeconds_; }
        void ChooseOption(const OptionValue& value) { OnOptionChosen(value); }

    private:
        Standard::ControlListBox* CreateList(float y);
        void AddOption(std::int32_t talkId, Standard::ControlListBox& list, const std::wstring& text, std::int32_t type, bool dimmed);
        void AddDivider(Standard::ControlListBox& list);
        void AddSpeechText(Standard::ControlListBox& list, const std::wstring& text, float seconds);
        void AddMenu(Game::GameObject& character);
        void AddSpeech(const Data::NPCTalk_Row& talk);
        void OnOptionChosen(const OptionValue& value);
        void OnItemActivated(Standard::ControlListBox* list, Standard::ControlListBox::Item* item);
        void OnItemHovered(Standard::ControlListBox* list, Standard::ControlListBox::Item* item);
        void OnItemLeft(Standard::ControlListBox* list, Standard::ControlListBox::Item* item);
        void OnListLeave(Element* list, MouseEventArgs*);
        void OnSpeechFinished();
        void RemoveSpeechList();
        void DropVoice();
        std::uint32_t BaseColour(const Element& item) const;
        std::int32_t LocalClass() const;

        bool relayout_ = false;
        Sessions::InstanceSession* session_ = nullptr;
        ObjectWatch character_;
        Standard::Frame* titleFrame_ = nullptr;
        Standard::AdvancedLabel* nameLabel_ = nullptr;
        Standard::ControlListBox* optionList_ = nullptr;
        Standard::ControlListBox* speechList_ = nullptr;
        Standard::ControlListBox* shownList_ = nullptr;
        ScrollingText* scrollingText_ = nullptr;
        std::deque<OptionValue> values_;
        std::unique_ptr<Audio::Stream> voice_;
        std::int32_t voiceTalkId_ = kNoVoice;
        Data::RowReference talk_;
        bool closeRequested_ = false;
        float speechSeconds_ = 0.0f;
    };
}
