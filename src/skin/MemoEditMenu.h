// The memo's context menu: the system's edit menu with its six commands, in the platform's
// (German) wording, each enabled where it applies. Throws only std::bad_alloc.
#pragma once

class QMenu;

namespace skin {
class TsMemo;
}

namespace skin::detail {

// A new menu owned by the memo, for one showing.
QMenu* CreateMemoEditMenu(TsMemo* memo);

} // namespace skin::detail
