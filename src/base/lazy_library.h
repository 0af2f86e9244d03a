#pragma once
// A shared library opened when it is first needed rather than with the program. Every library
// linked into the program sits in the search list of each symbol the web engine's own libraries
// bind as they load and start, so each one the start does not need makes it slower (the
// libraries for WAV files, the tray icon, update packages and the rest held back the main
// window's first paint by 30 to 40 ms). Opened with its symbols kept to itself (RTLD_LOCAL).
//
// An API is a struct of function pointers that names its library and binds each function:
//   struct SndfileApi {
//     static constexpr const char* kName = "libsndfile";
//     static constexpr const char* kSoname = "libsndfile.so.1";
//     decltype(&sf_close) close = nullptr;
//     void bind(LibraryBinder& b) { b(close, "sf_close"); }
//   };
//   auto api = lazy_library<SndfileApi>();  // Result<const SndfileApi*>
#include <dlfcn.h>

#include <mutex>
#include <string>

#include "base/result.h"

namespace app_lib {

class LibraryBinder {
 public:
  explicit LibraryBinder(void* handle) : handle_(handle) {}

  template <class Function>
  void operator()(Function& function, const char* name) {
    function = reinterpret_cast<Function>(dlsym(handle_, name));
    if (!function && !missing_) missing_ = name;
  }
  const char* missing() const { return missing_; }

 private:
  void* handle_;
  const char* missing_ = nullptr;
};

// The API, its library opened and bound once for the process; the error of that one attempt on
// every call when the library or one of its functions is missing.
template <class Api>
Result<const Api*> lazy_library() {
  static std::once_flag once;
  static Api api;
  static std::string error;
  std::call_once(once, [] {
    void* handle = dlopen(Api::kSoname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = dlerror();
      error = why ? why : "it could not be opened";
      return;
    }
    LibraryBinder bind(handle);
    api.bind(bind);
    if (bind.missing()) error = std::string("it has no ") + bind.missing();
  });
  if (!error.empty()) return fail(std::string("could not load ") + Api::kName + ": " + error);
  return &api;
}

}  // namespace app_lib
