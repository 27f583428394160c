/*
 * Shows the panel of a conversation with a character, either as a menu of talks or as one speech
 * whose text scrolls while its voice plays. Show clears what was there, picks the mode by whether
 * the talk resolves to a row, and fills one of two lists whose items point into the shared values_
 * by index. Choosing a talk only sends it to the session; choosing to close sets a flag that the
 * next Update acts on. A speech reports its end to the session when its voice finishes or when its
 * text has scrolled away. Clear must empty lists and values together, or the indices would go
 * stale.
 */
#include "ui/ingame/world/npc_dialogue.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <vector>

#include "client_world/client_world.h"
#include "data/audio_environment_tables.h"
#include "data/constants_talk_tables.h"
#include "data/npc_tables.h"
#include "data/npc_talk_audio.h"
#include "game/components/npc.h"
#include "game/components/player.h"
#include "game/game_object.h"
#include "session/instance_session.h"
#include "ui/controls/layout/layout_frame.h"
#include "ui/controls/ui_root.h"
#include "ui/image_library.h"
#include "utility/log.h"
#include "utility/string_conversion.h"

namespace UI::Controls::InGame
{
    namespace
    {
        // AddMenu visits categories 0 to 5 only, so a talk that talkCategory puts at 6 or above is
        // not listed.
        constexpr std::uint32_t kCategories = 6;
        // Category 3 closes the menu's talks without a divider after it.
        constexpr std::uint32_t kCategoryWithoutDivider = 3;
        constexpr float kMenuListY = 71.0f;
        constexpr float kSpeechListY = 54.0f;
        constexpr float kTitleCentreY = 29.0f;
        constexpr float kHoverFactor = 1.5f;
        constexpr float kWheelFactor = 4.0f;
        constexpr float kVoiceFadeSeconds = 1.0f;

        // Every run of '\' or '/' becomes one '/'.
        std::wstring NormaliseVoicePath(std::wstring_view path)
        {
            // Looking at the last character written, not the last one read, collapses mixed runs
            // too: a\/b//c becomes a/b/c. A leading run also shrinks to one '/'.
            std::wstring result;
            result.reserve(path.size());
            for (wchar_t c : path)
            {
                const bool separator = c == L'\\' || c == L'/';
                if (separator && !result.empty() && result.back() == L'/')
                    continue;
                result.push_back(separator ? L'/' : c);
            }
            return result;
        }

        // This stands in for a speech's length when there is no voice. Text of a single word
        // counts 0, which is why AddSpeechText has a minimum duration.
        std::size_t CountSpaces(std::wstring_view text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), L' ')); }
    }

    // ---- the fade and the scrolling text

    TextFade::TextFade()
    {
        image_ = ImageLibrary::Get().Find(kImage);
        SetHeight(ImageHeight(image_));
        mouseEnabled = false;
    }

    void TextFade::Update(float time, float elapsed)
    {
        Frame::Update(time, elapsed);
        // The comparison keeps SetWidth from being called on frames where the parent's width has
        // not changed.
        if (Element* parent = GetParent(); parent != nullptr && parent->GetWidth() != GetWidth())
            SetWidth(parent->GetWidth());
    }

    void TextFade::Draw(const DrawContext& context)
    {
        Frame::Draw(context);
        if (image_ != nullptr)
            DrawImageTiled(image_, context, {0.0f, -1.0f}, {GetWidth(), ImageHeight(image_)}, false, false, false);
    }

    ScrollingText::ScrollingText()
    {
        // The text starts near the bottom edge and leaves over the top, so whatever lies outside
        // the frame has to be cut off.
        SetClipping(true);
        // The fade is a child like the text, so each loop over the children has to skip it: it
        // must neither scroll nor keep the text from finishing.
        fade = new TextFade();
        children.Append(fade);
    }

    bool ScrollingText::HasLineAboveTop() const
    {
        // Tests the top edge of each child, so one label holding the whole text counts as soon as
        // its first line starts to pass the top.
        for (std::size_t i = 0; i < children.Size(); ++i)
            if (children[i] != fade && children[i]->GetPosition().y < 0.0f)
                return true;
        return false;
    }

    void ScrollingText::Update(float time, float elapsed)
    {
        Frame::Update(time, elapsed);
        // Once finished the text stays put, so the event is raised a single time.
        if (isFinished)
            return;
        // Reordering comes before the loop, because it would shift the indices while they are
        // being walked.
        children.BringToFront(fade);
        // Positive steps move the text up. At speed 20 with 0.5 s elapsed and an extra offset of
        // 4, the children rise by 14; a negative extra offset can push them back down.
        const float step = speed * elapsed + extraOffset;
        bool allGone = true;
        for (std::size_t i = 0; i < children.Size(); ++i)
        {
            Element* child = children[i];
            if (child == fade)
                continue;
            const FloatPoint at = child->GetPosition();
            child->SetPosition(at.x, at.y - step);
            // The bottom edge decides: a label 30 high at y -29 still counts as visible, at y -30
            // it is gone. With no child but the fade, the text finishes on its first update.
            if (child->GetPosition().y + child->GetHeight() > 0.0f)
                allGone = false;
        }
        // The wheel's offset applies to one update only; left standing, it would be added again
        // every frame.
        extraOffset = 0.0f;
        if (allGone)
        {
            isFinished = true;
            // Raised last: a handler may end the speech and so remove this text.
            finished.Raise();
        }
    }

    // ---- the dialogue

    NpcDialogue::NpcDialogue()
    {
        // These defaults are hooks that can be replaced. An empty talkCategory or random is
        // tolerated where it is used, but openVoice is called untested and must stay set; it may
        // return null. With the default category all talks form one group.
        talkCategory = [](const Data::NPCTalk_Row&) { return 0u; };
        random = [] { return std::rand(); };
        openVoice = [](const std::wstring& path) {
            return Audio::OpenStreamOrWarn(path, [&path] { return std::make_unique<Audio::Stream>(Audio::Stream::Dialogue, path, false); });
        };

        SetWidth(kMenuWidth);
        SetAutoSize(false, true);
        SetPadding({0.0f, 0.0f, 0.0f, 10.0f});
        mouseEnabled = true;
        keyboardEnabled = true;
        acceptsFocus = true;
        SetBackgroundColour(StyleColour(L"$globalBackgroundColour"));

        // The title frame has to exist before the first CreateList, which brings it to the front
        // over the new list.
        titleFrame_ = new Standard::Frame();
        children.Append(titleFrame_);
        titleFrame_->mouseEnabled = false;
        titleFrame_->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        nameLabel_ = new Standard::AdvancedLabel();
        titleFrame_->children.Append(nameLabel_);
        nameLabel_->mouseEnabled = false;
        nameLabel_->SetFont(StyleFont(L"$fontName", L"$globalFontSizeMediumLarge"));
        nameLabel_->SetForegroundColour(kBeige);
        nameLabel_->SetHorizontalAnchor(kAnchorCentre, 0.0f);

        // This list lasts as long as the dialogue and is only emptied between uses, while the
        // speech list is created for each speech and removed by Clear.
        optionList_ = CreateList(kMenuListY);
    }

    NpcDialogue::~NpcDialogue()
    {
        // Without a session this returns at once, so DropVoice is still needed: it takes the
        // dialogue off the voice's listeners before the object goes away.
        SetSession(nullptr);
        DropVoice();
    }

    void NpcDialogue::SetSession(Sessions::InstanceSession* session)
    {
        // Setting the same session again leaves the conversation on screen untouched.
        if (session == session_)
            return;
        session_ = session;
        // What was shown belongs to the old world.
        StopVoice();
        Clear();
    }

    Standard::ControlListBox* NpcDialogue::CreateList(float y)
    {
        auto* list = new Standard::ControlListBox();
        children.Append(list);
        list->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        list->SetPropagateProperties(false);
        list->SetAutoSize(true, true);
        list->SetY(y);
        // Lists start hidden; Show reveals the one it has filled, after sizing it.
        list->SetVisible(false);
        list->activationMode = Standard::ControlListBox::kActivateOnRelease;
        // The list places its items itself: centred, as the dividers are to be.
        list->alignment = Standard::ControlListBox::kAlignCentre;
        // Hovering selects an item (lit), a release on it chooses it.
        list->ItemActivated.Subscribe(this, &NpcDialogue::OnItemActivated);
        list->ItemSelected.Subscribe(this, &NpcDialogue::OnItemHovered);
        list->ItemDeselected.Subscribe(this, &NpcDialogue::OnItemLeft);
        list->MouseLeave.Subscribe(this, &NpcDialogue::OnListLeave);
        children.BringToFront(titleFrame_);
        return list;
    }

    const NpcDialogue::OptionValue* NpcDialogue::GetValue(const Standard::ControlListBox::Item& item) const
    {
        // Dividers and the speech text carry -1, so they yield null here and can never be taken
        // for an option.
        if (item.value < 0 || static_cast<std::size_t>(item.value) >= values_.size())
            return nullptr;
        return &values_[static_cast<std::size_t>(item.value)];
    }

    void NpcDialogue::AddOption(std::int32_t talkId, Standard::ControlListBox& list, const std::wstring& text, std::int32_t type, bool dimmed)
    {
        // The value goes in first, so that size() - 1 below is its own index: the third option
        // added gets 2. Both lists draw on the same values_.
        values_.push_back({type, talkId, dimmed});
        auto* label = new Standard::AdvancedLabel();
        label->SetAutoSize(true, true);
        label->SetFont(StyleFont(L"$fontName", L"$globalFontSizeNormal"));
        label->SetForegroundColour(dimmed ? kGrey : kBeige);
        label->SetText(text);
        // The tag keeps the label's own colour for when the hover leaves it.
        label->tag = dimmed ? 1 : 0;
        list.InsertItem(list.GetItemCount(), label, static_cast<std::int32_t>(values_.size() - 1));
    }

    void NpcDialogue::AddDivider(Standard::ControlListBox& list)
    {
        auto* divider = new Standard::Frame();
        const std::shared_ptr<Image> image = ImageLibrary::Get().Find(kDivider);
        divider->SetBackground(image);
        divider->SetBackgroundDisplayType(kBackgroundCentre);
        // The extra 20 leaves space around the centred image: one 8 high gets a divider 28 high.
        divider->SetSizeXY(ImageWidth(image), ImageHeight(image) + 20.0f);
        divider->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        list.InsertItem(list.GetItemCount(), divider, -1);
        list.items.back().selectable = false;
    }

    void NpcDialogue::AddSpeechText(Standard::ControlListBox& list, const std::wstring& text, float seconds)
    {
        auto* container = new Layout::LayoutFrame();
        container->SetSizeXY(kSpeechWidth, kSpeechHeight);
        // Layout is held off until the text is sized and the speed worked out, then resumed before
        // the container enters the list.
        container->SuspendLayout();
        auto* scrolling = new ScrollingText();
        container->children.Append(scrolling);
        scrolling->SetSizeXY(kSpeechWidth, kSpeechHeight);
        scrolling->finished.Subscribe(this, &NpcDialogue::OnSpeechFinished);
        scrollingText_ = scrolling;

        auto* label = new Standard::AdvancedLabel();
        scrolling->children.Append(label);
        const FontDescriptor font = StyleFont(L"$fontName", L"$globalFontSizeNormal");
        const float size = static_cast<float>(font.GetSize());
        label->mouseEnabled = false;
        label->SetFont(font);
        label->SetAutoSize(true, true);
        label->SetMaxWidth(scrolling->GetWidth() - 20.0f);
        label->SetForegroundColour(kBeige);
        label->SetText(text);
        // The size is applied now because the speed below needs the height of the wrapped text.
        label->ApplyAutoSize(true, true);
        // The text starts one font size above the bottom edge, so about its first line shows at
        // once.
        label->SetY(kSpeechHeight - size);
        label->SetHorizontalAnchor(kAnchorCentre, 0.0f);
        scrolling->children.BringToFront(scrolling->fade);
        scrolling->fade->SetWidth(scrolling->GetWidth());

        // A speech with neither a voice nor a space would last no time at all: it gets one space's.
        const float duration = seconds > 0.0f ? seconds : kSecondsPerSpace;
        // The speed brings the label's bottom edge to the fade's height plus one font size when
        // the duration ends. With a frame 200 high, font 15, label 90, fade 40 and 10 s, it is
        // (200 - 30 + 90 - 40) / 10 = 22: the label goes from y 185 to -35, its bottom at 55. The
        // text then needs another 2.5 s to leave and raise finished.
        scrolling->speed = (scrolling->GetHeight() - 2.0f * size + label->GetHeight() - scrolling->fade->GetHeight()) / duration;

        container->ResumeLayout();
        list.InsertItem(list.GetItemCount(), container, -1);
        list.items.back().selectable = false;
        list.SetWidth(container->GetWidth());
        children.BringToFront(titleFrame_);
    }

    // Gives -1 without a session, a local player object or its Player component; AddSpeech hands
    // that on to the text selection as it is.
    std::int32_t NpcDialogue::LocalClass() const
    {
        if (session_ == nullptr)
            return -1;
        const Game::GameObject* local = session_->GetWorld().GetLocalPlayer();
        const auto* player = local != nullptr ? local->GetComponent<Game::Components::Player>("Player") : nullptr;
        return player != nullptr ? static_cast<std::int32_t>(player->GetClass()) : -1;
    }

    // Returns false, with everything cleared, when there is no session or character. On success
    // only the inner list is made visible; showing the dialogue itself is left to the caller.
    bool NpcDialogue::Show(Game::GameObject* character, const Data::RowReference& talk)
    {
        StopVoice();

        // A greeting when a character is first spoken to.
        if (character != nullptr && character != character_.Get() && !talk)
        {
            // This runs before Clear, which forgets character_: going back from a speech to the
            // same character's menu therefore brings no second greeting.
            const auto* npc = character->GetComponent<Game::Components::NPC>("NPC");
            const auto* row = npc != nullptr ? npc->GetNpcRow().Get<Data::NPCs_Row>() : nullptr;
            const auto greetings = row != nullptr ? row->Greetings() : decltype(row->Greetings()){};
            if (!greetings.empty())
            {
                // The unsigned cast keeps the index in range even if the random hook returns a
                // negative number. With 3 greetings a draw of 7 picks index 1.
                const auto draw = static_cast<unsigned>(random ? random() : std::rand());
                const std::wstring path(greetings[draw % greetings.size()]);
                if (!path.empty())
                {
                    DropVoice();
                    // No listener is added for a greeting, so its end does not end the
                    // conversation.
                    voice_ = openVoice(path);
                    if (voice_ != nullptr)
                        voice_->Play(1.0f);
                }
            }
        }

        Clear();
        if (session_ == nullptr || character == nullptr)
            return false;

        // Both are set after Clear, which resets them.
        character_.Watch(character);
        talk_ = talk;
        const auto* npc = character->GetComponent<Game::Components::NPC>("NPC");
        const auto* npcRow = npc != nullptr ? npc->GetNpcRow().Get<Data::NPCs_Row>() : nullptr;
        nameLabel_->SetText(npcRow != nullptr ? std::wstring(npcRow->Name()) : std::wstring());
        nameLabel_->ApplyAutoSize(true, true);
        // Centres the name on the title's middle line, which needs its height applied first: a
        // label 20 high lands at y 29 - 10 = 19.
        nameLabel_->SetY(kTitleCentreY - nameLabel_->GetHeight() / 2.0f);

        // A talk reference that resolves to no row falls back to the menu.
        const auto* talkRow = talk.Get<Data::NPCTalk_Row>();
        float width = kMenuWidth;
        const wchar_t* bar = kMenuBar;
        if (talkRow != nullptr)
        {
            bar = kSpeechBar;
            width = kSpeechWidth;
            speechList_ = CreateList(kSpeechListY);
            AddSpeech(*talkRow);
        }
        else
            AddMenu(*character);

        const std::shared_ptr<Image> barImage = ImageLibrary::Get().Find(bar);
        titleFrame_->SetBackground(barImage);
        titleFrame_->SetSizeXY(ImageWidth(barImage), ImageHeight(barImage));
        SetWidth(width);
        // The centred children are placed again because the panel and the title bar have just
        // changed width.
        titleFrame_->ApplyHorizontalAnchor();
        nameLabel_->ApplyHorizontalAnchor();

        optionList_->ApplyAutoSize(true, true);
        if (speechList_ != nullptr)
            speechList_->ApplyAutoSize(true, true);
        shownList_ = talkRow != nullptr ? speechList_ : optionList_;
        shownList_->SetVisible(true);
        shownList_->SetAutoSize(true, true);
        shownList_->ApplyAutoSize(true, true);
        shownList_->ApplyAutoSpan(shownList_->GetAutoSpan());
        shownList_->ApplyHorizontalAnchor();
        ApplyAutoSize(false, true);
        return true;
    }

    void NpcDialogue::AddSpeech(const Data::NPCTalk_Row& talk)
    {
        const Data::RowReference line = Data::SelectTextAudio(talk, LocalClass());
        const auto* audio = line.Get<Data::NPCTextAudio_Row>();
        const std::wstring text = audio != nullptr ? std::wstring(audio->Text()) : std::wstring();
        const std::wstring path = audio != nullptr ? NormaliseVoicePath(audio->Audio()) : std::wstring();

        // StopVoice leaves a fading voice in voice_, so it is released here before another takes
        // its place.
        DropVoice();
        if (!path.empty())
        {
            voice_ = openVoice(path);
            if (voice_ != nullptr)
            {
                // Listening starts before playback, so the end of even a very short voice is not
                // missed.
                voice_->AddListener(this);
                voice_->SetStartDelay(kVoiceDelay);
                voice_->Play(1.0f);
                // Remembers which talk the voice belongs to, so that OnStreamFinished ends that
                // talk and no other.
                voiceTalkId_ = talk.Number();
            }
        }
        const float voiceSeconds = voice_ != nullptr ? voice_->TotalTime() : 0.0f;
        // A voice that is absent or has no length is replaced by an estimate: 40 spaces give 40
        // times kSecondsPerSpace.
        speechSeconds_ = voiceSeconds > 0.0f ? voiceSeconds : static_cast<float>(CountSpaces(text)) * kSecondsPerSpace;
        AddSpeechText(*speechList_, text, speechSeconds_);
        AddDivider(*speechList_);
        AddOption(0, *speechList_, L"Continue", kCloseOption, false);
    }

    // Walks the talks once per category, which groups them while keeping their order inside a
    // group. Talks A, B, C in categories 1, 0, 1 give B, divider, A, C, divider, Goodbye. Without
    // an NPC or a local player only Goodbye is added.
    void NpcDialogue::AddMenu(Game::GameObject& character)
    {
        const auto* npc = character.GetComponent<Game::Components::NPC>("NPC");
        const Game::GameObject* local = session_->GetWorld().GetLocalPlayer();
        const auto* player = local != nullptr ? local->GetComponent<Game::Components::Player>("Player") : nullptr;
        if (npc == nullptr)
            LOG_WARN(L"Object " << character.GetId() << L" is talked to but is no NPC: only \"Goodbye\" is offered");
        if (npc != nullptr && player != nullptr)
        {
            // Lasts for one menu: a bad talk can be reported by GetAvailableTalks and again by the
            // flag test below, yet is logged once.
            std::vector<const void*> warned;
            const auto warn = [&warned](const Data::RowReference& talk) {
                if (std::find(warned.begin(), warned.end(), talk.Address()) != warned.end())
                    return;
                warned.push_back(talk.Address());
                const auto* row = talk.Get<Data::NPCTalk_Row>();
                LOG_WARN(L"NPC talk " << (row != nullptr ? row->Number() : -1) << L" names a quest flag outside 1 to 512; it counts as clear");
            };
            const std::vector<Data::RowReference> talks = npc->GetAvailableTalks(*player, warn);
            for (std::uint32_t category = 0; category < kCategories; ++category)
            {
                bool added = false;
                for (const Data::RowReference& talk : talks)
                {
                    const auto* row = talk.Get<Data::NPCTalk_Row>();
                    if (row == nullptr || (talkCategory ? talkCategory(*row) : 0u) != category)
                        continue;
                    bool dimmed = false;
                    // Only a talk without a quest is dimmed, and only when its flag is set. A flag
                    // out of range throws, is reported, and leaves the talk in its normal colour.
                    if (!row->Quest())
                    {
                        try
                        {
                            dimmed = player->HasQuestFlag(row->QuestFlag());
                        }
                        catch (const std::out_of_range&)
                        {
                            warn(talk);
                        }
                    }
                    AddOption(row->Number(), *optionList_, std::wstring(row->Text()), kTalkOption, dimmed);
                    added = true;
                }
                // An empty category gets no divider, so two never follow each other.
                if (added && category != kCategoryWithoutDivider)
                    AddDivider(*optionList_);
            }
        }
        AddOption(0, *optionList_, L"Goodbye", kCloseOption, false);
    }

    void NpcDialogue::RemoveSpeechList()
    {
        if (speechList_ == nullptr)
            return;
        // The member is cleared first, so nothing reached during the removal can still find the
        // list through it.
        Standard::ControlListBox* list = std::exchange(speechList_, nullptr);
        list->ItemActivated.Unsubscribe(this, &NpcDialogue::OnItemActivated);
        list->ItemSelected.Unsubscribe(this, &NpcDialogue::OnItemHovered);
        list->ItemDeselected.Unsubscribe(this, &NpcDialogue::OnItemLeft);
        list->MouseLeave.Unsubscribe(this, &NpcDialogue::OnListLeave);
        // The scrolling text sits inside the list, so this must run while scrollingText_ is still
        // set; Clear resets it only afterwards.
        if (scrollingText_ != nullptr)
            scrollingText_->finished.Unsubscribe(this, &NpcDialogue::OnSpeechFinished);
        children.Remove(list);
    }

    // Leaves the voice alone, so one that is fading out is still heard while the next content is
    // built.
    void NpcDialogue::Clear()
    {
        optionList_->Clear();
        values_.clear();
        RemoveSpeechList();
        nameLabel_->SetText(std::wstring());
        shownList_ = nullptr;
        scrollingText_ = nullptr;
        character_.Watch(nullptr);
        talk_ = {};
    }

    void NpcDialogue::DropVoice()
    {
        if (voice_ == nullptr)
            return;
        // The listener goes first, so that stopping cannot call back into OnStreamFinished.
        voice_->RemoveListener(this);
        voice_->Stop();
        voice_.reset();
    }

    // Unlike DropVoice this keeps the stream and its listener, as a fade needs time to play out.
    // Clearing voiceTalkId_ is what detaches the fading voice from the talk.
    void NpcDialogue::StopVoice()
    {
        if (voice_ != nullptr)
        {
            // Silent until its delay ends: stopped outright. Speaking: faded out.
            if (voice_->StartDelay() > 0.0f)
                voice_->Stop();
            else
                voice_->FadeOut(kVoiceFadeSeconds);
        }
        voiceTalkId_ = kNoVoice;
    }

    void NpcDialogue::OnOptionChosen(const OptionValue& value)
    {
        if (value.type == kTalkOption)
        {
            // The message takes one byte, so only the low eight bits of the talk's number are
            // sent.
            if (session_ != nullptr)
                session_->SendNpcTalkChoice(static_cast<std::uint8_t>(value.talkId & 0xFF));
        }
        else if (value.type == kCloseOption)
            closeRequested_ = true;
    }

    void NpcDialogue::OnItemActivated(Standard::ControlListBox*, Standard::ControlListBox::Item* item)
    {
        if (item == nullptr)
            return;
        if (const OptionValue* value = GetValue(*item))
        {
            // A copy: sending may end up rebuilding the lists.
            const OptionValue chosen = *value;
            OnOptionChosen(chosen);
        }
    }

    // The colour comes from the tag and not from the label's present colour, so repeated hovers do
    // not brighten it further each time.
    std::uint32_t NpcDialogue::BaseColour(const Element& item) const { return item.tag != 0 ? kGrey : kBeige; }

    void NpcDialogue::OnItemHovered(Standard::ControlListBox*, Standard::ControlListBox::Item* item)
    {
        if (auto* label = item != nullptr ? dynamic_cast<Standard::AdvancedLabel*>(item->control) : nullptr)
            label->SetForegroundColour(ScaleColour(BaseColour(*label), kHoverFactor));
    }

    void NpcDialogue::OnItemLeft(Standard::ControlListBox*, Standard::ControlListBox::Item* item)
    {
        if (auto* label = item != nullptr ? dynamic_cast<Standard::AdvancedLabel*>(item->control) : nullptr)
            label->SetForegroundColour(BaseColour(*label));
    }

    void NpcDialogue::OnListLeave(Element* list, MouseEventArgs*)
    {
        // Deselecting the last hovered item leads to OnItemLeft, which restores its colour.
        if (auto* box = dynamic_cast<Standard::ControlListBox*>(list))
            box->ClearSelection();
    }

    void NpcDialogue::Update(float time, float elapsed)
    {
        Frame::Update(time, elapsed);
        if (relayout_)
        {
            // A screen resize only sets relayout_; the lists are measured again here, after the
            // frame's own update.
            if (speechList_ != nullptr)
                speechList_->ApplyAutoSize(false, true);
            optionList_->ApplyAutoSize(true, true);
            relayout_ = false;
        }
        if (closeRequested_)
        {
            // Reset before the visibility test, so a request made while the dialogue is hidden is
            // dropped and does not close the next conversation.
            closeRequested_ = false;
            if (IsShown())
            {
                StopVoice();
                if (session_ != nullptr)
                    session_->SendEndInteraction();
                SetVisible(false);
            }
        }
    }

    void NpcDialogue::OnVisibilityChanged()
    {
        Frame::OnVisibilityChanged();
        if (IsVisible())
            return;
        // Also covers hiding by something other than the close option, where StopVoice has not
        // run.
        if (voice_ != nullptr)
        {
            if (voice_->StartDelay() > 0.0f)
                voice_->Stop();
            else
                voice_->FadeOut(kVoiceFadeSeconds);
        }
        if (shownList_ != nullptr)
            shownList_->SetVisible(false);
    }

    void NpcDialogue::OnScreenResized(FloatSize size)
    {
        Frame::OnScreenResized(size);
        relayout_ = true;
    }

    void NpcDialogue::OnMouseWheel(MouseEventArgs& args)
    {
        Frame::OnMouseWheel(args);
        // In the menu the wheel event is left unhandled for others to use.
        if (!talk_ || scrollingText_ == nullptr)
            return;
        args.handled = true;
        // Three steps forward add 12 to the next update's movement; several events before that
        // update add up.
        const float step = static_cast<float>(args.wheelSteps) * kWheelFactor;
        // Backwards only while some of the text has gone past the top.
        if (step >= 0.0f || scrollingText_->HasLineAboveTop())
            scrollingText_->extraOffset += step;
    }

    void NpcDialogue::OnPositionChanged()
    {
        Frame::OnPositionChanged();
        UIRoot* root = GetUIRoot();
        if (root == nullptr || shownList_ == nullptr || !shownList_->IsShown())
            return;
        // The hover follows the items as the panel moves under a resting pointer.
        MouseEventArgs args;
        // A mouse move is made up from the root's pointer position, in screen and list
        // coordinates, because no real one arrives when only the panel moves.
        args.screenX = static_cast<float>(root->mouseX);
        args.screenY = static_cast<float>(root->mouseY);
        const FloatPoint local = shownList_->ScreenToLocal({args.screenX, args.screenY});
        args.localX = local.x;
        args.localY = local.y;
        shownList_->OnMouseMove(args);
    }

    void NpcDialogue::OnStreamFinished(Audio::Stream& stream)
    {
        // A stream that has since been replaced may still report its end; it must not touch the
        // present talk.
        if (&stream != voice_.get())
            return;
        if (session_ != nullptr && talk_)
            if (const auto* row = talk_.Get<Data::NPCTalk_Row>(); row != nullptr && row->Number() == voiceTalkId_)
                session_->SendEndInteraction();
        if (voice_->IsRegistered())
            voice_->Stop();
        // The stream is still running this callback, so it is only detached here; DropVoice
        // releases it later.
        voice_->RemoveListener(this);
        voiceTalkId_ = kNoVoice;
    }

    void NpcDialogue::OnSpeechFinished()
    {
        // Ends a speech that has no voice, or whose text leaves the frame first. A hidden dialogue
        // sends nothing.
        if (IsShown() && session_ != nullptr && talk_)
            session_->SendEndInteraction();
    }
}
