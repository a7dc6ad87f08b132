// Owners for the Windows handles and memory the Windows layer gets from the
// system, and a guard for a thread's COM apartment: each is released with its
// owner, on every path out of the scope that got it. Windows code only; an
// owner belongs to one thread at a time, the apartment guard to its thread.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <objbase.h>

#include <memory>

namespace orbilux {

// CoInitializeEx for the scope. An apartment the thread already has (S_FALSE)
// is still owed its CoUninitialize; a failed call (RPC_E_CHANGED_MODE: another
// model is in force) is owed none, and the thread goes on in its apartment.
class ComApartment {
 public:
  explicit ComApartment(DWORD coinit) : result_(CoInitializeEx(nullptr, coinit)) {}
  ~ComApartment() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  HRESULT result_;
};

// Memory from COM's task allocator (SHGetKnownFolderPath, for one).
struct CoTaskMemFreer {
  void operator()(void* memory) const { CoTaskMemFree(memory); }
};
template <class T>
using CoTaskMemPtr = std::unique_ptr<T, CoTaskMemFreer>;

// Memory from the local heap (FormatMessageW's buffer, CommandLineToArgvW's array).
struct LocalFreer {
  void operator()(void* memory) const { LocalFree(memory); }
};
template <class T>
using LocalMemPtr = std::unique_ptr<T, LocalFreer>;

// A kernel object's handle; null and INVALID_HANDLE_VALUE hold nothing.
struct HandleCloser {
  using pointer = HANDLE;
  void operator()(HANDLE handle) const {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};
using HandlePtr = std::unique_ptr<void, HandleCloser>;

}  // namespace orbilux
