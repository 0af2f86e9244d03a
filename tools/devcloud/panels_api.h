#pragma once
// The REST endpoints behind the main window's panels (overview, referral, the caller's
// organisation and its members, dictionaries, dictation feedback), the record of every dictation
// they are computed from, and their test-only readers.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "control.h"
#include "rest.h"

namespace devcloud {

// Answers a signed-in request for one of these endpoints; none for any other path.
std::optional<HttpResponse> handle_panels_api(Control& control, const HttpRequest& request, const std::string& path,
                                              const std::string& query, const Account& account,
                                              const std::string& context);

// `/__test/dictations`, `/__test/feedback`, `/__test/referral`; none for any other path.
std::optional<HttpResponse> handle_panels_test(Control& control, const HttpRequest& request, const std::string& path);

// The dictionary ids a dictation carried: the repeated `dictionaryIds` fields of an upload form, or
// the `dictionaryIds` list of a relay `stop`. The error text when one is not a positive integer.
std::expected<std::vector<int64_t>, std::string> form_dictionary_ids(const std::vector<FormPart>& parts);
std::expected<std::vector<int64_t>, std::string> stop_dictionary_ids(const Json& stop);

void record_dictation(Control& control, int64_t account_id, const std::string& context, const std::string& via,
                      double seconds, const std::string& text, std::vector<int64_t> dictionary_ids);

// The overview of these dictations for "week" (since Monday), "month" or "all", days in UTC.
Json overview_stats(const std::vector<DictationRecord>& dictations, const std::string& period, int64_t now);

}  // namespace devcloud
