// A shared library opened when the program first needs it instead of linked
// into it, and the lookups of its symbols. A linked library sits in the
// dynamic loader's global scope, where every symbol lookup of the start-up
// passes it; one opened with RTLD_LOCAL stays out of it. The library stays
// open for the rest of the process.
#pragma once

#include <dlfcn.h>

#include <string>

namespace orbilux {

class OpenedLibrary {
 public:
  // Opens `file` (a name the dynamic loader searches for, or a path) with
  // RTLD_NOW | RTLD_LOCAL. `name` is how errors call the library; `kind` is
  // what they call a symbol that is missing ("function", or "symbol" where
  // variables are looked up too).
  OpenedLibrary(const char* file, const char* name, const char* kind = "function");

  // Sets `symbol` to the address of `symbol_name` in the library. After the
  // first failure (the library could not be opened, or a symbol is missing)
  // it does nothing, so that the error names the first one.
  template <class Pointer>
  void find(Pointer& symbol, const char* symbol_name) {
    if (!ok()) return;
    symbol = reinterpret_cast<Pointer>(dlsym(handle_, symbol_name));
    if (symbol == nullptr) missing(symbol_name);
  }

  // Why the library cannot be used: "<name> could not be loaded: <reason>" or
  // "<name> has no <kind> <symbol> (<file>)"; empty while every step worked.
  const std::string& error() const { return error_; }
  bool ok() const { return error_.empty(); }

 private:
  void missing(const char* symbol_name);

  std::string file_;
  std::string name_;
  const char* kind_;
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace orbilux
