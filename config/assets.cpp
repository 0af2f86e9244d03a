// The embedded web assets: lookup with Brotli decoding, and the resolution of a page's request
// path with its fallbacks ending at the page.
#include <brotli/decode.h>

#include <memory>

#include "base/logging.h"
#include "base/utf8.h"
#include "config/app_context.h"
#include "config/embedded_assets.h"

namespace app_lib::config {
namespace {

constexpr const char* kTarget = "app_lib::config::assets";
// Size of each of the two stack buffers in AssetTable::get, and so the most that one decoding pass
// can take in or give out.
constexpr std::size_t kWorkBuffer = 4096;

// Returns -1 for a character that is not a hex digit, which lets the caller keep a malformed
// escape as literal text.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

std::string percent_decode_lossy(std::string_view path) {
  std::string bytes;
  bytes.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    // An escape needs two characters after the percent sign, so "%4" at the end of the path stays
    // as written. "%2F" gives 2 * 16 + 15 = 47, a slash.
    if (path[i] == '%' && i + 2 < path.size()) {
      int h = hex_value(path[i + 1]), l = hex_value(path[i + 2]);
      if (h >= 0 && l >= 0) {
        bytes.push_back(static_cast<char>(h * 16 + l));
        i += 2;
        continue;
      }
    }
    bytes.push_back(path[i]);
  }
  // The check for UTF-8 waits until all bytes are collected, because one character can span
  // several escapes: "%C3%A9" is two bytes but one letter.
  return text::utf8_lossy(bytes);
}

std::string mime_type_for(std::string_view key) {
  static const std::pair<std::string_view, std::string_view> kinds[] = {
      {".html", "text/html"},      {".js", "text/javascript"},   {".mjs", "text/javascript"},
      {".css", "text/css"},        {".png", "image/png"},        {".svg", "image/svg+xml"},
      {".json", "application/json"}, {".ico", "image/x-icon"},   {".woff2", "font/woff2"},
      {".woff", "font/woff"},      {".wasm", "application/wasm"}, {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},     {".webp", "image/webp"},      {".txt", "text/plain"},
  };
  // The order of the table does not matter: each extension starts with its only dot, so
  // "data.json" cannot match ".js". The comparison is case-sensitive, and "LOGO.PNG" gets the
  // general binary type.
  for (auto [ext, type] : kinds)
    if (ends_with(key, ext)) return std::string(type);
  return "application/octet-stream";
}

// Scans the entries in order, so the first of two equal keys wins. Each call has its own decoder
// and output and keeps nothing for the next, and the smart pointer frees the decoder on every
// return.
std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view key) const {
  const Entry* entry = nullptr;
  for (const auto& e : entries)
    if (e.key == key) {
      entry = &e;
      break;
    }
  if (!entry) return std::nullopt;

  std::unique_ptr<BrotliDecoderState, void (*)(BrotliDecoderState*)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  std::vector<std::uint8_t> out;
  // The compressed size is only a first guess at the space needed; the vector grows beyond it as
  // required.
  out.reserve(entry->size);
  std::uint8_t in_buf[kWorkBuffer], out_buf[kWorkBuffer];
  std::size_t offset = 0;
  std::size_t avail_in = 0;
  const std::uint8_t* next_in = in_buf;
  for (;;) {
    // Refills only once the decoder has used up the previous chunk, since refilling earlier would
    // overwrite unread input. An entry of 10000 bytes arrives as 4096, 4096 and 1808.
    if (avail_in == 0 && offset < entry->size) {
      std::size_t n = std::min(kWorkBuffer, entry->size - offset);
      std::copy_n(entry->data + offset, n, in_buf);
      offset += n;
      avail_in = n;
      next_in = in_buf;
    }
    std::size_t avail_out = sizeof out_buf;
    std::uint8_t* next_out = out_buf;
    BrotliDecoderResult r = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out,
                                                          nullptr);
    // Output is saved before the result is examined, because the final pass can produce bytes too.
    // The next pass reuses the same buffer from its start.
    out.insert(out.end(), out_buf, next_out);
    if (r == BROTLI_DECODER_RESULT_SUCCESS) {
      // Bytes after the end of the stream mean the entry is not one valid stream.
      if (avail_in != 0 || offset != entry->size) return std::nullopt;
      return out;
    }
    if (r == BROTLI_DECODER_RESULT_ERROR) return std::nullopt;
    // Without this exit a stream cut short would loop forever, asking for input that does not
    // exist. An empty entry ends here as well.
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && avail_in == 0 && offset == entry->size)
      return std::nullopt;  // truncated
  }
}

std::optional<ServedAsset> AssetTable::resolve_request(std::string_view request_path) const {
  std::string_view raw = request_path;
  // Only one slash is removed, and before decoding, so an escaped slash at the end stays part of
  // the path.
  if (ends_with(raw, "/")) raw.remove_suffix(1);
  std::string path = percent_decode_lossy(raw);
  if (path.empty()) path = "index.html";
  else if (path.front() == '/') path.erase(0, 1);

  // For "/settings/general" these are "/settings/general", "/settings/general.html",
  // "/settings/general/index.html" and finally the page.
  const std::string candidates[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html", "/index.html"};
  for (std::size_t i = 0; i < std::size(candidates); ++i) {
    if (i > 0) logging::debug(kTarget, "asset {} not found, trying {}", logging::escape(path), logging::escape(candidates[i]));
    // The type follows the key that was found, not the request, so a route that falls back to the
    // page is sent as text/html. An entry that fails to decode is passed over like a missing one.
    if (auto bytes = get(candidates[i])) return ServedAsset{std::move(*bytes), mime_type_for(candidates[i])};
  }
  logging::error(kTarget, "no embedded asset for the request {}", logging::escape(path));
  return std::nullopt;
}

std::vector<std::string> AssetTable::keys() const {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.key);
  return out;
}

std::vector<std::string> AssetTable::script_hashes() const { return hashes; }

std::vector<std::string> AssetTable::hashes_for(std::string_view key) const {
  std::vector<std::string> out = hashes;
  // A key without hashes of its own gets the script hashes alone.
  if (auto it = page_hashes.find(std::string(key)); it != page_hashes.end())
    out.insert(out.end(), it->second.begin(), it->second.end());
  return out;
}

AssetTable embedded_assets() {
  AssetTable table;
  // Entries hold pointers to the compressed bytes rather than copies, so copying the table does
  // not duplicate the assets.
  for (std::size_t i = 0; i < kEmbeddedAssetCount; ++i)
    table.entries.push_back({kEmbeddedAssets[i].key, kEmbeddedAssets[i].data, kEmbeddedAssets[i].size});
  for (std::size_t i = 0; i < kEmbeddedScriptHashCount; ++i) table.hashes.push_back(kEmbeddedScriptHashes[i]);
  return table;
}

}  // namespace app_lib::config
