/*
 * Declares the binary records through which a host and a CLAP module call each other. A host
 * starts at clap_plugin_entry_t, asks it for a clap_plugin_factory_t by identifier, and has that
 * factory create a clap_plugin_t, handing over its own clap_host_t. Parameters, editor and timers
 * are reached through get_extension, whose untyped result the caller casts to the record that
 * belongs to the identifier. Calls go through fixed offsets, so moving, removing or retyping a
 * member sends them to the wrong slot with no compile error.
 */
#pragma once

// The records of the CLAP plug-in interface that the probe and the editor capture use, written from
// the interface's public description: plain C layouts (natural alignment, function pointers taking
// the record they belong to), so a module built against any conforming declaration meets them.
// Entries the helpers never call keep their slot with an opaque signature.

#include <cstdint>

namespace orvo_clap {

extern "C" {

struct clap_version_t {
  // Three 32-bit words make 12 bytes, so with 8-byte pointers a record that opens with this one
  // has 4 bytes of padding before its first pointer.
  std::uint32_t major;
  std::uint32_t minor;
  std::uint32_t revision;
};

using clap_id = std::uint32_t;

struct clap_plugin_entry_t {
  clap_version_t clap_version;
  bool (*init)(const char* plugin_path);
  void (*deinit)();
  // The result is untyped: for kPluginFactoryId it is read as a clap_plugin_factory_t, and null
  // means the module offers no such factory.
  const void* (*get_factory)(const char* factory_id);
};

struct clap_plugin_descriptor_t {
  clap_version_t clap_version;
  const char* id;
  const char* name;
  const char* vendor;
  const char* url;
  const char* manual_url;
  const char* support_url;
  const char* version;
  const char* description;
  const char* const* features;  // null-terminated
};

struct clap_host_t {
  clap_version_t clap_version;
  // Belongs to the host: a callback receives only the record pointer, and this field leads from
  // there back to the host's own object.
  void* host_data;
  const char* name;
  const char* vendor;
  const char* url;
  const char* version;
  const void* (*get_extension)(const clap_host_t* host, const char* extension_id);
  void (*request_restart)(const clap_host_t* host);
  void (*request_process)(const clap_host_t* host);
  void (*request_callback)(const clap_host_t* host);
};

struct clap_process_t;  // never used here: no plug-in is ever activated

struct clap_plugin_t {
  const clap_plugin_descriptor_t* desc;
  void* plugin_data;
  // Has to succeed before the plug-in is asked for extensions; an instance whose init fails still
  // has to be given to destroy.
  bool (*init)(const clap_plugin_t* plugin);
  void (*destroy)(const clap_plugin_t* plugin);
  bool (*activate)(const clap_plugin_t* plugin, double sample_rate, std::uint32_t min_frames,
                   std::uint32_t max_frames);
  void (*deactivate)(const clap_plugin_t* plugin);
  bool (*start_processing)(const clap_plugin_t* plugin);
  void (*stop_processing)(const clap_plugin_t* plugin);
  void (*reset)(const clap_plugin_t* plugin);
  std::int32_t (*process)(const clap_plugin_t* plugin, const clap_process_t* process);
  const void* (*get_extension)(const clap_plugin_t* plugin, const char* id);
  void (*on_main_thread)(const clap_plugin_t* plugin);
};

struct clap_plugin_factory_t {
  std::uint32_t (*get_plugin_count)(const clap_plugin_factory_t* factory);
  const clap_plugin_descriptor_t* (*get_plugin_descriptor)(const clap_plugin_factory_t* factory,
                                                         std::uint32_t index);
  // The plug-in keeps using the host record through this pointer, so the record must outlive the
  // instance. A null result means no instance was made.
  const clap_plugin_t* (*create_plugin)(const clap_plugin_factory_t* factory, const clap_host_t* host,
                                      const char* plugin_id);
};

// Parameters.
constexpr std::uint32_t CLAP_PARAM_IS_READONLY = 1u << 3;
// Each flag is one bit to be tested with a mask: this one is 32 and the read-only one is 8, so a
// parameter with both has 40 from the two.
constexpr std::uint32_t CLAP_PARAM_IS_AUTOMATABLE = 1u << 5;

struct clap_param_info_t {
  // Names the parameter in get_value and the text conversions. Only get_info goes by index, from 0
  // to count - 1, and an id need not equal its index.
  clap_id id;
  std::uint32_t flags;
  void* cookie;
  // The texts lie inside the record: with 8-byte pointers name starts at offset 16, module at 272
  // and min_value at 16 + 256 + 1024 = 1296, so another array length would shift the range fields.
  char name[256];
  char module[1024];
  double min_value;
  double max_value;
  double default_value;
};

struct clap_input_events_t;
struct clap_output_events_t;

struct clap_plugin_params_t {
  std::uint32_t (*count)(const clap_plugin_t* plugin);
  bool (*get_info)(const clap_plugin_t* plugin, std::uint32_t param_index, clap_param_info_t* info);
  bool (*get_value)(const clap_plugin_t* plugin, clap_id param_id, double* value);
  bool (*value_to_text)(const clap_plugin_t* plugin, clap_id param_id, double value, char* buffer,
                        std::uint32_t capacity);
  bool (*text_to_value)(const clap_plugin_t* plugin, clap_id param_id, const char* text,
                        double* value);
  void (*flush)(const clap_plugin_t* plugin, const clap_input_events_t* in,
                const clap_output_events_t* out);
};

// Editor.
struct clap_window_t {
  const char* api;
  // The members share one storage and api tells which is meant: with kWindowApiX11 it is x11, a
  // window number and not a pointer.
  union {
    void* cocoa;
    unsigned long x11;
    void* win32;
    void* ptr;
  };
};

struct clap_gui_resize_hints_t {
  bool can_resize_horizontally;
  bool can_resize_vertically;
  bool preserve_aspect_ratio;
  // The three bools take bytes 0 to 2 and one byte of padding follows, which puts this field at
  // offset 4.
  std::uint32_t aspect_ratio_width;
  std::uint32_t aspect_ratio_height;
};

struct clap_plugin_gui_t {
  bool (*is_api_supported)(const clap_plugin_t* plugin, const char* api, bool is_floating);
  bool (*get_preferred_api)(const clap_plugin_t* plugin, const char** api, bool* is_floating);
  // Comes before the calls that size, parent or show the editor, and destroy undoes it. With
  // is_floating false the editor is embedded through set_parent.
  bool (*create)(const clap_plugin_t* plugin, const char* api, bool is_floating);
  void (*destroy)(const clap_plugin_t* plugin);
  bool (*set_scale)(const clap_plugin_t* plugin, double scale);
  bool (*get_size)(const clap_plugin_t* plugin, std::uint32_t* width, std::uint32_t* height);
  bool (*can_resize)(const clap_plugin_t* plugin);
  bool (*get_resize_hints)(const clap_plugin_t* plugin, clap_gui_resize_hints_t* hints);
  bool (*adjust_size)(const clap_plugin_t* plugin, std::uint32_t* width, std::uint32_t* height);
  bool (*set_size)(const clap_plugin_t* plugin, std::uint32_t width, std::uint32_t height);
  bool (*set_parent)(const clap_plugin_t* plugin, const clap_window_t* window);
  bool (*set_transient)(const clap_plugin_t* plugin, const clap_window_t* window);
  void (*suggest_title)(const clap_plugin_t* plugin, const char* title);
  bool (*show)(const clap_plugin_t* plugin);
  bool (*hide)(const clap_plugin_t* plugin);
};

// Timers: the plug-in's side and the host's side.
struct clap_plugin_timer_support_t {
  void (*on_timer)(const clap_plugin_t* plugin, clap_id timer_id);
};

struct clap_host_timer_support_t {
  // The host writes the new timer's id through timer_id; the same id arrives in on_timer and is
  // what unregister_timer takes.
  bool (*register_timer)(const clap_host_t* host, std::uint32_t period_ms, clap_id* timer_id);
  bool (*unregister_timer)(const clap_host_t* host, clap_id timer_id);
};

}  // extern "C"

// The identifiers the helpers ask for.
inline constexpr const char* kPluginFactoryId = "clap.plugin-factory";
inline constexpr const char* kParamsExtensionId = "clap.params";
inline constexpr const char* kGuiExtensionId = "clap.gui";
inline constexpr const char* kTimerSupportExtensionId = "clap.timer-support";
inline constexpr const char* kWindowApiX11 = "x11";

}  // namespace orvo_clap
