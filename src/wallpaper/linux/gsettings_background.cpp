// GNOME and its relatives, Cinnamon and MATE keep their background in GSettings.
#include <gio/gio.h>

#include "wallpaper/linux/backends.h"

namespace orbilux::linux_wallpaper {

const GSettingsBackground GNOME_BACKGROUND{"org.gnome.desktop.background", "picture-uri", "picture-uri-dark",
                                           nullptr, "picture-options"};
const GSettingsBackground CINNAMON_BACKGROUND{"org.cinnamon.desktop.background", "picture-uri", nullptr,
                                              nullptr, "picture-options"};
const GSettingsBackground MATE_BACKGROUND{"org.mate.background", nullptr, nullptr, "picture-filename",
                                          "picture-options"};

namespace {

struct Assignment {
  const char* key;
  std::string value;
};

}  // namespace

SetResult set_gsettings_background(const GSettingsBackground& target, const std::filesystem::path& file) {
  // g_settings_new aborts the process on a schema that is not installed: look first.
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  g_autoptr(GSettingsSchema) schema =
      source == nullptr ? nullptr : g_settings_schema_source_lookup(source, target.schema, TRUE);
  if (schema == nullptr)
    return err(failed(std::string("the settings schema ") + target.schema + " is not installed"));

  std::vector<Assignment> assignments;
  if (target.filename_key != nullptr) {
    // A GSettings string is UTF-8; a path that is not cannot be stored as it is.
    if (!g_utf8_validate(file.c_str(), -1, nullptr))
      return err(failed("the wallpaper path is not valid UTF-8"));
    assignments.push_back({target.filename_key, file.string()});
  }
  if (target.uri_key != nullptr) assignments.push_back({target.uri_key, file_uri(file)});
  if (target.dark_uri_key != nullptr && g_settings_schema_has_key(schema, target.dark_uri_key)) {
    assignments.push_back({target.dark_uri_key, file_uri(file)});
  }
  assignments.push_back({target.options_key, "zoom"});

  for (const Assignment& a : assignments) {
    std::string problem;
    if (!g_settings_schema_has_key(schema, a.key)) {
      problem = " has no key ";
    } else {
      g_autoptr(GSettingsSchemaKey) key = g_settings_schema_get_key(schema, a.key);
      g_autoptr(GVariant) value = g_variant_ref_sink(g_variant_new_string(a.value.c_str()));
      const bool fits =
          g_variant_type_equal(g_settings_schema_key_get_value_type(key), G_VARIANT_TYPE_STRING) &&
          g_settings_schema_key_range_check(key, value);
      if (!fits) problem = " does not accept the value of ";
    }
    if (!problem.empty())
      return err(failed(std::string("the settings schema ") + target.schema + problem + a.key));
  }

  g_autoptr(GSettings) settings = g_settings_new_full(schema, nullptr, nullptr);
  for (const Assignment& a : assignments) {
    if (!g_settings_is_writable(settings, a.key))
      return err(failed(std::string("the setting ") + a.key + " of " + target.schema + " is locked"));
  }
  // Applied together, so the desktop never shows the new picture with the old option.
  g_settings_delay(settings);
  bool ok = true;
  for (const Assignment& a : assignments) ok = g_settings_set_string(settings, a.key, a.value.c_str()) && ok;
  g_settings_apply(settings);
  g_clear_object(&settings);  // gone before the backend is flushed
  g_settings_sync();
  if (!ok) return err(failed(std::string("the settings of ") + target.schema + " could not be written"));
  return Ok{};
}

}  // namespace orbilux::linux_wallpaper
