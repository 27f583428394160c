#pragma once
// Keeps the ground-item labels from overlapping. Every frame the label code moves each label that
// is to be seen to its wanted place and Adds it, Removes the labels that went away, and calls
// Resolve once, which moves the controls apart. Labels that overlap form a group around an anchor
// label; the group remembers where each member sits relative to its anchor and moves rigidly with
// it, so a stable cluster stays stable from frame to frame. Works in screen units only.

#include <cstdint>
#include <vector>

namespace UI::Controls
{
    class Element;
}

namespace UI
{
    class LabelLayout
    {
    public:
        struct Entry
        {
            Controls::Element* control = nullptr;
            // Group-local in a group, screen units while pending.
            float x = 0.0f;
            float y = 0.0f;
            float width = 0.0f;
            float height = 0.0f;
            bool settled = false;
            const void* key = nullptr;
        };

        struct Group
        {
            std::vector<Entry> entries;
            float originX = 0.0f;
            float originY = 0.0f;
            float anchorX = 0.0f;
            float anchorY = 0.0f;
            float minX = 0.0f;
            float maxX = 0.0f;
            float minY = 0.0f;
            float maxY = 0.0f;
            bool settled = false;
            bool anchorSeen = false;
            bool reAnchor = false;
            std::int32_t anchorIndex = 0;
            const void* anchorKey = nullptr;
        };

        // Rectangles that only touch do not overlap.
        static bool Overlaps(const Entry& a, const Entry& b);

        // The control is already at its wanted place and size. A label whose rectangle is not
        // finite is left out of the layout this frame.
        void Add(const void* key, Controls::Element& control);
        void Remove(const void* key);
        void Resolve();
        void Clear();

        const std::vector<Group>& GetGroups() const { return groups_; }
        const std::vector<Entry>& GetPending() const { return pending_; }

    private:
        bool Refresh(const void* key, Controls::Element& control);
        void Prune();
        void PlacePending();
        void PlaceInGroup(Group& group, Entry entry);
        bool Split();
        bool Merge();
        void MergeInto(std::size_t from, std::size_t into, const Entry& e, const Entry& f);
        void Apply();

        bool stale_ = false;
        std::vector<Group> groups_;
        std::vector<Entry> pending_;
    };
}
