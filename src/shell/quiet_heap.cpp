// The C heap's free pages go back to the system once the window's traffic has
// been quiet for a while: page messages, events, showing and hiding come in
// bursts, and the UI process idles for hours in between.
#include "shell/shell_impl.h"
#include "util/idle_memory.h"

namespace orbilux {

namespace {

// Long enough for a burst's replies, events and repaints to be over.
constexpr guint QUIET_SECONDS = 3;

guint g_quiet_source = 0;

gboolean on_quiet(gpointer) {
  g_quiet_source = 0;
  release_free_heap();
  return G_SOURCE_REMOVE;
}

}  // namespace

void release_heap_when_quiet() {
  // One wake-up after the last activity, none while idle.
  if (g_quiet_source != 0) g_source_remove(g_quiet_source);
  g_quiet_source = g_timeout_add_seconds(QUIET_SECONDS, on_quiet, nullptr);
}

}  // namespace orbilux
