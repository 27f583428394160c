#pragma once
// The ordered children of an element: the first is drawn first, the last drawn on top and hit
// first. A child has exactly one parent; inserting it elsewhere takes it out of its old list, it
// takes over its parent's UI root, and the owner is told of every addition and removal. A removed
// child that is owned by its parent is deleted.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace UI::Controls
{
    class Element;

    class ChildList
    {
    public:
        explicit ChildList(Element& owner) : m_owner(owner) {}
        ChildList(const ChildList&) = delete;
        ChildList& operator=(const ChildList&) = delete;
        ~ChildList();

        // index runs from 0 to Size(); an index past the end appends.
        void Insert(std::size_t index, Element* element);
        void Append(Element* element) { Insert(m_children.size(), element); }
        // Takes the element out without deleting it; false when it is not in the list.
        bool Detach(Element* element);
        void RemoveAt(std::size_t index);
        void Remove(Element* element);
        void SendToBack(Element* element);
        void BringToFront(Element* element);
        void Clear();
        // True while Clear takes the children out: an owner that re-arranges the rest on each
        // removal may leave that until the list is empty.
        bool IsClearing() const { return m_clearing; }
        void RemoveWithTag(std::uint16_t tag);
        void RemoveIf(const std::function<bool(Element&)>& predicate);
        template <typename F>
        void ForEach(F&& function) const
        {
            for (std::size_t i = 0; i < m_children.size(); ++i)
                function(*m_children[i]);
        }
        void ForEachWithTag(std::uint16_t tag, const std::function<void(Element&)>& function) const;
        // Children by dotted path of names ("a.b": the first b of the first a); null when none.
        Element* FindByPath(std::wstring_view path) const;

        std::size_t Size() const { return m_children.size(); }
        bool Empty() const { return m_children.empty(); }
        Element* operator[](std::size_t index) const { return m_children[index]; }
        std::size_t IndexOf(const Element* element) const;
        const std::vector<Element*>& Items() const { return m_children; }
        // For callers that sort the rows they own in place: the owner is drawn afresh.
        std::vector<Element*>& MutableItems();
        Element& Owner() const { return m_owner; }

    private:
        // Erase, unlink and tell the owner; returns the element.
        Element* TakeOut(std::size_t index);
        void DeleteIfOwned(Element* element);

        Element& m_owner;
        std::vector<Element*> m_children;
        bool m_clearing = false;
    };

    // A control tag: the 32-bit FNV-1 hash of the name's bytes (start 0) folded to 16 bits.
    std::uint16_t MakeTag(std::string_view name);
}
