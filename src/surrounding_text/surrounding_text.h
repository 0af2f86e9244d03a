#pragma once
// The application the user dictates into, its web site, and the text before and after the caret.
#include <string>

#include "base/result.h"
#include "surrounding_text/focus.h"

namespace app_lib::surrounding_text {

struct SurroundingText {
  std::string context_before;
  std::string context_after;
  std::string app_name;
  std::string bundle_id;
  std::string website_domain;
  bool operator==(const SurroundingText&) const = default;
};

SurroundingText empty_surrounding_text(std::string app_name, std::string bundle_id, std::string website_domain);

// Fails only with "Failed to create system-wide accessibility element" (no accessibility bus).
Result<SurroundingText> get_surrounding_text(FocusPlatform& platform);

Json surrounding_text_json(const SurroundingText& text);

}  // namespace app_lib::surrounding_text
