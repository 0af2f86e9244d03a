#pragma once
// The one lossy UTF-8 conversion: valid sequences are kept, each maximal invalid part (the longest
// prefix of a sequence that could still have become valid, else one byte) becomes one U+FFFD.
// So E2 82 41 gives U+FFFD then "A", as the web's decoders answer.
#include <string>
#include <string_view>

namespace app_lib::text {

std::string utf8_lossy(std::string_view bytes);

}  // namespace app_lib::text
