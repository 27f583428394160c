/*
 * Runs the in-game chat window: lays out its controls, fades it in and out, sends typed lines and
 * prints received ones. A typed line passes from SubmitInput through the fade and local commands
 * to the session, its linked items cut down to placeholders. A received line comes in through
 * ReceiveMessage, which puts item texts in place of the placeholders and hands the result to the
 * output. The fade calls record only a start, a target and a time; Update turns them into an
 * alpha. SetSession binds the window to one session and drops the links and names that came from
 * the previous one.
 */
#include "ui/ingame/chat/chat_window.h"

#include <algorithm>
#include <limits>

#include "client_world/client_world.h"
#include "file/sha256.h"
#include "game/components/player.h"
#include "game/game_object.h"
#include "items/base.h"
#include "items/inventory.h"
#include "items/inventory_set.h"
#include "items/mods.h"
#include "items/sockets.h"
#include "session/instance_session.h"
#include "ui/controls/style_variables.h"
#include "ui/controls/ui_root.h"
#include "ui/ingame/common/hud_services.h"
#include "ui/ingame/common/in_game_settings.h"
#include "ui/ingame/items/item_preview.h"
#include "utility/log.h"
#include "utility/string_conversion.h"
#include "utility/text.h"
#include "ui/ingame/chat/chat_text.h"

namespace UI::Controls::InGame
{
    namespace
    {
        // Colours are ARGB with the alpha in the top byte, so 0xC8000000 is black at alpha 200 of
        // 255. The fades read and replace only that byte.
        constexpr std::uint32_t kOptionsBackground = 0xC8000000u;
        constexpr std::uint32_t kBoxBackground = 0xFF000000u;
        constexpr std::uint32_t kCompletionBackground = 0xFA010101u;
        constexpr std::uint32_t kCompletionSelected = 0xFA28280Au;
        constexpr std::int32_t kMiddleLeft = 3;
        // The box's own maximum, applied again in HandleLocalCommand once item links have shrunk
        // to one unit each.
        constexpr std::uint32_t kInputLimit = ChatInputBox::kMaximumLength;
        constexpr std::uint32_t kUnknownNameColour = 0xFFED1C24u;

        std::uint16_t StyleSize(const wchar_t* name)
        {
            // The clamp is done on the signed value before narrowing: a style value of -1 would
            // otherwise become 65535 pixels.
            return std::uint16_t(std::max<std::int32_t>(FindStyleInteger(name).second, FontDescriptor::kMinimumPixelSize));
        }

        FontDescriptor StyleFont(const wchar_t* face, const wchar_t* size)
        {
            return FontDescriptor(FindStyleString(face).second, false, false, 1.0f, false, StyleSize(size));
        }

        using ChatText::IsBlank;
        using ChatText::Trimmed;

        // Hashes the UTF-16LE bytes of the name followed directly by those of the text, with no
        // separator: "#Ann" and "hi" give the digest of "Annhi". The bytes must match the server's
        // exactly, so this takes the sender and text as received, before any decoration or item
        // text is added.
        ChatMessageKey MessageKey(const std::wstring& sender, const std::wstring& text)
        {
            // The server keys a line without the Global, Trade and Whisper prefix of its sender.
            std::wstring_view name = sender;
            if (!name.empty() && (name[0] == L'#' || name[0] == L'$' || name[0] == L'@'))
                name.remove_prefix(1);
            std::vector<std::uint8_t> bytes;
            Utility::AppendUtf16LE(name, bytes);
            Utility::AppendUtf16LE(text, bytes);
            return Utility::ComputeSha256(bytes.data(), bytes.size());
        }
    }

    // Builds the controls in an order that matters: the handlers and SetChannelShown reach across
    // several of them, so the channel filters are applied only once the list, the input and the
    // output all exist, and the settings event is subscribed last.
    ChatWindow::ChatWindow(InGameSettings& settings) : settings_(settings)
    {
        acceptsFocus = true;
        const std::uint32_t border = FindStyleColour(L"$globalBorderColour").second;
        SetPixelBorderColour(border);

        options_ = new Standard::Frame();
        options_->SetVisible(false);
        options_->SetBackgroundColour(kOptionsBackground);
        options_->SetPixelBorderColour(border);
        children.Append(options_);

        const FontDescriptor smallcaps = StyleFont(L"$fontNameSmallcaps", L"$globalFontSizeSmall");
        const std::uint32_t textColour = FindStyleColour(L"$globalTextColour").second;
        // Takes the member pointers by reference and fills them, so each option's box and label
        // are ready for OnSizeChanged, which gives them their places.
        const auto addOption = [&](Standard::CheckBox*& box, Standard::Label*& label, const wchar_t* text, void (ChatWindow::*handler)(Element*)) {
            box = new Standard::CheckBox();
            // Sized by the layout, not by its art.
            box->SetMaxSizeXY(std::numeric_limits<float>::max(), std::numeric_limits<float>::max());
            options_->children.Append(box);
            label = new Standard::Label();
            options_->children.Append(label);
            label->SetFont(smallcaps);
            label->SetForegroundColour(textColour);
            label->SetTextAlign(kMiddleLeft);
            label->SetAutoSize(true, false);
            label->SetText(text);
            box->CheckedChanged.Subscribe(this, handler);
        };
        addOption(hideGlobal_, hideGlobalLabel_, L"Hide global chat", &ChatWindow::OnHideGlobalToggled);
        addOption(hideTrade_, hideTradeLabel_, L"Hide trade chat", &ChatWindow::OnHideTradeToggled);

        close_ = new Standard::ImageButton(false);
        options_->children.Append(close_);
        close_->SetImage(Standard::ButtonBase::kNormal, L"Art/2DArt/UIImages/Buttons/CloseButtonNormal");
        close_->SetImage(Standard::ButtonBase::kHover, L"Art/2DArt/UIImages/Buttons/CloseButtonHover");
        close_->SetImage(Standard::ButtonBase::kPressed, L"Art/2DArt/UIImages/Buttons/CloseButtonDown");
        // Measured from the normal picture, so the images have to be set first. The right anchor
        // keeps the button in its corner, which is why OnSizeChanged does not place it.
        const FloatSize closeSize = GetTextureSize(close_->GetImage(Standard::ButtonBase::kNormal));
        close_->SetSizeXY(closeSize.width, closeSize.height);
        close_->SetHorizontalAnchor(kAnchorInsideRight, 4.0f);
        close_->SetY(4.0f);
        close_->Click.Subscribe(this, &ChatWindow::OnCloseClicked);

        channels_ = new Standard::ComboBox();
        channels_->SetVisible(false);
        children.Append(channels_);
        channels_->SetBackgroundColour(kBoxBackground);
        channels_->SetComboMode(Standard::ComboBox::kListMode);
        channels_->SetDropHeight(600);
        channels_->SetSizeXY(200.0f, 50.0f);
        channels_->SetTextAlign(kMiddleLeft);
        channels_->SelectionChanged.Subscribe(this, &ChatWindow::OnChannelSelected);

        // The input works on the window's own link map by pointer. Code that clears links_
        // therefore clears the input's text regions first.
        input_ = new ChatInputBox(&links_);
        input_->SetVisible(false);
        children.Append(input_);
        input_->SetAutoSize(false, false);
        input_->SetHeight(50.0f);
        input_->SetBackgroundColour(kBoxBackground);
        const FontDescriptor inputFont = StyleFont(L"$fontName", L"$globalFontSizeNormal");
        const std::uint32_t inputColour = FindStyleColour(L"$inputTextColour").second;
        input_->SetFont(inputFont);
        input_->SetForegroundColour(inputColour);
        // The colouring asks for each name through this callback, so it uses the names known at
        // that moment, not a list copied here. An empty answer from FindKnownName means the name
        // is unknown and gets the red colour.
        inputColouring_ = std::make_shared<ChatInputColouring>([this](const std::wstring& name) { return !FindKnownName(name).empty(); }, inputFont,
                                                               inputColour, kUnknownNameColour, inputColour);
        input_->SetTextFormat(inputColouring_);
        input_->TextChanged.Subscribe(this, &ChatWindow::OnInputTextChanged);
        input_->BeforeTextChange.Subscribe(this, &ChatWindow::OnInputTextChanging);
        input_->TextInserted.Subscribe(this, &ChatWindow::OnInputEdited);
        input_->interceptKey = [this](KeyEventArgs& args) { return OnInputKeyDown(args); };
        // Evaluated on demand, so it follows session_ and active_ without being updated when
        // either changes.
        input_->swallowsKeys = [this] { return session_ != nullptr && active_ != 0; };

        completion_ = new Standard::ControlListBox();
        completion_->SetVisible(false);
        children.Append(completion_);
        completion_->SetAutoSize(true, true);
        completion_->SetFont(StyleFont(L"$fontName", L"$globalFontSizeNormal"));
        completion_->SetForegroundColour(0xFFFFFFFFu);
        completion_->SetBackgroundColour(kCompletionBackground);
        completion_->ItemSelected.Subscribe(this, &ChatWindow::OnCompletionSelected);
        completion_->ItemDeselected.Subscribe(this, &ChatWindow::OnCompletionDeselected);
        completion_->ItemActivated.Subscribe(this, &ChatWindow::OnCompletionActivated);

        // The value stored with an entry is the index in kChatChannels, not the row. If channel 0
        // were kept out, the first row would carry 1.
        for (std::size_t i = 0; i < kChatChannels.size(); ++i)
            if (!kChatChannels[i].keptOutOfList)
                channels_->AddItem(kChatChannels[i].name, std::int32_t(i));

        // The output reads the fade state and alpha through these pointers, so the lines follow
        // what Update writes without a call. Both fields must stay valid as long as the output
        // does.
        output_ = new ChatOutput(&linesFade_, &currentAlpha_);
        children.Append(output_);
        output_->SetPosition(0.0f, 0.0f);
        output_->verticalFixedVisibility = true;
        output_->verticalBar->SetVisible(true);
        output_->verticalBar->MouseEnter.Subscribe(this, &ChatWindow::OnHover);
        output_->verticalBar->MouseLeave.Subscribe(this, &ChatWindow::OnLeave);
        output_->verticalBar->MouseDown.Subscribe(this, &ChatWindow::OnBarMouseDown);
        output_->SenderClicked.Subscribe(this, &ChatWindow::OnSenderClicked);
        MouseWheel.Subscribe(this, &ChatWindow::OnWheel);

        FadeOut();

        // The stored settings are the source here, so StoreHideSetting finds nothing different and
        // constructing the window does not write the settings back.
        const bool hideGlobal = settings_.GetHideGlobalChat(), hideTrade = settings_.GetHideTradeChat();
        hideGlobal_->SetChecked(hideGlobal, false);
        hideTrade_->SetChecked(hideTrade, false);
        SetChannelShown(kChatGlobal, !hideGlobal);
        SetChannelShown(kChatTrade, !hideTrade);
        settings_.SettingChanged.Subscribe(this, &ChatWindow::OnSettingChanged);
    }

    ChatWindow::~ChatWindow()
    {
        // The settings are held by reference and are not owned by the window, so the handler has
        // to be taken off before the window is gone.
        settings_.SettingChanged.Unsubscribe(this, &ChatWindow::OnSettingChanged);
        // Takes the window off the session's chat event and the object registry while the child
        // controls still exist, since SetSession uses them. With no session it returns at once,
        // which is why the input's regions and links are cleared again below.
        SetSession(nullptr);
        // The links own the pop-ups of the input's regions: the regions go first.
        input_->ClearTextRegions();
        links_.clear();
    }

    // --- Layout and fades -------------------------------------------------------------------------

    void ChatWindow::OnSizeChanged()
    {
        Frame::OnSizeChanged();
        const float width = GetWidth(), height = GetHeight();
        // The channel list's height is the unit for both the option row and the bottom row. At 50,
        // a box is 40 wide and high and sits at x 10, y 5; the second box is at x 290, and the
        // labels start at 50 and 330.
        const float h = channels_->GetHeight();
        const float box = 0.8f * h;
        const float x0 = 0.2f * h;
        options_->SetSizeXY(width, h);
        const float boxY = (h - box) / 2.0f;
        hideGlobal_->SetSizeXY(box, box);
        hideGlobal_->SetPosition(x0, boxY);
        hideTrade_->SetSizeXY(box, box);
        hideTrade_->SetPosition(x0 + 280.0f, boxY);
        for (auto [check, label] : {std::pair{hideGlobal_, hideGlobalLabel_}, {hideTrade_, hideTradeLabel_}})
        {
            label->SetHeight(h);
            label->SetPosition(check->GetPosition().x + box, 0.0f);
        }
        channels_->SetPosition(0.0f, height - h);
        input_->SetPosition(channels_->GetWidth(), height - input_->GetHeight());
        input_->SetWidth(width - channels_->GetWidth());
        output_->SetPosition(0.0f, options_->GetHeight());
        // The output takes what the option row and the input leave. A 600 by 400 window with 50
        // high rows gives it 600 by 300 from y 50, with the input at (200, 350) and 400 wide.
        output_->SetSizeXY(width, height - input_->GetHeight() - options_->GetHeight());
        // Placed at the input's lower edge, which is the bottom of the window, so the completion
        // list opens below the window's own area.
        completion_->SetPosition(input_->GetPosition().x, input_->GetPosition().y + input_->GetHeight());
    }

    // Starts a fade towards the target alpha and shows the controls only when active; hovering
    // uses it with active false to bring up the background alone. Callers set duration_ first,
    // because Update measures the fade against it.
    void ChatWindow::SetActive(bool active, std::uint8_t target)
    {
        // Starts from the alpha shown now, not from the last target, so a fade that interrupts
        // another goes on without a jump.
        fadeFrom_ = std::uint8_t(GetBackgroundColour() >> 24);
        // Compared before fadeTo_ is overwritten. The event is raised for a new target that is not
        // below the present alpha, so asking again for the same target stays silent.
        if (target != fadeTo_ && target >= fadeFrom_)
            FadeInStarted.Raise();
        fadeTo_ = target;
        fading_ = 1;
        linesFade_ = 0;
        fadeStart_ = GetTickCount();
        // Worked out before active_ changes. Activated is raised last, when flags and visibility
        // are already in place for its listeners.
        const bool turnedOn = active && active_ == 0;
        active_ = active ? 1 : 0;
        options_->SetVisible(active);
        channels_->SetVisible(active);
        input_->SetVisible(active);
        if (turnedOn)
            Activated.Raise();
    }

    void ChatWindow::FadeOut()
    {
        fadeFrom_ = std::uint8_t(GetBackgroundColour() >> 24);
        // Read before the target becomes 0, so repeated calls restart the fade but raise
        // FadeOutStarted only when the window had been shown or was on its way there.
        const bool wasShowing = fadeTo_ != 0;
        fadeTo_ = 0;
        fading_ = 1;
        linesFade_ = 1;
        fadeStart_ = GetTickCount();
        active_ = 0;
        options_->SetVisible(false);
        channels_->SetVisible(false);
        input_->SetVisible(false);
        // Hidden here because the completion list belongs to the input, while SetActive leaves its
        // visibility alone.
        completion_->SetVisible(false);
        if (wasShowing)
            FadeOutStarted.Raise();
    }

    // Opens the window if needed and then moves the focus. On a window already open only the focus
    // moves, so the reader's scroll position and a running fade are kept.
    void ChatWindow::ActivateInput()
    {
        if (active_ == 0)
        {
            duration_ = openDuration_;
            SetActive(true, kOpenAlpha);
            output_->ScrollToEnd();
        }
        // Done after SetActive, which has made the input visible by then. A window outside a UI
        // root has no focus to give.
        if (!input_->HasFocus())
            if (UIRoot* root = GetUIRoot())
                root->SetFocus(input_);
    }

    void ChatWindow::ActivateInputOnChannel(std::int32_t channel)
    {
        if (IsChatChannel(channel))
        {
            const std::wstring name = kChatChannels[std::size_t(channel)].name;
            // The handler is run directly after the selection is set, and only for a real change
            // of channel; picking the current one leaves the input as it is. A number that is not
            // a channel just opens the input.
            if (channels_->GetSelectedText() != name)
            {
                channels_->SelectByText(name);
                OnChannelSelected(channels_);
            }
        }
        ActivateInput();
    }

    void ChatWindow::CloseInput()
    {
        if (input_->HasFocus())
            if (UIRoot* root = GetUIRoot())
                root->ClearFocus();
        // A channel prefix alone is not worth recalling. With a prefix ending at 1, a text of
        // length 1 is dropped and one of length 2 goes into the history. This has to read the box
        // before ResetInput.
        const Prefix prefix = FindPrefix(0, true);
        if (input_->PlainLength() > (prefix.found ? prefix.end : 0))
            AddHistory({input_->GetText(), links_});
        ResetInput();
        output_->ScrollToEnd();
        duration_ = closeDuration_;
        FadeOut();
    }

    // Only a window whose lines are fading reacts. The background comes up to the hover alpha
    // while the options, channel list and input stay hidden, and active_ stays 0 so that OnLeave
    // can undo it.
    void ChatWindow::OnHover(Element*, MouseEventArgs*)
    {
        if (linesFade_ == 0 || active_ != 0)
            return;
        duration_ = hoverDuration_;
        SetActive(false, kHoverAlpha);
    }

    void ChatWindow::OnLeave(Element*, MouseEventArgs*)
    {
        if (active_ != 0)
            return;
        duration_ = closeDuration_;
        FadeOut();
    }

    void ChatWindow::OnBarMouseDown(Element*, MouseEventArgs*)
    {
        if (active_ == 0)
            ActivateInput();
    }

    // Outside the window, or over the channel list, the event is left unhandled so that another
    // control can use the wheel.
    void ChatWindow::OnWheel(Element*, MouseEventArgs* args)
    {
        const FloatPoint pointer{args->screenX, args->screenY};
        if (!ContainsScreenPoint(pointer) || channels_->ContainsScreenPoint(pointer))
            return;
        output_->verticalBar->ScrollBy(args->wheelSteps);
        args->handled = true;
    }

    // Advances the fade by the tick clock, not by the elapsed time passed in, and settles whether
    // the window takes the mouse before the base class updates the children.
    void ChatWindow::Update(float totalTime, float elapsed)
    {
        if (GetAutoSizePending().first || GetAutoSizePending().second)
            UpdatePendingLayout();
        // Ends the hover state by looking at the pointer itself, so it does not depend on a leave
        // event arriving from the scroll bar.
        if (active_ == 0 && fadeTo_ == kHoverAlpha)
            if (UIRoot* root = GetUIRoot(); root != nullptr && !output_->verticalBar->ContainsScreenPoint({float(root->mouseX), float(root->mouseY)}))
            {
                duration_ = closeDuration_;
                FadeOut();
            }
        const std::uint32_t now = GetTickCount();
        // The unsigned difference survives the wrap of the tick counter: a start of 0xFFFFFFF0 and
        // a present tick of 0x10 give 32 ms. Read as signed, a start still ahead of now counts as
        // negative and the fade waits.
        if (fading_ != 0 && std::int32_t(now - fadeStart_) >= 0)
        {
            const std::uint32_t e = now - fadeStart_;
            // Signed arithmetic lets the alpha fall as well as rise: from 200 to 0 over 400 ms,
            // 100 ms in gives 200 - 50 = 150. A duration of 0 never gets here, so there is no
            // division by zero and the target is set at once.
            if (e < duration_)
                currentAlpha_ = std::uint8_t(std::int32_t(fadeFrom_) + (std::int32_t(fadeTo_) - std::int32_t(fadeFrom_)) * std::int32_t(e) / std::int32_t(duration_));
            else
            {
                currentAlpha_ = fadeTo_;
                fading_ = 0;
            }
            // Only the alpha byte is replaced; the colour chosen for the background stays.
            SetBackgroundColour((GetBackgroundColour() & 0x00FFFFFFu) | (std::uint32_t(currentAlpha_) << 24));
        }
        else
            currentAlpha_ = linesFade_ != 0 ? 0 : 255;
        // Without a running fade currentAlpha_ is 255 or 0 by the state of the lines, whatever
        // alpha the background stopped at. After a fade to a lower target the mouse is therefore
        // taken one update later, when that value is set.
        mouseEnabled = currentAlpha_ == 255;
        Frame::Update(totalTime, elapsed);
    }

    void ChatWindow::Draw(const DrawContext& context)
    {
        // The border only while the window shows at all.
        if (linesFade_ == 0)
            Frame::Draw(context);
    }

    void ChatWindow::OnFocusGained()
    {
        Frame::OnFocusGained();
        if (UIRoot* root = GetUIRoot())
            root->SetFocus(input_);
    }

    // --- Channel filter and settings --------------------------------------------------------------

    void ChatWindow::SetChannelShown(std::int32_t channel, bool shown)
    {
        if (output_ == nullptr || output_->IsChannelShown(channel) == shown)
            return;
        if (shown)
            output_->ShowChannel(channel);
        else
            output_->HideChannel(channel);
        StoreHideSetting(channel, !shown);
        // A hidden channel must not stay the one being typed into, so the selection falls back to
        // the local channel before listeners hear of the change.
        if (!shown && IsChatChannel(channel) && channels_->GetSelectedText() == kChatChannels[std::size_t(channel)].name)
        {
            channels_->SelectByText(kChatChannels[kChatLocal].name);
            OnChannelSelected(channels_);
        }
        ChannelShownChanged.Raise(channel, shown);
    }

    // Saves only when a stored value really changes. Channels other than Global and Trade have no
    // setting and leave through the last branch.
    void ChatWindow::StoreHideSetting(std::int32_t channel, bool hidden)
    {
        if (channel == kChatGlobal && settings_.GetHideGlobalChat() != hidden)
            settings_.SetHideGlobalChat(hidden);
        else if (channel == kChatTrade && settings_.GetHideTradeChat() != hidden)
            settings_.SetHideTradeChat(hidden);
        else
            return;
        settings_.SaveIfDirty();
    }

    void ChatWindow::OnHideGlobalToggled(Element*)
    {
        SetChannelShown(kChatGlobal, !hideGlobal_->IsChecked());
        // Stored again because SetChannelShown returns before storing when the output is already
        // in the wanted state, and the setting may still differ.
        StoreHideSetting(kChatGlobal, hideGlobal_->IsChecked());
    }

    void ChatWindow::OnHideTradeToggled(Element*)
    {
        SetChannelShown(kChatTrade, !hideTrade_->IsChecked());
        StoreHideSetting(kChatTrade, hideTrade_->IsChecked());
    }

    // Changes the check box alone and leaves the filter to the box's own handlers. The comparison
    // ends the loop when the change came from StoreHideSetting, since the box already agrees.
    void ChatWindow::OnSettingChanged(const std::wstring& section, const std::wstring& key)
    {
        if (section != L"UI")
            return;
        if (key == L"hide_global_chat" && settings_.GetHideGlobalChat() != hideGlobal_->IsChecked())
            hideGlobal_->SetChecked(settings_.GetHideGlobalChat(), true);
        else if (key == L"hide_trade_chat" && settings_.GetHideTradeChat() != hideTrade_->IsChecked())
            hideTrade_->SetChecked(settings_.GetHideTradeChat(), true);
    }

    // --- Submitting -------------------------------------------------------------------------------

    void ChatWindow::SubmitInput()
    {
        // Links are keyed by UTF-16 positions in the untrimmed text. With a leading blank and a
        // link at 1, trimming would move its text to 0 and leave the key wrong, so a text with
        // links is kept as typed.
        const std::wstring text = links_.empty() ? Trimmed(input_->GetText()) : input_->GetText();
        if (!text.empty())
        {
            // Copies the links before ResetInput runs; both the command handling and the history
            // work from this copy. An empty text skips them but still closes the input.
            const HistoryEntry entry{text, links_};
            if (!HandleFadeCommand(text))
                HandleLocalCommand(entry);
            AddHistory(entry);
        }
        ResetInput();
        CloseInput();
    }

    bool ChatWindow::HandleFadeCommand(const std::wstring& text)
    {
        if (text.empty() || text[0] != L'/')
            return false;
        // The word between the slash and the first space: in "/hidechat now" the space is at 9, so
        // 8 characters are taken. The match is case-sensitive, and a word not known here goes on
        // to HandleLocalCommand.
        const std::wstring word = text.substr(1, text.find(L' ') == std::wstring::npos ? std::wstring::npos : text.find(L' ') - 1);
        if (word == L"hidechat")
            output_->SetFadeTimes(0, 0);
        else if (word == L"showchat")
            output_->SetFadeTimes(ChatOutput::kDefaultHold, ChatOutput::kDefaultFade);
        else
            return false;
        return true;
    }

    // Answers the commands the client can settle itself, then prepares what is left for the
    // server. A return on the way means that nothing is sent.
    void ChatWindow::HandleLocalCommand(const HistoryEntry& entry)
    {
        std::wstring line = entry.text;
        if (line[0] == L'/')
        {
            // Lowered for comparison only; the line sent later keeps its typing. The whole line
            // must match, so "/clear all" is not taken here and goes on to the session.
            const std::wstring lower = Utility::ToLower(line);
            if (lower == L"/cls" || lower == L"/clear")
            {
                output_->Clear();
                return;
            }
            if (lower == L"/togglenochat" || lower == L"/nochat")
            {
                suppressed_ = !suppressed_;
                // AddMessage writes straight to the output and so still shows while suppression is
                // on, which stops only ReceiveMessage.
                AddMessage(kChatLocal, {}, suppressed_ ? L"Chat suppression ON" : L"Chat suppression OFF");
                return;
            }
            if (lower == L"/dnd" || lower == L"/donotdisturb")
            {
                bool on = false;
                // Flips the flag behind the hook in place. ReceiveMessage reads the same flag, so
                // the next whisper already follows it.
                if (hooks.doNotDisturb != nullptr)
                    on = *hooks.doNotDisturb = !*hooks.doNotDisturb;
                AddMessage(kChatLocal, {}, on ? L"Do not disturb ON" : L"Do not disturb OFF");
                return;
            }
        }
        // Each link's text becomes one placeholder, whose position the server pairs with the link
        // announced under the same index.
        std::vector<std::uint32_t> positions;
        // Works in UTF-16 units because link starts and lengths are counted in them. In "buy [Axe]
        // or [Bow]" the links start at 4 and 13 with length 5: the first becomes "_" and removes 4
        // units, so the second is found at 13 - 4 = 9, giving "buy _ or _" and positions 4 and 9.
        // This needs the map's ascending order.
        std::u16string units = Utility::ToUtf16(line);
        std::int32_t removed = 0;
        for (const auto& [start, link] : entry.links)
        {
            const std::int32_t at = start - removed;
            if (at < 0 || std::size_t(at) >= units.size() || link.length < 1)
                continue;
            units.replace(std::size_t(at), std::min(std::size_t(link.length), units.size() - std::size_t(at)), u"_");
            positions.push_back(std::uint32_t(at));
            removed += link.length - 1;
        }
        line = Utility::FromUtf16(units);
        if (line[0] == L'@')
            if (const std::size_t blank = line.find(L' '); blank != std::wstring::npos)
            {
                const std::wstring name = line.substr(1, blank - 1);
                std::wstring stored;
                // Prefers the spelling the session holds for the character and falls back to what
                // was typed when the player is not found. It is remembered even if the whisper
                // turns out to have no text and is not sent.
                whisperTarget_ = FindPlayerByCharacterName(name, nullptr, &stored) ? stored : name;
            }
        // Measured after the links were replaced, so an item costs one unit however long its name
        // is.
        if (line.empty() || Utility::Utf16Length(line) > kInputLimit)
            return;
        // A lone channel prefix carries no message. The asterisk is let through although it is one
        // character too.
        if (line.size() == 1 && ChatChannelOfPrefix(line[0]) != kNoChatChannel && line[0] != L'*')
            return;
        // A whisper needs text after the name: "@Ann" and "@Ann " both stop here.
        if (line[0] == L'@')
            if (const std::size_t blank = line.find(L' '); blank == std::wstring::npos || blank + 1 == line.size())
                return;
        // Answered locally only with an item on the cursor; otherwise the line goes to the session
        // like any other.
        if (line == L"/itemlevel")
            if (const Items::Item* item = hooks.cursorSelection ? hooks.cursorSelection() : nullptr)
            {
                const auto* mods = item->GetComponent<Items::Mods>();
                AddMessage(kChatGlobal, {},
                           mods != nullptr ? L"Item on cursor is level " + std::to_wstring(mods->itemLevel)
                                           : std::wstring(L"Item on cursor doesn't have a level (it needs to be one that can get mods)"));
                return;
            }
        // Refused before sending, because the notice has to come in place of the command, not
        // after it.
        if (line == L"/destroy" && CursorHoldsCosmeticItem())
        {
            if (hooks.showNotice)
                hooks.showNotice(L"Items with cosmetic effects cannot be destroyed.", L"OK");
            return;
        }
        if (session_ != nullptr)
            session_->HandleChatCommand(line, positions);
    }

    // Looks through the session's cursor slot. No session, no cursor inventory or empty placements
    // all count as holding no such item.
    bool ChatWindow::CursorHoldsCosmeticItem() const
    {
        if (session_ == nullptr)
            return false;
        const std::shared_ptr<Items::Inventory> cursor = session_->GetOwnInventories().GetInventoryInSlot(Items::InventorySet::CursorSlot);
        if (cursor == nullptr)
            return false;
        for (const auto& [id, placed] : cursor->GetItems())
            if (placed != nullptr && placed->item != nullptr && Items::HasCosmeticEffects(*placed->item))
                return true;
        return false;
    }

    void ChatWindow::AddHistory(const HistoryEntry& entry)
    {
        // Compares where the links sit and which items they name, not the item pointers: stored
        // entries hold null there, so a pointer comparison would never match a fresh entry.
        const auto sameLinks = [](const std::map<std::int32_t, ChatItemLink>& a, const std::map<std::int32_t, ChatItemLink>& b) {
            return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
                       return x.first == y.first && x.second.length == y.second.length && x.second.inventoryId == y.second.inventoryId &&
                              x.second.itemKey == y.second.itemKey && x.second.ownInventory == y.second.ownInventory;
                   });
        };
        // Only the newest entry is compared, so sending a line twice in a row stores it once,
        // while an older copy further back stays.
        if (!history_.empty() && history_.back().text == entry.text && sameLinks(history_.back().links, entry.links))
        {
            historyCursor_ = std::int32_t(history_.size());
            return;
        }
        // Makes room before adding: with a limit of 3 and 3 entries, the oldest goes and the size
        // is 3 again afterwards.
        if (std::int32_t(history_.size()) >= historyLimit_)
            history_.pop_front();
        // An entry keeps where its items were, not the items: recalling it looks them up again.
        HistoryEntry kept{entry.text, {}};
        for (const auto& [start, link] : entry.links)
            kept.links.emplace(start, ChatItemLink{link.start, link.length, nullptr, nullptr, nullptr, link.ownInventory, link.inventoryId, link.itemKey});
        history_.push_back(std::move(kept));
        // One past the newest entry, meaning that no entry is being recalled; a repeated line
        // resets it the same way.
        historyCursor_ = std::int32_t(history_.size());
    }

    // --- Lines ------------------------------------------------------------------------------------

    void ChatWindow::AddMessage(std::int32_t channel, const std::wstring& sender, const std::wstring& text)
    {
        output_->AddLine(channel, sender.empty() ? text : sender + L": " + text, false, {}, 0, nullptr, {});
    }

    // Filters a server line, builds its printed form, expands its item links and then attaches the
    // previews to the label the output returns. Suppression and do not disturb return before the
    // sound and before the whisper target changes, so a dropped line leaves no trace.
    void ChatWindow::ReceiveMessage(const std::wstring& sender, const std::wstring& text, const Items::ItemEntryList& itemLinks, std::uint8_t flags)
    {
        if (suppressed_)
            return;
        const ChatMessageKey key = MessageKey(sender, text);
        std::int32_t channel = kChatLocal;
        std::wstring name = sender;
        wchar_t prefix = 0;
        if (!sender.empty())
            if (const std::int32_t found = ChatChannelOfPrefix(sender[0]); found != kNoChatChannel)
            {
                channel = found;
                prefix = sender[0];
                name.erase(0, 1);
            }
        const bool doNotDisturb = hooks.doNotDisturb != nullptr && *hooks.doNotDisturb;
        const bool whisper = channel == kChatWhisper;
        // Whispers from developers and moderators still come through, as does the echo of the
        // player's own whisper.
        if (doNotDisturb && whisper && (flags & (kChatFromDeveloper | kChatOwnEcho | kChatFromModerator)) == 0)
            return;
        if (whisper && (flags & kChatOwnEcho) == 0 && hooks.queueInterfaceSound)
            hooks.queueInterfaceSound(kWhisperSound);

        // A whisper "hi" from Ann prints as "@<—Ann: hi" and one sent to her as "@—>Ann: hi"; a
        // developer's global line prints as "#Ann (Dev): hi". A line without a sender is just its
        // text.
        std::wstring line;
        if (!sender.empty())
        {
            if (prefix != 0)
                line += prefix;
            if (whisper)
                line += (flags & kChatOwnEcho) ? L"\u2014>" : L"<\u2014";
            if (!name.empty())
            {
                line += name;
                if (!whisper && (flags & kChatFromDeveloper))
                    line += L" (Dev)";
                else if (!whisper && (flags & kChatFromModerator))
                    line += L" (Mod)";
                else if (whisper && (flags & kChatOwnEcho) && doNotDisturb)
                    line += L" (replies suppressed in DnD mode)";
            }
            line += L": ";
        }
        line += text;

        if (whisper && !name.empty())
        {
            std::wstring stored;
            // Set for received whispers and own echoes alike, so the target is the partner of the
            // latest whisper in either direction.
            whisperTarget_ = FindPlayerByCharacterName(name, nullptr, &stored) ? stored : name;
        }
        // Each item replaces its placeholder character by its link text. The server gives the
        // placeholders in increasing UTF-16 positions of the text; one that is not (past the text,
        // repeated, going back) or a link without an item ends the links, and the line still prints.
        struct Kept
        {
            // A wide-character index into the finished line. It stays right because links are
            // replaced from left to right and later ones shift only what lies behind them.
            std::size_t start;
            std::size_t length;
            std::shared_ptr<Items::Item> item;
        };
        std::vector<Kept> kept;
        std::vector<ChatColourSpan> spans;
        // Where the text begins in the line, corrected as links grow. "Ann: take _ and _" starts
        // its text at 5, with placeholders at 5 and 11 of the text. A five-character link text
        // goes in at 10 and raises the offset to 9, so the next lands at 9 + 11 = 20.
        std::size_t offset = line.size() - text.size();
        std::size_t previous = 0;
        bool first = true, dropped = false;
        for (const Items::ItemEntry& link : itemLinks.entries)
        {
            std::size_t position = 0;
            // The conversion accepts the position just behind the last character, so the size is
            // checked as well. The first flag lets a link stand at position 0, which the
            // comparison with previous would refuse.
            if (link.item == nullptr || !ChatText::WideIndexOfUtf16(text, link.id, position) || position >= text.size() || (!first && position <= previous))
            {
                dropped = true;
                break;
            }
            const std::size_t at = offset + position;
            const std::wstring linkText = BuildItemLinkText(*link.item);
            line.replace(at, 1, linkText);
            kept.push_back({at, linkText.size(), link.item});
            spans.push_back({std::int32_t(at), std::int32_t(linkText.size()), GetItemLinkColour(*link.item)});
            offset += linkText.size() - 1;
            previous = position;
            first = false;
        }
        // Counts the failing link and all behind it: with four links and the second one bad, one
        // is kept and three are reported.
        if (dropped)
            LOG_WARN(L"A chat line's item links were out of order, past its text or without an item; "
                     << itemLinks.entries.size() - kept.size() << L" of them are not shown");
        // The player's own name gets no clickable part. While characterName_ is empty, only lines
        // without a name match it.
        const std::wstring clickable = name == characterName_ ? std::wstring() : name;
        ChatMessageLabel* label = output_->AddLine(channel, line, true, clickable, flags, spans.empty() ? nullptr : &spans, key);
        // The output may return no label, and then there is nothing to attach previews to.
        if (label == nullptr || kept.empty())
            return;
        std::vector<std::shared_ptr<Items::Item>> items;
        for (const Kept& link : kept)
        {
            // The label owns the preview; the line keeps the item it describes.
            Element* preview = ItemControls::CreateItemPreview(session_, *link.item, false, true);
            // Text regions are placed in UTF-16 units, while the colour spans and pictures use
            // wide-character indexes. Where a wide character needs two units the two differ, so
            // start and end are converted separately.
            const std::int32_t first16 = Utf16IndexOf(line, link.start);
            label->AddTextRegion(first16, Utf16IndexOf(line, link.start + link.length) - first16, preview);
            if (std::shared_ptr<Image> icon = GetItemLinkIcon(*link.item))
                label->AddInlinePicture(icon, std::int32_t(link.start));
            items.push_back(link.item);
        }
        output_->KeepItems(*label, std::move(items));
    }

    // A public line from an ordinary player opens the menu that also gets the message text and its
    // key; other lines open the plain one. The account stays empty when the name is not found, and
    // the two hooks take name and account in opposite order.
    void ChatWindow::OnSenderClicked(const ChatOutput::LineInfo& line, const std::wstring& name)
    {
        std::wstring account;
        FindPlayerByCharacterName(name, &account, nullptr);
        if ((line.channel == kChatGlobal || line.channel == kChatTrade) && (line.flags & (kChatFromDeveloper | kChatFromModerator)) == 0)
        {
            if (hooks.showPlayerContextMenuForMessage)
                hooks.showPlayerContextMenuForMessage(line.label->GetText(), name, account, line.key);
        }
        else if (hooks.showPlayerContextMenu)
            hooks.showPlayerContextMenu(account, name);
    }

    // --- Session and nearby players ---------------------------------------------------------------

    bool ChatWindow::FindPlayerByCharacterName(const std::wstring& name, std::wstring* account, std::wstring* character) const
    {
        if (session_ == nullptr)
            return false;
        const std::wstring* found = session_->FindAccountByCharacterName(name);
        if (found == nullptr)
            return false;
        const auto* player = session_->FindPlayer(*found);
        if (player == nullptr)
            return false;
        if (account != nullptr)
            *account = *found;
        if (character != nullptr)
            *character = player->characterName;
        return true;
    }

    // Listening needs session_ to be set already. Stopping uses the remembered registry and does
    // nothing if none was attached.
    void ChatWindow::ListenToRegistry(bool listen)
    {
        if (listen)
        {
            registry_ = &session_->GetWorld().GetRegistry();
            registry_->AddListener(this);
            // Players already in the area came before the listener.
            std::vector<Game::GameObject*> objects;
            // Both awake and sleeping objects are gathered, as either may be a player whose name
            // belongs in nearby_.
            for (bool awake : {true, false})
            {
                objects.clear();
                registry_->CollectObjects(awake, objects);
                for (Game::GameObject* object : objects)
                    OnObjectAdded(*object);
            }
        }
        else if (registry_ != nullptr)
        {
            registry_->RemoveListener(this);
            registry_ = nullptr;
        }
    }

    // Moves the window to another session, or to none with null. The old one is detached while
    // session_ still points to it, and the new one is stored before ListenToRegistry reads it.
    void ChatWindow::SetSession(Sessions::InstanceSession* session)
    {
        if (session == session_)
            return;
        if (session_ != nullptr)
        {
            session_->ChatReceived.Unsubscribe(this, &ChatWindow::OnChatReceived);
            ListenToRegistry(false);
        }
        // The input's links were looked up in the old session's inventories.
        input_->ClearTextRegions();
        links_.clear();
        announced_.clear();
        RefreshInputLinkIcons();
        session_ = session;
        // Emptied before listening starts, because ListenToRegistry fills it with the players
        // already present.
        nearby_.clear();
        characterName_.clear();
        if (session_ != nullptr)
        {
            session_->ChatReceived.Subscribe(this, &ChatWindow::OnChatReceived);
            ListenToRegistry(true);
            // Without a local player at this point the name stays empty, and ReceiveMessage then
            // treats each named sender as clickable.
            if (Game::GameObject* player = session_->GetWorld().GetLocalPlayer())
                if (const auto* component = player->GetComponent<Game::Components::Player>("Player"))
                    characterName_ = component->GetName();
        }
        output_->SetSession(session_);
    }

    // Called by the registry for new objects and by ListenToRegistry for existing ones. Objects
    // without a Player component are passed over.
    void ChatWindow::OnObjectAdded(Game::GameObject& object)
    {
        if (const auto* player = object.GetComponent<Game::Components::Player>("Player"))
            nearby_.insert(player->GetName());
    }

    void ChatWindow::OnObjectRemoved(Game::GameObject& object)
    {
        // The name is read from the component again, so the entry goes only if it is the name that
        // OnObjectAdded stored.
        if (const auto* player = object.GetComponent<Game::Components::Player>("Player"))
            nearby_.erase(player->GetName());
    }

    // The colour goes on the list box itself, and OnCompletionDeselected puts the normal one back.
    void ChatWindow::OnCompletionSelected(Standard::ControlListBox*, Standard::ControlListBox::Item*) { completion_->SetBackgroundColour(kCompletionSelected); }

    void ChatWindow::OnCompletionDeselected(Standard::ControlListBox*, Standard::ControlListBox::Item*)
    {
        completion_->SetBackgroundColour(kCompletionBackground);
    }
}
