// Owning references to GObjects held as members; scope-bound values use
// GLib's own g_autoptr and g_autofree. Internal to src/shell. The reference
// is dropped on whichever thread destroys the holder.
#pragma once

#include <glib-object.h>

#include <memory>

namespace orbilux {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

}  // namespace orbilux
