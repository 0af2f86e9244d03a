// Minimal context until the full configuration lands.
#include "config/app_context.h"

#include <brotli/decode.h>

#include "config/embedded_assets.h"

namespace app_lib::config {

struct CommandPermissions::Impl {};

std::optional<std::vector<Grant>> CommandPermissions::command_permitted(std::string_view command,
                                                                        std::string_view window_label,
                                                                        std::string_view, bool local_origin) const {
  if (!local_origin) return std::nullopt;
  bool listen = command == "plugin:event|listen" || command == "plugin:event|unlisten";
  if (window_label == "main" || listen) return std::vector<Grant>{Grant{true, {std::string(window_label)}, {}, {}}};
  return std::nullopt;
}
std::size_t CommandPermissions::command_count() const { return 0; }
std::vector<std::string> CommandPermissions::commands() const { return {}; }

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view key) const {
  for (const auto& e : entries) {
    if (e.key != key) continue;
    std::vector<std::uint8_t> out;
    BrotliDecoderState* s = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    size_t avail_in = e.size;
    const uint8_t* next_in = e.data;
    BrotliDecoderResult r;
    do {
      uint8_t buf[4096];
      size_t avail_out = sizeof buf;
      uint8_t* next_out = buf;
      r = BrotliDecoderDecompressStream(s, &avail_in, &next_in, &avail_out, &next_out, nullptr);
      out.insert(out.end(), buf, next_out);
    } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    BrotliDecoderDestroyInstance(s);
    if (r != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

static std::string mime_for(std::string_view key) {
  auto ends = [&](std::string_view s) { return key.size() >= s.size() && key.substr(key.size() - s.size()) == s; };
  if (ends(".html")) return "text/html";
  if (ends(".js")) return "text/javascript";
  if (ends(".css")) return "text/css";
  if (ends(".png")) return "image/png";
  return "application/octet-stream";
}

std::optional<ServedAsset> AssetTable::resolve_request(std::string_view path) const {
  std::string p(path);
  if (p.empty() || p == "/") p = "/index.html";
  for (const std::string& key : {p, std::string("/index.html")})
    if (auto bytes = get(key)) return ServedAsset{std::move(*bytes), mime_for(key)};
  return std::nullopt;
}

std::vector<std::string> AssetTable::keys() const {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.key);
  return out;
}
std::vector<std::string> AssetTable::script_hashes() const { return hashes; }

AssetTable embedded_assets() {
  AssetTable table;
  for (std::size_t i = 0; i < kEmbeddedAssetCount; ++i)
    table.entries.push_back({kEmbeddedAssets[i].key, kEmbeddedAssets[i].data, kEmbeddedAssets[i].size});
  for (std::size_t i = 0; i < kEmbeddedScriptHashCount; ++i) table.hashes.push_back(kEmbeddedScriptHashes[i]);
  return table;
}

AppContext build_context(AssetTable assets) {
  AppContext ctx;
  ctx.config.product_name = "VUMO Razuv";
  ctx.config.version = "1.3.3";
  ctx.config.identifier = "com.vumo.voice";
  ctx.package.name = "VUMO Razuv";
  ctx.package.version = {1, 3, 3};
  ctx.assets = std::move(assets);
  return ctx;
}

}  // namespace app_lib::config
