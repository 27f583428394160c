/*
 * Keeps an element's ordered children and the links between them and their owner. Additions go
 * through Insert and removals through TakeOut, which update the list, the parent pointer and the
 * UI root before telling the owner. Deletion is a separate step after TakeOut, so the owner's
 * removal hook still sees a live element. Reordering touches the vector alone and asks for a
 * redraw.
 */
#include "ui/controls/child_list.h"

#include "ui/controls/element.h"

#include <algorithm>
#include <utility>

namespace UI::Controls
{
    ChildList::~ChildList() { Clear(); }

    std::size_t ChildList::IndexOf(const Element* element) const
    {
        const auto found = std::find(m_children.begin(), m_children.end(), element);
        // Absence is reported as the list's size, an index RemoveAt ignores, so Remove does
        // nothing for an element that is not in the list.
        return found == m_children.end() ? m_children.size() : std::size_t(found - m_children.begin());
    }

    std::vector<Element*>& ChildList::MutableItems()
    {
        m_owner.NoteDrawChange();
        return m_children;
    }

    void ChildList::Insert(std::size_t index, Element* element)
    {
        // Null, the owner itself or one of its ancestors (through parents and pop-up owners) would
        // break the tree; a pop-up or tooltip belongs to its element, and an element waiting for
        // its deletion to one that is gone.
        if (element == nullptr || element->attachedOwner != nullptr || element->pendingDeletion)
            return;
        for (const Element* up = &m_owner; up != nullptr; up = up->parent != nullptr ? up->parent : up->attachedOwner)
            if (up == element)
                return;
        if (Element* oldParent = element->parent)
        {
            if (oldParent->tooltip == element)
                return;
            // Goes through the old list's Detach, so the old owner hears of the removal, even when
            // it is this same owner.
            oldParent->children.Detach(element);
        }
        // Clamped after the detach, which may have shortened this very list: moving a child of
        // three to index 3 leaves two others, and the index becomes 2.
        index = std::min(index, m_children.size());
        m_children.insert(m_children.begin() + std::ptrdiff_t(index), element);
        // Parent and UI root are set before OnChildAdded, so the hook sees a fully linked child.
        element->parent = &m_owner;
        m_owner.NoteDrawChange();
        m_owner.NoteWorkOf(*element);
        element->SetUIRoot(m_owner.uiRoot);
        m_owner.OnChildAdded(element);
    }

    Element* ChildList::TakeOut(std::size_t index)
    {
        // The index must be valid; callers check it first.
        Element* element = m_children[index];
        m_children.erase(m_children.begin() + std::ptrdiff_t(index));
        m_owner.NoteDrawChange();
        element->parent = nullptr;
        element->SetUIRoot(nullptr);
        m_owner.OnChildRemoved(element);
        return element;
    }

    void ChildList::DeleteIfOwned(Element* element)
    {
        if (element->ownedByParent)
            delete element;
    }

    bool ChildList::Detach(Element* element)
    {
        const std::size_t index = IndexOf(element);
        if (index == m_children.size())
            return false;
        TakeOut(index);
        return true;
    }

    void ChildList::RemoveAt(std::size_t index)
    {
        if (index < m_children.size())
            DeleteIfOwned(TakeOut(index));
    }

    void ChildList::Remove(Element* element) { RemoveAt(IndexOf(element)); }

    void ChildList::SendToBack(Element* element)
    {
        const std::size_t index = IndexOf(element);
        if (m_children.size() < 2 || index == m_children.size() || index == 0)
            return;
        // Rotating keeps the order of the others: sending C back in A, B, C gives C, A, B.
        std::rotate(m_children.begin(), m_children.begin() + std::ptrdiff_t(index), m_children.begin() + std::ptrdiff_t(index) + 1);
        m_owner.NoteDrawChange();
    }

    void ChildList::BringToFront(Element* element)
    {
        const std::size_t index = IndexOf(element);
        // The size test comes first because size - 1 would wrap on an empty list. The second test
        // covers both the topmost child and one not found.
        if (m_children.size() < 2 || index >= m_children.size() - 1)
            return;
        std::rotate(m_children.begin() + std::ptrdiff_t(index), m_children.begin() + std::ptrdiff_t(index) + 1, m_children.end());
        m_owner.NoteDrawChange();
    }

    void ChildList::RemoveIf(const std::function<bool(Element&)>& predicate)
    {
        std::size_t index = 0;
        while (index < m_children.size())
        {
            // After a removal the next child slides into this index, so the index moves on only
            // when a child is kept.
            if (predicate(*m_children[index]))
                DeleteIfOwned(TakeOut(index));
            else
                ++index;
        }
    }

    void ChildList::Clear()
    {
        // From the back, so that each removal is constant time and the children not yet removed
        // stay in the list in their order while the owner hears of each one.
        const bool wasClearing = std::exchange(m_clearing, true);
        try
        {
            while (!m_children.empty())
                DeleteIfOwned(TakeOut(m_children.size() - 1));
        }
        catch (...)
        {
            // Puts back the earlier value rather than false, so a Clear nested in a removal hook
            // does not end the outer one's clearing state.
            m_clearing = wasClearing;
            throw;
        }
        m_clearing = wasClearing;
    }

    void ChildList::RemoveWithTag(std::uint16_t tag)
    {
        RemoveIf([tag](Element& e) { return e.tag == tag; });
    }

    void ChildList::ForEachWithTag(std::uint16_t tag, const std::function<void(Element&)>& function) const
    {
        // The size is read again on each step, so the function may change the list; if it removes
        // the current child, the one that slides into its place is passed over.
        for (std::size_t i = 0; i < m_children.size(); ++i)
            if (m_children[i]->tag == tag)
                function(*m_children[i]);
    }

    Element* ChildList::FindByPath(std::wstring_view path) const
    {
        const ChildList* list = this;
        while (true)
        {
            // Reached with an empty path at the start or after a trailing dot, so "a." finds
            // nothing.
            if (path.empty())
                return nullptr;
            const std::size_t dot = path.find(L'.');
            const std::wstring_view head = path.substr(0, dot);
            Element* found = nullptr;
            // The first child with the name is final: for "a.b", if the first a has no b, a second
            // a is not tried.
            for (Element* child : list->m_children)
                if (child->GetName() == head)
                {
                    found = child;
                    break;
                }
            if (found == nullptr || dot == std::wstring_view::npos)
                return found;
            path = path.substr(dot + 1);
            list = &found->children;
        }
    }

    std::uint16_t MakeTag(std::string_view name)
    {
        std::uint32_t hash = 0;
        for (unsigned char c : name)
            hash = (hash * 16777619u) ^ c;
        // Folding to 16 bits means different names can share a tag. "a" gives 0x61 and an empty
        // name gives 0.
        return std::uint16_t(hash ^ (hash >> 16));
    }
}
