// Owning handles for the GLib objects the update checker holds: each releases its reference
// (or its source) exactly once, when it goes out of scope.
#pragma once

#include <glib-object.h>

#include <memory>

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectRef = std::unique_ptr<T, GObjectUnref>;

// A timer or other source attached to a main context; destroying the handle detaches it.
struct GSourceDestroy {
  void operator()(GSource* source) const {
    g_source_destroy(source);
    g_source_unref(source);
  }
};
using GSourceRef = std::unique_ptr<GSource, GSourceDestroy>;

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using GErrorRef = std::unique_ptr<GError, GErrorFree>;
