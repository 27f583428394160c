// The chat window's input line: the channel prefix kept in step with the channel box, whisper
// names corrected, tagged and completed, item links that edit as blocks and that the server is
// told of by index, and the history of lines sent or abandoned.

#include <algorithm>
#include <set>

#include "game/client/render_item.h"
#include "items/base.h"
#include "items/inventory.h"
#include "items/inventory_set.h"
#include "items/item_components.h"
#include "items/mods.h"
#include "items/skill_gem.h"
#include "session/instance_session.h"
#include "ui/controls/standard/label.h"
#include "ui/controls/standard/picture.h"
#include "ui/controls/ui_root.h"
#include "ui/ingame/chat/chat_text.h"
#include "ui/ingame/chat/chat_window.h"
#include "ui/ingame/common/hud_support.h"
#include "ui/ingame/items/item_art.h"
#include "ui/ingame/items/item_preview.h"
#include "utility/string_conversion.h"

namespace UI::Controls::InGame
{
    namespace
    {
        // The window rewrites its input without the text's own rules running on each step.
        class QuietInput
        {
        public:
            // A count rather than a flag, so scopes may nest. While it is above zero
            // OnInputTextChanged and OnInputEdited return at once, but OnInputTextChanging still
            // runs and keeps the links in place. The destructor lowers it on early returns too.
            explicit QuietInput(std::int32_t& depth) : depth_(depth) { ++depth_; }
            ~QuietInput() { --depth_; }
            QuietInput(const QuietInput&) = delete;
            QuietInput& operator=(const QuietInput&) = delete;

        private:
            std::int32_t& depth_;
        };

        // Gives the text's size when nothing but blanks follow, so callers compare with the size
        // before they read a character.
        std::size_t FirstNonBlank(std::u16string_view text, std::size_t from = 0)
        {
            while (from < text.size() && ChatText::IsBlank16(text[from]))
                ++from;
            return from;
        }

        // The end of a whisper name: the first blank after the "@" at `at`, or the text's end.
        std::size_t WhisperNameEnd(std::u16string_view text, std::size_t at) { return std::min(text.find(u' ', at + 1), text.size()); }

        // Picks the channel box entry for a line's first character: "%" gives Party, while
        // ordinary text, "/" and the Server's "*" give Local.
        std::int32_t ChannelOfTyped(char16_t c)
        {
            const std::int32_t channel = ChatChannelOfPrefix(wchar_t(c));
            return channel == kNoChatChannel || channel == kChatServer ? kChatLocal : channel;
        }

        constexpr std::uint32_t kCompletionIdleColour = 0xFA010101u;
        constexpr std::uint32_t kQuestLinkColour = 0xFF4AE63Au;
        constexpr std::uint32_t kPlainLinkColour = 0xFFAA9E82u;
        constexpr std::uint32_t kGemLinkColour = 0xFF1BA29Bu;
    }

    // --- Prefix -----------------------------------------------------------------------------------

    ChatWindow::Prefix ChatWindow::FindPrefix(std::int32_t from, bool fromStart) const
    {
        // Positions are counted in UTF-16 units, as the input box counts them, so the text is
        // converted before it is searched.
        const std::u16string text = Utility::ToUtf16(input_->GetText());
        if (from < 0 || std::size_t(from) >= text.size())
            return {};
        const std::size_t e = FirstNonBlank(text, std::size_t(from));
        if (e == text.size())
            return {};
        std::size_t length = 0;
        const char16_t c = text[e];
        const std::int32_t channel = ChatChannelOfPrefix(wchar_t(c));
        if (c == u'@')
        {
            // The name belongs to the prefix only when it is the current whisper target or a known
            // player; the blank behind it then goes along. "@Bob hi" with Bob known ends at 4 + 1
            // = 5. With Bob unknown it ends at 1, and his name counts as message text.
            const std::size_t nameEnd = WhisperNameEnd(text, e);
            std::u16string name = text.substr(e + 1, nameEnd - e - 1);
            std::erase_if(name, ChatText::IsBlank16);
            const std::wstring wide = Utility::FromUtf16(name);
            length = 1;
            if (!wide.empty() && (wide == whisperTarget_ || FindPlayerByCharacterName(wide, nullptr, nullptr)))
                length = nameEnd - e + (nameEnd < text.size() ? 1 : 0);
        }
        else if (c == u'/' || (channel != kNoChatChannel && channel != kChatServer))
            length = 1;
        else
            return {};
        // Blanks skipped on the way to the prefix lie inside the range: "  #hi" searched from 0
        // gives 0 to 3, so deleting the prefix takes them too.
        return {true, fromStart ? 0 : from, std::int32_t(e + length)};
    }

    // Leaves caret and anchor together at the end, so nothing is selected. It does not touch
    // links_, so callers empty that first; otherwise the link positions would speak of the old
    // text.
    void ChatWindow::SetInputText(const std::wstring& text)
    {
        input_->SetText(text);
        input_->PlaceCaret(std::int32_t(Utility::Utf16Length(text)));
        input_->SetSelectionAnchor(input_->GetCaret());
    }

    // Does nothing when no prefix is found. A `from` above 0 lets OnInputEdited remove an old
    // prefix that now stands behind a newly typed one.
    void ChatWindow::DeletePrefix(std::int32_t from)
    {
        const Prefix prefix = FindPrefix(from, false);
        if (!prefix.found || prefix.end <= prefix.start)
            return;
        // Through the box, so that the links behind the prefix move with the text.
        input_->PlaceCaret(prefix.start);
        input_->SetSelectionAnchor(prefix.end);
        input_->DeleteText(prefix.start, prefix.end - prefix.start);
    }

    // Inserts at position 0, which moves the links behind it by the prefix's length. The empty
    // prefix of Local changes nothing.
    void ChatWindow::InsertPrefix(const std::wstring& prefix)
    {
        if (prefix.empty())
            return;
        const std::u16string units = Utility::ToUtf16(prefix);
        input_->InsertText(std::int32_t(units.size()), 0, units.c_str());
    }

    // Swaps the line's prefix for that of the channel picked in the box. Deleting and inserting
    // happen quietly, so the text rules do not see the half-changed line and turn the box back.
    void ChatWindow::OnChannelSelected(Standard::ComboBox*)
    {
        const std::int32_t channel = ChatChannelOfName(channels_->GetSelectedText());
        {
            QuietInput quiet(quietInput_);
            DeletePrefix(0);
            std::wstring prefix;
            if (IsChatChannel(channel) && kChatChannels[std::size_t(channel)].prefix != 0)
            {
                prefix = kChatChannels[std::size_t(channel)].prefix;
                if (channel == kChatWhisper && !whisperTarget_.empty())
                    prefix += whisperTarget_ + L" ";
            }
            InsertPrefix(prefix);
            // A whisper without a target leaves the caret right behind the "@", where the name has
            // to be typed; otherwise it goes to the end of the line.
            input_->PlaceCaret(channel == kChatWhisper && whisperTarget_.empty() ? 1 : input_->PlainLength());
            input_->SetSelectionAnchor(input_->GetCaret());
        }
        // The quiet scope has ended, so the rules now run once over the finished line.
        OnInputTextChanged(input_);
        RefreshInputLinkIcons();
        if (input_->IsShown() && !input_->HasFocus())
            if (UIRoot* root = GetUIRoot())
                root->SetFocus(input_);
        // The box already stands on the channel, so OnInputTextChanged sees no difference and does
        // not reveal a hidden one. Picking Global or Trade therefore shows it here, unticks its
        // hide box, stores that and tells listeners.
        if ((channel == kChatGlobal || channel == kChatTrade) && !output_->IsChannelShown(channel))
        {
            output_->ShowChannel(channel);
            (channel == kChatGlobal ? hideGlobal_ : hideTrade_)->SetChecked(false, false);
            StoreHideSetting(channel, false);
            ChannelShownChanged.Raise(channel, true);
        }
    }

    void ChatWindow::SetWhisperTarget(const std::wstring& name)
    {
        // Outside the Whisper channel the name is just remembered; OnChannelSelected puts it into
        // the line when Whisper is picked.
        if (channels_->GetSelectedText() != kChatChannels[kChatWhisper].name)
        {
            whisperTarget_ = name;
            return;
        }
        {
            QuietInput quiet(quietInput_);
            // Must run before whisperTarget_ changes, because FindPrefix recognises the old name
            // by it. With the order turned round, "@Old hi" could lose just its "@" and keep "Old"
            // as message text.
            DeletePrefix(0);
            whisperTarget_ = name;
            InsertPrefix(name.empty() ? std::wstring(L"@") : L"@" + name + L" ");
            input_->PlaceCaret(name.empty() ? 1 : input_->PlainLength());
            input_->SetSelectionAnchor(input_->GetCaret());
        }
        OnInputTextChanged(input_);
        RefreshInputLinkIcons();
        if (input_->IsShown() && !input_->HasFocus())
            if (UIRoot* root = GetUIRoot())
                root->SetFocus(input_);
    }

    // Empties the line but keeps its channel for the next one: "%hello" leaves "%", and "@Bob hi"
    // leaves "@Bob " when Bob is known. A line that starts with "/" leaves nothing.
    void ChatWindow::ResetInput()
    {
        // The regions point at previews owned by links_, so they go before the links do.
        input_->ClearTextRegions();
        const std::wstring text = input_->GetText();
        const std::wstring trimmed = ChatText::Trimmed(text);
        std::wstring kept;
        if (!trimmed.empty() && trimmed[0] != L'/')
        {
            const Prefix prefix = FindPrefix(0, true);
            if (prefix.found)
                kept = Utility::FromUtf16(Utility::ToUtf16(text).substr(0, std::size_t(prefix.end)));
        }
        // The server keeps what it was told; the next line's links are announced from index 0.
        links_.clear();
        announced_.clear();
        SetInputText(kept);
        RefreshInputLinkIcons();
    }

    // --- The text's own rules ---------------------------------------------------------------------

    std::wstring ChatWindow::FindKnownName(const std::wstring& name) const
    {
        // Looks for an online player of the session first, then among the nearby names, and
        // returns the name as it is stored there. A player who is offline can still be found
        // nearby. An empty result means unknown.
        if (name.empty())
            return {};
        std::wstring stored;
        if (session_ != nullptr && FindPlayerByCharacterName(name, nullptr, &stored))
            if (const std::wstring* account = session_->FindAccountByCharacterName(name))
                if (const auto* player = session_->FindPlayer(*account); player != nullptr && player->online != 0)
                    return stored;
        for (const std::wstring& nearby : nearby_)
            if (ChatText::EqualsIgnoringCase(nearby, name))
                return nearby;
        return {};
    }

    // Brings everything that depends on the text back in step: link pictures, channel box,
    // completion list and the marked whisper prefix. A known whisper name is also respelled as
    // stored, while an unknown one may open the completion list.
    void ChatWindow::OnInputTextChanged(Standard::AdvancedLabel*)
    {
        if (quietInput_ != 0)
            return;
        // The links have their final places once the text changed.
        RefreshInputLinkIcons();
        std::u16string text = Utility::ToUtf16(input_->GetText());
        const std::size_t at = FirstNonBlank(text);
        const std::int32_t channel = at < text.size() ? ChannelOfTyped(text[at]) : kChatLocal;
        if (ChatChannelOfName(channels_->GetSelectedText()) != channel)
        {
            // The box follows what was typed, and typing a Global or Trade prefix also makes that
            // channel visible.
            channels_->SelectByText(kChatChannels[std::size_t(channel)].name);
            if (channel == kChatGlobal || channel == kChatTrade)
                SetChannelShown(channel, true);
        }
        // Closed on each change and filled again below when it still applies, so the list does not
        // offer names for an earlier text.
        CloseCompletion();
        if (at >= text.size() || text[at] != u'@')
        {
            input_->SetPrefixLength(0);
            return;
        }
        const std::size_t nameEnd = WhisperNameEnd(text, at);
        const std::wstring typed = Utility::FromUtf16(std::u16string_view(text).substr(at + 1, nameEnd - at - 1));
        const std::wstring stored = FindKnownName(typed);
        if (stored.empty())
        {
            // Names are offered only while the caret is no further than the name's end. In "@bo
            // hi" the name ends at 3: caret 3 opens the list, caret 5 does not.
            input_->SetPrefixLength(0);
            if (input_->GetCaret() <= std::int32_t(nameEnd))
                FillCompletion(typed);
            return;
        }
        // For a stored "Bob", a typed "@bob" has units 1 to 3 replaced. A spelling of another
        // length is left as typed, since replacing it would move everything behind it.
        if (stored != typed)
        {
            const std::u16string spelled = Utility::ToUtf16(stored);
            if (spelled.size() == nameEnd - at - 1)
            {
                // Same length (only the case differs): caret, selection and links keep their places.
                const std::int32_t caret = input_->GetCaret(), anchor = input_->GetSelectionAnchor(), first = input_->GetFirstVisible();
                text.replace(at + 1, spelled.size(), spelled);
                {
                    // Without the quiet scope, setting the text here would start these same rules
                    // again.
                    QuietInput quiet(quietInput_);
                    input_->SetText(Utility::FromUtf16(text));
                    // The caret visits the former first visible place before its own, so that a
                    // scrolled line comes back to where it was.
                    if (first != 0)
                        input_->PlaceCaret(first);
                    input_->PlaceCaret(caret);
                    input_->SetSelectionAnchor(anchor);
                }
                RefreshInputLinkIcons();
            }
        }
        // Covers the "@" and the name but not the blank behind them: 4 for "@Bob hi".
        input_->SetPrefixLength(std::int32_t(nameEnd));
    }

    // Expects an empty list, which CloseCompletion leaves, as entries are appended. An empty
    // `typed`, right after "@", offers every candidate.
    void ChatWindow::FillCompletion(const std::wstring& typed)
    {
        // Sorted and compared without case, so someone both nearby and in the session appears
        // once, in the nearby spelling, which went in first.
        std::set<std::wstring, ChatText::LessIgnoringCase> candidates(nearby_.begin(), nearby_.end());
        if (session_ != nullptr)
            for (const auto& [account, player] : session_->GetPlayers())
                if (player.online != 0 && !player.characterName.empty())
                    candidates.insert(player.characterName);
        const FontDescriptor font = completion_->GetFont();
        // Names with the same beginning stand together in this order, so the first mismatch ends
        // the search. For "bo" among Ann, Bob, Boris and Carl it starts at Bob and stops at Carl.
        for (auto it = candidates.lower_bound(typed); it != candidates.end(); ++it)
        {
            if (it->size() < typed.size() || !ChatText::EqualsIgnoringCase(std::wstring_view(*it).substr(0, typed.size()), typed))
                break;
            // A plain label: a name is shown as it is spelled, never read as markup.
            auto* label = new Standard::Label();
            label->SetFont(font);
            label->SetAutoSize(true, true);
            label->SetText(*it);
            completion_->InsertItem(completion_->GetItemCount(), label, std::int32_t(completionNames_.size()));
            completionNames_.push_back(*it);
        }
        // Stays hidden when nothing matched, because a visible list takes Enter and the arrow keys
        // away from the line.
        if (completion_->GetItemCount() != 0)
            completion_->SetVisible(true);
    }

    void ChatWindow::AcceptCompletion()
    {
        const std::int32_t selected = completion_->selectedIndex;
        if (selected < 0 || std::size_t(selected) >= completion_->items.size())
            return;
        const std::int32_t value = completion_->items[std::size_t(selected)].value;
        if (value < 0 || std::size_t(value) >= completionNames_.size())
            return;
        // Copied, because setting the text and CloseCompletion both lead to completionNames_ being
        // cleared.
        const std::wstring name = completionNames_[std::size_t(value)];
        // The whole line is written anew, so its links are given up: regions first, then the
        // links, then AnnounceLinks blanks their indices on the server.
        input_->ClearTextRegions();
        links_.clear();
        AnnounceLinks();
        const std::u16string text = Utility::ToUtf16(input_->GetText());
        const std::size_t at = text.find(u'@');
        std::size_t end = text.size();
        // Finds where the typed name and its blank end. In "@bo hi" the blank is at 3, so end is 4
        // and "hi" is kept, giving "@Bob hi". In "@bo" the search fails, the minimum is 2 and end
        // is 3, so nothing is kept and the line becomes "@Bob ".
        if (at != std::u16string::npos)
            end = std::min(text.find(u' ', at + 1), text.size() - 1) + 1;
        const std::wstring rest = Utility::FromUtf16(std::u16string_view(text).substr(std::min(end, text.size())));
        SetInputText(L"@" + name + L" " + rest);
        CloseCompletion();
    }

    // Items carry indices into completionNames_, so list and names are emptied together.
    void ChatWindow::CloseCompletion()
    {
        completion_->Clear();
        completionNames_.clear();
        completion_->SetVisible(false);
        completion_->SetBackgroundColour(kCompletionIdleColour);
    }

    // Keeps the line to one prefix when a prefix character is put in. The text already holds the
    // insertion here. Deletions are ignored, so the DeletePrefix calls below do not lead back into
    // this code.
    void ChatWindow::OnInputEdited(Standard::AdvancedTextBox*, TextChangeEventArgs* change)
    {
        if (quietInput_ != 0 || change->kind != TextChangeEventArgs::kInsertion)
            return;
        const std::u16string text = Utility::ToUtf16(input_->GetText());
        // Position and count are held within the text, so the searches below cannot run past its
        // end.
        const std::size_t position = std::size_t(std::clamp(change->position, 0, std::int32_t(text.size())));
        const std::size_t insertedEnd = std::min(text.size(), position + std::size_t(std::max(change->count, 0)));
        const std::size_t first = FirstNonBlank(std::u16string_view(text).substr(0, insertedEnd), position);
        if (first < insertedEnd)
        {
            const char16_t c = text[first];
            const std::int32_t channel = ChatChannelOfPrefix(wchar_t(c));
            if (c == u'/' || (channel != kNoChatChannel && channel != kChatServer))
            {
                // "#" typed before "%hi" gives "#%hi" with insertedEnd 1. DeletePrefix(1) removes
                // the "%", and the caret goes behind the "#".
                if (FirstNonBlank(text) >= position)
                {
                    // Typed in front of the prefix: the new one replaces the old.
                    DeletePrefix(std::int32_t(insertedEnd));
                    input_->PlaceCaret(std::int32_t(first) + 1);
                    input_->SetSelectionAnchor(input_->GetCaret());
                    change->caretPlaced = true;
                }
                else
                {
                    // A prefix typed right behind a lone one takes its place: "%" and then "#"
                    // becomes "#". After "%a" it is ordinary text, and after "/" too, since a
                    // slash names no channel.
                    const std::u16string before = text.substr(0, position);
                    bool onePrefix = before.size() == 1 && ChatChannelOfPrefix(wchar_t(before[0])) != kNoChatChannel &&
                                     ChatChannelOfPrefix(wchar_t(before[0])) != kChatServer;
                    // Behind an "@" with no blank yet, a known name means the whisper is already
                    // addressed, so the new character stays text.
                    if (!before.empty() && before[0] == u'@' && before.find(u' ') == std::u16string::npos)
                    {
                        const Prefix found = FindPrefix(0, true);
                        onePrefix = !(found.found && found.end > 1);
                    }
                    if (onePrefix)
                    {
                        DeletePrefix(0);
                        input_->PlaceCaret(input_->PlainLength());
                        input_->SetSelectionAnchor(input_->GetCaret());
                        change->caretPlaced = true;
                    }
                }
            }
        }
        RefreshInputLinkIcons();
    }

    // Runs before the text changes, so link positions still speak of the old text. It drops links
    // the change would cut, widens the change to cover them whole, and moves the links behind it.
    void ChatWindow::OnInputTextChanging(Standard::AdvancedTextBox*, TextChangeEventArgs* change)
    {
        if (links_.empty())
            return;
        const bool insertion = change->kind == TextChangeEventArgs::kInsertion;
        const std::int32_t from = change->position;
        const std::int32_t to = insertion ? from : from + std::max(change->count, 0);
        std::int32_t position = from, deletedEnd = to, removedByInsertion = 0;
        bool cut = false;
        // The links the change cuts into go whole, which widens the change.
        for (auto it = links_.begin(); it != links_.end();)
        {
            const std::int32_t start = it->first, end = start + it->second.length;
            // Inserting at a link's edge leaves it whole; only a place strictly inside cuts it. A
            // deletion cuts when it takes at least one unit. For a link over 5 to 15, inserting at
            // 5 or 15 is harmless and at 8 cuts.
            const bool cutsIn = insertion ? (start < from && from < end) : (start < to && end > from);
            if (!cutsIn)
            {
                ++it;
                continue;
            }
            if (!cut)
                // The regions point at the previews of the links that go.
                input_->ClearTextRegions();
            cut = true;
            position = std::min(position, start);
            if (insertion)
                removedByInsertion += it->second.length;
            else
                deletedEnd = std::max(deletedEnd, end);
            it = links_.erase(it);
        }
        if (cut)
        {
            // An insertion moves to the cut link's start and replaces the link's text. A deletion
            // grows: 3 to 6 against a link over 5 to 15 becomes position 3, count 12.
            change->position = position;
            if (insertion)
                change->replaced += removedByInsertion;
            else
                change->count = deletedEnd - position;
        }
        // The start is the map's key, so moved links go into a new map. After the deletion of 3 to
        // 15 a link at 20 lands at 8; one unit inserted into a link of length 10 moves it to 20 +
        // 1 - 10 = 11.
        ChatItemLinks moved;
        for (auto& [start, link] : links_)
        {
            std::int32_t placed = start;
            if (insertion && start >= from)
                placed = start + std::max(change->count, 0) - removedByInsertion;
            else if (!insertion && start >= to)
                placed = start - (deletedEnd - position);
            link.start = placed;
            moved.emplace(placed, std::move(link));
        }
        links_ = std::move(moved);
        // Moving links keeps their order and so their indices on the server; only a dropped link
        // changes those.
        if (cut)
            AnnounceLinks();
    }

    // Returns true for a key it has used up. An open completion list is asked first, so Enter
    // picks a name there instead of sending the line.
    bool ChatWindow::OnInputKeyDown(KeyEventArgs& args)
    {
        if (session_ == nullptr || active_ == 0)
            return false;
        const bool isCharacter = args.character != 0;
        // Characters and key codes share this variable but overlap: 0x26 and 0x28 are the Up and
        // Down keys, yet also the characters "&" and "(". Each test below therefore checks
        // isCharacter as well.
        const std::int32_t key = isCharacter ? std::int32_t(args.character) : args.key;
        if (completion_->IsVisible())
        {
            // Tab takes the first name whatever is selected.
            if (!isCharacter && key == 9)
            {
                if (completion_->GetItemCount() != 0)
                {
                    completion_->SelectIndex(0);
                    AcceptCompletion();
                }
                return true;
            }
            // Enter or the space bar takes the selected name, or just closes the list when none is
            // selected. The key is used up either way, so no blank is typed and nothing is sent.
            if (isCharacter && (key == 13 || key == 32))
            {
                if (completion_->selectedIndex >= 0)
                    AcceptCompletion();
                else
                    CloseCompletion();
                return true;
            }
            if (isCharacter && key == 27)
            {
                CloseCompletion();
                return true;
            }
            if (!isCharacter && (key == 0x26 || key == 0x28))
            {
                const std::int32_t count = std::int32_t(completion_->GetItemCount());
                const std::int32_t at = completion_->selectedIndex;
                // With nothing selected Down starts at the first name and Up at the last. After
                // that the selection stops at the ends: with three names, Down on index 2 stays
                // there.
                const std::int32_t next = at < 0 ? (key == 0x28 ? 0 : count - 1) : std::clamp(at + (key == 0x28 ? 1 : -1), 0, count - 1);
                if (count != 0)
                    completion_->SelectIndex(next);
                return true;
            }
            return false;
        }
        if (isCharacter && key == 13)
        {
            SubmitInput();
            return true;
        }
        if (!isCharacter && key == 0x26)
        {
            PreviousHistory();
            return true;
        }
        if (!isCharacter && key == 0x28)
        {
            NextHistory();
            return true;
        }
        return false;
    }

    // --- Item links -------------------------------------------------------------------------------

    std::wstring ChatWindow::BuildItemLinkText(const Items::Item& item)
    {
        // Joins the name's words and the base name, as in "Doom Ward, Tower Shield". An
        // unidentified item shows its base name alone, so the link does not give away its mods.
        std::wstring base;
        if (const auto* component = item.GetComponent<Items::Base>())
            base = component->GetName();
        std::wstring words;
        const auto* mods = item.GetComponent<Items::Mods>();
        if (mods != nullptr && mods->state.IsIdentified())
        {
            words = Items::Mods::BuildNameFromWords(mods->state);
            if (mods->state.GetRarity() == Items::Rarity::Magic)
                base = Items::Mods::BuildAffixedName(base, mods->state);
        }
        const auto* quality = item.GetComponent<Items::Quality>();
        const bool superior =
            quality != nullptr && quality->value != 0 && mods != nullptr && (mods->state.GetRarity() == Items::Rarity::Normal || !mods->state.IsIdentified());
        // A nameless item still gets one blank, so a link does not have length 0.
        if (words.empty() && base.empty())
            return L" ";
        std::wstring name = words.empty() ? base : words + L", " + base;
        if (superior)
            name = L"Superior " + name;
        // The four blanks make room for the icon, which RefreshInputLinkIcons places over them.
        return L"    " + name;
    }

    std::uint32_t ChatWindow::GetItemLinkColour(const Items::Item& item)
    {
        // The order decides: a quest item keeps its own colour whatever its rarity, and the gem
        // colour is reached only by items without Mods.
        if (item.GetComponent<Items::Quest>() != nullptr)
            return kQuestLinkColour;
        if (const auto* mods = item.GetComponent<Items::Mods>())
            switch (mods->state.GetRarity())
            {
            case Items::Rarity::Normal: return 0xFFC8C8C8u;
            case Items::Rarity::Magic: return 0xFF8888FFu;
            case Items::Rarity::Rare: return 0xFFFFFF77u;
            case Items::Rarity::Unique: return 0xFFAF6025u;
            default: return kPlainLinkColour;
            }
        if (item.GetComponent<Items::SkillGem>() != nullptr)
            return kGemLinkColour;
        return kPlainLinkColour;
    }

    std::shared_ptr<Image> ChatWindow::GetItemLinkIcon(const Items::Item& item)
    {
        std::shared_ptr<Image> art = ItemControls::FindItemArt(item);
        if (art == nullptr || !ItemControls::IsFlaskItem(item) || !art->texture)
            return art;
        // A flask's art holds its frames side by side: the first is the flask as seen.
        const float width = StyleNumber(L"$flask_width"), bottom = StyleNumber(L"$flask_bottom");
        // Written as negated comparisons so that a NaN style number fails too. Sizes below 1 or
        // beyond the art give the whole picture instead of a cut one.
        if (!(width >= 1.0f) || !(bottom >= 1.0f) || width > float(art->width) || bottom > float(art->height))
            return art;
        return ImageLibrary::Get().FindOrAddTextureImage(std::uint32_t(width), std::uint32_t(bottom), art->texture->Path(), art->originX, art->originY);
    }

    std::shared_ptr<Items::PlacedItem> ChatWindow::FindLinkedItem(bool ownInventory, std::uint32_t inventoryId, std::uint32_t itemKey) const
    {
        // A missing session, inventory or item gives null, which callers take to mean that the
        // link cannot be made.
        if (session_ == nullptr)
            return nullptr;
        const Items::InventorySet& set = ownInventory ? session_->GetOwnInventories() : session_->GetOtherInventories();
        const std::shared_ptr<Items::Inventory> inventory = set.GetInventory(inventoryId);
        if (inventory == nullptr)
            return nullptr;
        const auto found = inventory->GetItems().find(itemKey);
        if (found == inventory->GetItems().end() || found->second == nullptr || found->second->item == nullptr)
            return nullptr;
        return found->second;
    }

    ChatItemLink ChatWindow::MakeLink(std::int32_t start, std::int32_t length, std::shared_ptr<Items::PlacedItem> item, bool ownInventory,
                                      std::uint32_t inventoryId, std::uint32_t itemKey) const
    {
        ChatItemLink link;
        link.start = start;
        link.length = length;
        Element* preview = ItemControls::CreateItemPreview(session_, *item->item, false, true);
        // The link owns the preview; the input's regions only point at it.
        preview->ownedByParent = false;
        // The preview dies with the last copy of the link, so the input's text regions have to be
        // cleared before a link is dropped.
        link.tooltip = std::shared_ptr<Element>(preview);
        link.icon = GetItemLinkIcon(*item->item);
        // Moved last, because the preview and the icon above still read the item. The caller must
        // pass one that is not null.
        link.item = std::move(item);
        link.ownInventory = ownInventory ? 1 : 0;
        link.inventoryId = inventoryId;
        link.itemKey = itemKey;
        return link;
    }

    void ChatWindow::InsertItemLink(bool ownInventory, std::uint32_t inventoryId, std::uint32_t itemKey)
    {
        if (links_.size() >= kLinkLimit)
            return;
        std::shared_ptr<Items::PlacedItem> item = FindLinkedItem(ownInventory, inventoryId, itemKey);
        if (item == nullptr)
            return;
        const std::u16string text = Utility::ToUtf16(BuildItemLinkText(*item->item));
        // Never into another link: the caret leaves it first.
        input_->MoveCaretOutOfLink(2);
        const std::int32_t at = input_->GetCaret();
        {
            // The text goes in before its link is recorded, so the rules wait until both are
            // there. If the box refuses the text, nothing has been recorded.
            QuietInput quiet(quietInput_);
            if (!input_->InsertText(std::int32_t(text.size()), at, text.c_str()))
                return;
        }
        // A link that started at this place was moved on by OnInputTextChanging during the
        // insertion, so the key is free.
        links_[at] = MakeLink(at, std::int32_t(text.size()), std::move(item), ownInventory, inventoryId, itemKey);
        AnnounceLinks();
        OnInputTextChanged(input_);
        RefreshInputLinkIcons();
        input_->PlaceCaret(at + std::int32_t(text.size()));
        input_->SetSelectionAnchor(input_->GetCaret());
        if (active_ == 0)
            ActivateInput();
    }

    // Sends the server just the indices whose link differs from what it was last told, which
    // relies on links_ being walked in text order. Removing A from A, B, C sends B for 0, C for 1
    // and an empty link for 2.
    void ChatWindow::AnnounceLinks()
    {
        std::vector<AnnouncedLink> wanted;
        for (const auto& [start, link] : links_)
            wanted.push_back({link.ownInventory, link.inventoryId, link.itemKey});
        for (std::size_t index = 0; index < std::max(wanted.size(), announced_.size()); ++index)
        {
            const AnnouncedLink now = index < wanted.size() ? wanted[index] : AnnouncedLink{};
            const AnnouncedLink was = index < announced_.size() ? announced_[index] : AnnouncedLink{};
            if (now == was)
                continue;
            if (session_ != nullptr)
                session_->SendChatItemLink(std::uint32_t(index), now.inventoryId, now.itemKey, now.ownInventory);
        }
        announced_ = std::move(wanted);
    }

    // Rebuilds hover regions and pictures from links_, so it has to follow whatever changes the
    // text, the links or their positions.
    void ChatWindow::RefreshInputLinkIcons()
    {
        // Walks a copy of the child list, since Remove changes the original.
        for (Element* child : std::vector<Element*>(input_->children.Items()))
            if (child->tag == kChatPictureTag)
                input_->children.Remove(child);
        input_->ClearTextRegions();
        const float height = input_->GetHeight();
        for (const auto& [start, link] : links_)
        {
            if (link.tooltip != nullptr)
                input_->AddTextRegion(start, link.length, link.tooltip.get());
            if (link.icon == nullptr)
                continue;
            // Measures the slot from the link's first unit to its fourth and takes the place
            // before the third as its middle. When a point cannot be had the picture is left out,
            // but the hover region stays.
            float x0 = 0.0f, x1 = 0.0f, centre = 0.0f;
            if (!input_->GetCaretPoint(start, false, x0, false) || !input_->GetCaretPoint(start + 3, true, x1, false) ||
                !input_->GetCaretPoint(start + 2, false, centre, false))
                continue;
            auto* picture = new Standard::Picture();
            picture->tag = kChatPictureTag;
            picture->mouseEnabled = false;
            input_->children.Append(picture);
            picture->SetImage(link.icon, true);
            const FloatSize size = picture->GetSize();
            const float slotWidth = x1 - x0;
            if (size.width <= 0.0f || size.height <= 0.0f)
                continue;
            if (size.width >= size.height)
                picture->SetSizeXY(slotWidth, size.height * slotWidth / size.width);
            else
                picture->SetSizeXY(size.width * height / size.height, height);
            const FloatSize placed = picture->GetSize();
            picture->SetPosition(centre - placed.width / 2.0f, height / 2.0f - placed.height / 2.0f);
        }
        input_->HideScrolledPictures();
    }

    // --- History ----------------------------------------------------------------------------------

    void ChatWindow::PreviousHistory()
    {
        // The cursor may stand one past the newest entry: with three entries and cursor 3, the
        // first step back shows entry 2. At entry 0 it stays.
        if (historyCursor_ < 1)
            return;
        --historyCursor_;
        if (std::size_t(historyCursor_) < history_.size())
            RestoreHistoryEntry(history_[std::size_t(historyCursor_)]);
    }

    void ChatWindow::NextHistory()
    {
        // Stops at the newest entry; going forward does not lead back to an empty line.
        if (historyCursor_ + 1 >= std::int32_t(history_.size()))
            return;
        ++historyCursor_;
        RestoreHistoryEntry(history_[std::size_t(historyCursor_)]);
    }

    void ChatWindow::RestoreHistoryEntry(const HistoryEntry& entry)
    {
        static const std::u16string kStale = u"[stale link]";
        std::u16string text = Utility::ToUtf16(entry.text);
        // Sums up how far earlier stale marks have pushed the rest of the text, which relies on
        // the links coming in text order.
        std::int32_t shift = 0;
        ChatItemLinks kept;
        for (const auto& [start, link] : entry.links)
        {
            const std::int32_t at = start + shift;
            // A link that does not fit the stored text ends the walk, and those after it stay
            // plain text as well.
            if (at < 0 || std::size_t(at) + std::size_t(std::max(link.length, 0)) > text.size())
                break;
            std::shared_ptr<Items::PlacedItem> item = FindLinkedItem(link.ownInventory != 0, link.inventoryId, link.itemKey);
            if (item == nullptr)
            {
                // The mark takes the place of the icon's four blanks and the name stays behind it
                // as plain text. It is 12 units long, so later links move by 12 - 4 = 8; for a
                // link of one blank the shift is 11.
                text.replace(std::size_t(at), std::min<std::size_t>(4, std::size_t(link.length)), kStale);
                shift += std::int32_t(kStale.size()) - std::min(4, link.length);
                continue;
            }
            // Preview and icon stay empty for now; MakeLink creates them below for the links that
            // survive the length limit.
            kept.emplace(at, ChatItemLink{at, link.length, nullptr, nullptr, std::move(item), link.ownInventory, link.inventoryId, link.itemKey});
        }
        // Stale links make a line longer: what passes the box's limit goes, with the links in it.
        if (text.size() > ChatInputBox::kMaximumLength)
        {
            text.resize(ChatInputBox::kMaximumLength);
            std::erase_if(kept, [](const auto& entry) { return entry.first + entry.second.length > std::int32_t(ChatInputBox::kMaximumLength); });
        }
        input_->ClearTextRegions();
        links_.clear();
        // With the record emptied, AnnounceLinks below sends each restored link again, even one
        // the server was told of before.
        announced_.clear();
        SetInputText(Utility::FromUtf16(text));
        // Links are added after the text is set, so their positions are not shifted by that
        // change.
        for (auto& [start, link] : kept)
            links_.emplace(start, MakeLink(start, link.length, link.item, link.ownInventory != 0, link.inventoryId, link.itemKey));
        AnnounceLinks();
        RefreshInputLinkIcons();
    }
}
