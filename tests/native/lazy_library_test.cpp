#include "base/lazy_library.h"

#include <gtest/gtest.h>

#include <cmath>

namespace app_lib {
namespace {

// A library every process has, with one function it has and, in the second API, one it lacks.
struct MathApi {
  static constexpr const char* kName = "libm";
  static constexpr const char* kSoname = "libm.so.6";
  double (*cosine)(double) = nullptr;
  void bind(LibraryBinder& b) { b(cosine, "cos"); }
};

struct MathApiWithAMissingFunction {
  static constexpr const char* kName = "libm";
  static constexpr const char* kSoname = "libm.so.6";
  double (*cosine)(double) = nullptr;
  double (*missing)(double) = nullptr;
  double (*also_missing)(double) = nullptr;
  void bind(LibraryBinder& b) {
    b(cosine, "cos");
    b(missing, "vumo_no_such_function");
    b(also_missing, "vumo_no_such_function_either");
  }
};

struct AbsentLibraryApi {
  static constexpr const char* kName = "libvumo-absent";
  static constexpr const char* kSoname = "libvumo-absent.so.0";
  void (*function)() = nullptr;
  void bind(LibraryBinder& b) { b(function, "vumo_function"); }
};

TEST(LazyLibrary, BindsTheFunctionsOfALibraryOnceAndHandsThemOut) {
  auto first = lazy_library<MathApi>();
  ASSERT_TRUE(first) << first.error();
  ASSERT_NE((*first)->cosine, nullptr);
  EXPECT_DOUBLE_EQ((*first)->cosine(0.0), 1.0);
  auto again = lazy_library<MathApi>();
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *first);
}

// The error a load gives, or "" when it succeeds.
template <class Api>
std::string load_error() {
  auto loaded = lazy_library<Api>();
  return loaded ? std::string() : loaded.error();
}

TEST(LazyLibrary, RefusesALibraryThatCannotBeOpenedOrLacksAFunctionAndSaysWhich) {
  struct Case {
    const char* what;
    std::string (*load)();
    const char* error_start;
  };
  const Case cases[] = {
      {"absent library", load_error<AbsentLibraryApi>, "could not load libvumo-absent: "},
      // The first missing function is the one named, not a later one.
      {"missing function", load_error<MathApiWithAMissingFunction>,
       "could not load libm: it has no vumo_no_such_function\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (int attempt = 0; attempt < 2; ++attempt) {  // the same answer each time
      std::string error = c.load() + "\n";
      EXPECT_TRUE(error.starts_with(c.error_start)) << error;
    }
  }
}

}  // namespace
}  // namespace app_lib
