/*
 * Keeps one file-local pointer to the current host: the latest BecomeActive call wins, and a host
 * clears the pointer only while it holds it.
 */
#include "ui/ingame/items/item_panel_host.h"

namespace UI::Controls::InGame
{
    namespace
    {
        ItemPanelHost* activeHost = nullptr;
    }

    ItemPanelHost* ItemPanelHost::GetActive() { return activeHost; }

    ItemPanelHost::~ItemPanelHost() { StopBeingActive(); }

    void ItemPanelHost::BecomeActive() { activeHost = this; }

    void ItemPanelHost::StopBeingActive()
    {
        if (activeHost == this)
            activeHost = nullptr;
    }
}
