#pragma once
// Owning handles for what GLib hands out: each frees what it holds exactly
// once, moves, and cannot be copied, so a member or a local needs no
// hand-written unref and a class that holds one cannot be copied by mistake.

#include <gio/gio.h>
#include <glib-object.h>

#include <memory>
#include <string>
#include <utility>

namespace velaro::glib {

namespace detail {
struct ObjectUnref {
  void operator()(gpointer object) const noexcept { g_object_unref(object); }
};
struct Free {
  void operator()(gpointer memory) const noexcept { g_free(memory); }
};
struct StrvFree {
  void operator()(gchar** strings) const noexcept { g_strfreev(strings); }
};
struct VariantUnref {
  void operator()(GVariant* value) const noexcept { g_variant_unref(value); }
};
struct HashTableUnref {
  void operator()(GHashTable* table) const noexcept { g_hash_table_unref(table); }
};
struct KeyFileFree {
  void operator()(GKeyFile* file) const noexcept { g_key_file_free(file); }
};
struct NodeInfoUnref {
  void operator()(GDBusNodeInfo* info) const noexcept { g_dbus_node_info_unref(info); }
};
struct ObjectListFree {
  void operator()(GList* list) const noexcept { g_list_free_full(list, g_object_unref); }
};
struct DateTimeUnref {
  void operator()(GDateTime* time) const noexcept { g_date_time_unref(time); }
};
}  // namespace detail

// A reference to a GObject of type T, taken over (a `_new` result, a
// transfer-full return). `glib::ref` takes a new reference of a borrowed one.
template <typename T>
using Object = std::unique_ptr<T, detail::ObjectUnref>;

template <typename T>
Object<T> ref(T* borrowed) {
  return Object<T>(borrowed ? static_cast<T*>(g_object_ref(borrowed)) : nullptr);
}

// A string or block from g_malloc (g_strdup, g_build_filename, ...).
using String = std::unique_ptr<gchar, detail::Free>;
// A NULL-terminated string array (g_strsplit, g_key_file_get_string_list, ...).
using Strings = std::unique_ptr<gchar*, detail::StrvFree>;
// A GVariant reference; a floating one is sunk first by `glib::sink`.
using Variant = std::unique_ptr<GVariant, detail::VariantUnref>;
using HashTable = std::unique_ptr<GHashTable, detail::HashTableUnref>;
using KeyFile = std::unique_ptr<GKeyFile, detail::KeyFileFree>;
// A parsed D-Bus introspection document.
using NodeInfo = std::unique_ptr<GDBusNodeInfo, detail::NodeInfoUnref>;
// A list of GObject references, each released with the list.
using ObjectList = std::unique_ptr<GList, detail::ObjectListFree>;
using DateTime = std::unique_ptr<GDateTime, detail::DateTimeUnref>;

inline Variant sink(GVariant* value) { return Variant(value ? g_variant_ref_sink(value) : nullptr); }

// A GError filled by a call through `out()`; freed at the end of the scope.
//   glib::Error error;
//   if (!g_file_set_contents(path, text, -1, error.out())) report(error.message());
// Where only success counts, `glib::Error().out()` frees the error at the end
// of the statement.
class Error {
 public:
  Error() = default;
  ~Error() { g_clear_error(&error_); }
  Error(const Error&) = delete;
  Error& operator=(const Error&) = delete;
  Error(Error&& other) noexcept : error_(std::exchange(other.error_, nullptr)) {}
  Error& operator=(Error&& other) noexcept {
    if (this != &other) {
      g_clear_error(&error_);
      error_ = std::exchange(other.error_, nullptr);
    }
    return *this;
  }

  // For the call to fill; an earlier error is freed first.
  GError** out() {
    g_clear_error(&error_);
    return &error_;
  }
  explicit operator bool() const { return error_ != nullptr; }
  const GError* get() const { return error_; }
  bool matches(GQuark domain, gint code) const { return g_error_matches(error_, domain, code); }
  // The error's message, or `fallback` when the call set none.
  std::string message(const char* fallback = "unknown error") const {
    return error_ && error_->message ? error_->message : fallback;
  }

 private:
  GError* error_ = nullptr;
};

}  // namespace velaro::glib
