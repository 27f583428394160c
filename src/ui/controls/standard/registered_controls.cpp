// One unit that includes every control type a layout file can name, so that their registrations
// are in every program that links the factory: the factory refers to this unit, which keeps the
// linker from leaving it (and with it the registrations) out of a program that names no control
// type in its own code. A new registered control adds its header here.

#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/advanced_text_box.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/check_box.h"
#include "ui/controls/standard/collapsable_frame.h"
#include "ui/controls/standard/combo_box.h"
#include "ui/controls/standard/context_menu.h"
#include "ui/controls/standard/control_list_box.h"
#include "ui/controls/standard/frame.h"
#include "ui/controls/standard/label.h"
#include "ui/controls/standard/list_box.h"
#include "ui/controls/standard/picture.h"
#include "ui/controls/standard/progress_bar.h"
#include "ui/controls/standard/scrollable_frame.h"
#include "ui/controls/standard/tab_container.h"
#include "ui/controls/standard/table.h"
#include "ui/controls/standard/text_box.h"

namespace UI::Controls
{
    void LinkRegisteredControls() {}
}
