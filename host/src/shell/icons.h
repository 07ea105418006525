#pragma once
// The application icon the executable carries (a resource), for windows and notifications.
#include <string>

namespace zv::shell {

// Gives every window the icon at each size the executable carries.
void set_window_icons();

// The PNG bytes of the icon at `size` pixels; empty when there is none.
std::string icon_png(int size);

}  // namespace zv::shell
