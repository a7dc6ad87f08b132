#include "shell/appindicator_library.h"

#include <dlfcn.h>

#include <string>
#include <type_traits>

namespace orbilux {

AppIndicatorLibrary open_appindicator_library(const char* file) {
  AppIndicatorLibrary lib;
  void* handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    lib.error = std::string("libayatana-appindicator3 could not be loaded: ") + (why != nullptr ? why : file);
    return lib;
  }
  bool missing = false;
  auto find = [&](auto& function, const char* name) {
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, name));
    if (function == nullptr && !missing) {
      missing = true;
      lib.error = std::string("libayatana-appindicator3 has no function ") + name + " (" + file + ")";
    }
  };
  find(lib.get_type, "app_indicator_get_type");
  find(lib.set_title, "app_indicator_set_title");
  find(lib.set_menu, "app_indicator_set_menu");
  find(lib.set_status, "app_indicator_set_status");
  if (missing) return AppIndicatorLibrary{.error = lib.error};
  return lib;
}

const AppIndicatorLibrary& appindicator_library() {
  static const AppIndicatorLibrary library = open_appindicator_library(APPINDICATOR_FILE);
  return library;
}

}  // namespace orbilux
