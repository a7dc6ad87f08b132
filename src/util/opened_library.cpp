/*
 * Opens the library at construction and keeps one error text, set by the first failure, which find
 * checks before each lookup.
 */
#include "util/opened_library.h"

namespace orbilux {

OpenedLibrary::OpenedLibrary(const char* file, const char* name, const char* kind)
    : file_(file), name_(name), kind_(kind), handle_(dlopen(file, RTLD_NOW | RTLD_LOCAL)) {
  if (handle_ == nullptr) {
    const char* why = dlerror();
    error_ = name_ + " could not be loaded: " + (why != nullptr ? why : file_);
  }
}

void OpenedLibrary::missing(const char* symbol_name) {
  error_ = name_ + " has no " + kind_ + " " + symbol_name + " (" + file_ + ")";
}

}  // namespace orbilux
