/*
 * Reads the text that says which animations each stance plays for each animation type, and turns
 * the names into indices of one animated object. Both constructors end in Load, which has
 * ParseStanceBlock read the nested stances, then resolves "@" references, reads the closing lines
 * and looks up the indices. The order matters: stances inherit at closing braces, before
 * references are resolved, so an inherited "@" reads the inheriting stance's own types. Errors are
 * thrown as exceptions that carry the path.
 */
#include "actions/action_set.h"

#include <istream>

#include "animation/components/animation_controller.h"
#include "object_model/object_type.h"
#include "resource/exception.h"
#include "utility/stream_readers.h"
#include "utility/string_conversion.h"
#include "utility/text.h"

namespace Game
{
    namespace
    {
        // One past the last real slot, since the slots are numbered 0 to 6.
        constexpr std::int32_t kNoSlot = 7;
        // Deeper nesting than any actor needs; refused so that a hostile file cannot exhaust the stack.
        constexpr int kDeepestNesting = 256;

        // Exact, case-sensitive match: "Helm" gives 3. An unknown word gives kNoSlot and is not an
        // error.
        std::int32_t SlotOf(const std::wstring& word)
        {
            static constexpr std::wstring_view slots[] = {L"MainHand", L"OffHand", L"BodyArmour", L"Helm", L"Gloves", L"Boots", L"Back"};
            for (std::int32_t i = 0; i < 7; ++i)
                if (slots[i] == word)
                    return i;
            return kNoSlot;
        }

        // Narrow text cut at every ','; pieces that are empty once trimmed are skipped.
        std::vector<std::string> SplitList(const std::wstring& text)
        {
            const std::string narrow = Utility::ToNarrowString(text);
            std::vector<std::string> pieces;
            std::size_t start = 0;
            // The bound includes the size, so empty text and text ending in a comma take one more
            // pass over an empty piece, which is skipped. "a, b ,," gives "a" and "b".
            while (start <= narrow.size())
            {
                std::size_t end = narrow.find(',', start);
                if (end == std::string::npos)
                    end = narrow.size();
                std::string piece = narrow.substr(start, end - start);
                const auto first = piece.find_first_not_of(" \t\r\n\v\f");
                if (first != std::string::npos)
                {
                    const auto last = piece.find_last_not_of(" \t\r\n\v\f");
                    pieces.push_back(piece.substr(first, last - first + 1));
                }
                start = end + 1;
            }
            return pieces;
        }

        bool EndsWith(const std::wstring& text, std::wstring_view suffix)
        {
            // The size test comes first because the subtraction is unsigned and would wrap for a
            // text shorter than the suffix.
            return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
        }
    }

    // Slots are filled explicitly because a zero would mean MainHand.
    ActionSet::Stance::Stance(std::wstring stanceName) : name(std::move(stanceName)) { itemSlot.fill(kNoSlot); }

    ActionSet::ActionSet(std::wstring path, ::Resource::Manager& manager) : Resource(std::move(path), manager)
    {
        std::unique_ptr<std::wistream> stream = GetMetadataFiles().Open(Path());
        if (stream == nullptr || !*stream)
            throw ::Resource::Exception(Path()) << L"Could not find file";
        Load(*stream);
    }

    ActionSet::ActionSet(std::wstring path, ::Resource::Manager& manager, std::wistream& stream) : Resource(std::move(path), manager)
    {
        Load(stream);
    }

    // An unknown name gives GetStanceCount() instead of an error, so callers must compare with it
    // before using the result as an index.
    std::uint16_t ActionSet::FindStance(const std::wstring& name) const
    {
        auto it = stanceIndex_.find(name);
        return it == stanceIndex_.end() ? GetStanceCount() : it->second;
    }

    // The size before the push is the new stance's index. Stances are held by pointer, so
    // references handed out here stay valid while the list grows during parsing. An existing name
    // would keep its old index, which is why the parser rejects duplicates first.
    ActionSet::Stance& ActionSet::AddStance(const std::wstring& name)
    {
        stanceIndex_.emplace(name, static_cast<std::uint16_t>(stances_.size()));
        stances_.push_back(std::make_unique<Stance>(name));
        return *stances_.back();
    }

    void ActionSet::Load(std::wistream& stream)
    {
        const auto fail = [this]() { return ::Resource::Exception(Path()); };
        Stance& root = AddStance(L"default");
        // Set before parsing, so a Block line in the outermost block replaces it, and nested
        // stances without their own Block inherit whichever is in force.
        root.animationNames[static_cast<std::size_t>(FindAnimationType(L"Block"))] = {"@TakeHit"};
        std::vector<Stance*> all;
        ParseStanceBlock(stream, root, all);

        // One pass; a reference to a later type that is itself a reference copies its "@" text.
        for (Stance* stance : all)
            for (std::size_t type = 0; type < AnimationTypeCount; ++type)
            {
                const std::vector<std::string>& names = stance->animationNames[type];
                // A reference is a list of exactly one name starting with "@"; in a longer list
                // such a name is left as it stands.
                if (names.size() != 1 || names.front().empty() || names.front().front() != '@')
                    continue;
                const std::string referenced = names.front().substr(1);
                const int source = FindAnimationType(Utility::ToWideString(referenced));
                if (source < 0)
                    throw fail() << L": animation type \"" << Utility::ToWideString(referenced) << L"\" specified with @ but not found.";
                const auto from = static_cast<std::size_t>(source);
                // With TakeHit holding two names, a Block of "@TakeHit" ends up with the same two.
                // The source is taken from the same stance, not from its parent.
                stance->animationNames[type] = stance->animationNames[from];
                const std::size_t count = stance->animationNames[type].size();
                std::vector<std::int32_t>& effectIndices = stance->effectIndices[type];
                // The reference keeps its own effect, whose indices must pair with the names just
                // copied. A single index 4 against three names becomes 4, 4, 4.
                if (stance->effects[type] && effectIndices.size() != count)
                    effectIndices.resize(count, effectIndices.empty() ? -1 : effectIndices.front());
                // The slot follows the referenced type, replacing one given beside the reference.
                stance->itemSlot[type] = stance->itemSlot[from];
            }

        std::wstring word;
        Utility::ReadToken(stream, word);
        if (word == L"movement_speed")
        {
            float speed = 0.0f;
            if (!Utility::ReadFloat(stream, speed))
                throw fail() << L"Unable to read movement speed";
            // A speed given after the blocks applies to each stance, over speeds set or inherited
            // inside them.
            for (const auto& stance : stances_)
                stance->movementSpeed = speed;
            // Emptied before the read, so the previous keyword cannot be mistaken for the next one
            // at the end of the stream.
            word.clear();
            Utility::ReadToken(stream, word);
        }
        if (word != L"action_set")
            throw fail() << L"Expected \"action_set\"";
        std::wstring kind;
        if (!Utility::ReadToken(stream, kind))
            throw fail() << L"Unable to read action set";
        // The kind is matched without regard to case, unlike the keywords around it.
        kind = Utility::ToLower(kind);
        if (kind == L"monster")
            kind_ = Monster;
        else if (kind == L"character")
            kind_ = Character;
        else if (kind == L"minion")
            kind_ = Minion;
        else
            throw fail() << L"Unknown action set: " << kind;
        word.clear();
        Utility::ReadToken(stream, word);
        if (word != L"animated_object")
            throw fail() << L"Expected \"animated_object\"";
        std::wstring animatedPath;
        if (!Utility::ReadQuotedString(stream, animatedPath))
            throw fail() << L"Unable to read animated object filename";
        animatedObject_ = Animation::GetAnimatedObjectType(animatedPath);

        // Animation names become indices now, so that playing a type at run time is an index.
        // An animated object without a controller leaves every index at -1.
        const auto* controller = animatedObject_->GetComponentType<Animation::Components::AnimationControllerType>();
        // Runs after references are resolved, so each index list lines up with the final names:
        // entry i of one belongs to entry i of the other.
        for (const auto& stance : stances_)
            for (std::size_t type = 0; type < AnimationTypeCount; ++type)
            {
                std::vector<std::int32_t>& indices = stance->animationIndices[type];
                indices.clear();
                for (const std::string& name : stance->animationNames[type])
                    indices.push_back(controller != nullptr ? controller->GetAnimationIndex(name) : -1);
            }
    }

    // Reads one block from "{" to its "}", calling itself for each nested stance. On return,
    // descendants has gained the stances nested at any depth, followed by this one.
    void ActionSet::ParseStanceBlock(std::wistream& stream, Stance& stance, std::vector<Stance*>& descendants)
    {
        const auto fail = [this]() { return ::Resource::Exception(Path()); };
        static thread_local int depth = 0;
        // The destructor lowers the count on exceptions as well, so a failed load does not shrink
        // the room left for the next one on this thread. The outermost block counts as 1, which
        // leaves 255 levels below it.
        struct Depth
        {
            Depth() { ++depth; }
            ~Depth() { --depth; }
        } scope;
        if (depth > kDeepestNesting)
            throw fail() << L"Error: Stances nested too deeply.";

        std::wstring word;
        if (!Utility::ReadToken(stream, word) || word != L"{")
            throw fail() << L"Error: Expected '{'.";
        std::vector<Stance*> inner;
        for (;;)
        {
            if (!Utility::ReadToken(stream, word))
                throw fail() << L"Error: Unexpected End of File. Expected } or an action name.";
            if (word == L"}")
            {
                // Inheritance waits for the closing brace because the parent's lines may follow
                // the nested block. The list holds grandchildren too: if B lies in A and neither
                // sets a type, B finds nothing at A's brace and both are filled at the outer one.
                // Nearer parents close first, so their values win.
                for (Stance* nested : inner)
                {
                    for (std::size_t type = 0; type < AnimationTypeCount; ++type)
                    {
                        // The name list decides for the whole entry: a stance with its own names
                        // also keeps its own effect, detached flag and slot. An empty list counts
                        // as not given.
                        if (!nested->animationNames[type].empty())
                            continue;
                        nested->animationNames[type] = stance.animationNames[type];
                        nested->effects[type] = stance.effects[type];
                        nested->effectIndices[type] = stance.effectIndices[type];
                        nested->detached[type] = stance.detached[type];
                        nested->itemSlot[type] = stance.itemSlot[type];
                    }
                    // Zero stands for "not set", so a stance that writes 0 inherits as well.
                    if (nested->movementSpeed == 0.0f)
                        nested->movementSpeed = stance.movementSpeed;
                }
                descendants.insert(descendants.end(), inner.begin(), inner.end());
                descendants.push_back(&stance);
                return;
            }
            if (word == L"stance")
            {
                std::wstring name;
                if (!Utility::ReadToken(stream, name))
                    throw fail() << L"Error: Unexpected end of file. Expected stance name.";
                // Names are unique across the whole file, not within one parent, and "default" is
                // already taken by the outermost block.
                if (stanceIndex_.contains(name))
                    throw fail() << L"Error: Stance " << name << L" is already defined.";
                Stance& nested = AddStance(name);
                ParseStanceBlock(stream, nested, inner);
                continue;
            }
            if (word == L"movement_speed")
            {
                if (!Utility::ReadFloat(stream, stance.movementSpeed))
                    throw fail() << L"Error: Unable to read stance movement speed";
                continue;
            }
            // Any other word has to be an animation type. A full line looks like: Block = "a, b"
            // item_animation Gloves effect "fx.ao" "c, d" ;
            const int found = FindAnimationType(word);
            if (found < 0)
                throw fail() << L"Error: " << word << L" is not a valid action.";
            const auto type = static_cast<std::size_t>(found);
            if (!Utility::ReadToken(stream, word) || word != L"=")
                throw fail() << L"Error: Expected =.";
            std::wstring list;
            // A string that closes right at the end of the stream is refused too, since a ";" must
            // still follow.
            if (!Utility::ReadQuotedString(stream, list) || stream.peek() == std::char_traits<wchar_t>::eof())
                throw fail() << L"Error: Expected a string specifying the name of an animation.";
            stance.animationNames[type] = SplitList(list);
            word.clear();
            Utility::ReadToken(stream, word);
            // The optional parts are recognised in this order only, slot before effect. Each
            // branch reads one token ahead, so word holds the next unread part when the following
            // test is reached.
            if (word == L"item_animation")
            {
                std::wstring slot;
                Utility::ReadToken(stream, slot);
                stance.itemSlot[type] = SlotOf(slot);
                word.clear();
                Utility::ReadToken(stream, word);
            }
            if (word.starts_with(L"effect"))
            {
                // "effect_detached" sets the flag and plain "effect" clears it.
                stance.detached[type] = EndsWith(word, L"detached");
                std::wstring effectPath;
                if (!Utility::ReadQuotedString(stream, effectPath))
                    throw fail() << L"Error: Expected a string specifying an effect .ao file.";
                stance.effects[type] = Animation::GetAnimatedObjectType(effectPath);
                // Effect names can be looked up at once because their object is named on the same
                // line; the stance's own names wait for the animated object at the end of the
                // file.
                const auto* controller = stance.effects[type]->GetComponentType<Animation::Components::AnimationControllerType>();
                if (controller == nullptr)
                    throw fail() << L"Error: Effect ao must be animated";
                std::wstring effectList;
                if (!Utility::ReadQuotedString(stream, effectList))
                    throw fail() << L"Error: Expected a string specifying the animation of an animation in an effect";
                const std::vector<std::string> effectNames = SplitList(effectList);
                // Effect and normal animations are paired by position. A reference such as
                // "@TakeHit" counts as one name here, so it takes one effect name, which Load
                // later repeats to fit.
                if (effectNames.size() != stance.animationNames[type].size())
                    throw fail() << L"Error: Expected the list of effect animation names to have the same number of animations as the normal animations";
                std::vector<std::int32_t>& indices = stance.effectIndices[type];
                indices.assign(effectNames.size(), -1);
                for (std::size_t i = 0; i < effectNames.size(); ++i)
                {
                    indices[i] = controller->GetAnimationIndex(effectNames[i]);
                    // A missing effect animation stops the load, so after parsing no effect list
                    // holds -1.
                    if (indices[i] == -1)
                        throw fail() << L"Error: Effect animation doesn't exist";
                }
                word.clear();
                Utility::ReadToken(stream, word);
            }
            if (word != L";")
                throw fail() << L"Error: Expected ;.";
        }
    }
}
