#pragma once
// Handing work to the thread that runs the default GLib main loop.
#include <functional>

namespace zv::platform {

// On the main loop's own thread `fn` runs now; from any other thread it is
// queued to the loop. (g_main_context_invoke would run it on the calling
// thread whenever no thread held the default context at that instant: before
// the loop runs, or between two iterations of a loop driven by hand.)
void post_to_main(std::function<void()> fn);

}  // namespace zv::platform
