/*
 * Parses a minisign public key and checks a detached minisign signature over a block of data with
 * libsodium. Both paths split their text into lines, decode the Base64 ones and test the decoded
 * size before copying fields out at fixed offsets. verify_minisign succeeds only if the key ids
 * match and two signatures hold, one over the data and one over the trusted comment.
 */
#include "shell/plugins/updater/minisign.h"

#include <sodium.h>

#include <vector>

#include <fmt/format.h>

#include "base/base64.h"

namespace app_lib::shell::plugins::updater {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// The views point into `text`, which must outlive them. Blank lines inside are kept, as callers
// pick lines by position; those at the end are dropped, so "a\nb\n\n" gives two lines.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  while (!out.empty() && trim(out.back()).empty()) out.pop_back();
  return out;
}

// sodium_init returns 1 when the library was already initialised, so repeated calls count as
// success.
bool sodium_ready() { return sodium_init() >= 0; }

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
  auto bytes = base64::decode(text);
  if (!bytes) return fail("invalid Base64");
  return std::move(*bytes);
}

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
  const std::string invalid = "The update public key is not a valid minisign key";
  std::string file(trim(text));
  // The configuration holds the key file Base64-encoded; a bare key line is also accepted.
  if (!file.starts_with(kMinisignUntrustedPrefix)) {
    // Text that does not decode to a key file is left as it is and tried below as a bare key line.
    auto decoded = decode_base64(file);
    if (decoded && decoded->starts_with(kMinisignUntrustedPrefix)) file = *decoded;
  }
  std::string_view key_line = file;
  if (file.starts_with(kMinisignUntrustedPrefix)) {
    auto lines = lines_of(file);
    if (lines.size() != kMinisignKeyLines) return fail(invalid);
    key_line = lines[1];
  }
  auto blob = decode_base64(key_line);
  // The exact size keeps the copies below within the blob and the key array.
  if (!blob || blob->size() != kMinisignKeyBlobBytes || !blob->starts_with(kMinisignPlain)) return fail(invalid);
  MinisignPublicKey key;
  std::copy(blob->begin() + kMinisignKeyIdAt, blob->begin() + kMinisignPayloadAt, key.key_id.begin());
  std::copy(blob->begin() + kMinisignPayloadAt, blob->end(), key.key.begin());
  return key;
}

VoidResult verify_minisign(std::span<const std::uint8_t> data, std::string_view signature_text,
                           const MinisignPublicKey& key) {
  const std::string malformed = "The update signature is malformed";
  if (!sodium_ready()) return fail("libsodium failed to initialise");
  auto lines = lines_of(signature_text);
  if (lines.size() != kMinisignSignatureLines || !lines[0].starts_with(kMinisignUntrustedPrefix) ||
      !lines[2].starts_with(kMinisignTrustedPrefix))
    return fail(malformed);
  auto blob = decode_base64(lines[1]);
  auto global = decode_base64(lines[3]);
  // Both sizes must be exact, because libsodium reads the signatures through bare pointers without
  // a length.
  if (!blob || blob->size() != kMinisignSignatureBlobBytes || !global || global->size() != crypto_sign_BYTES)
    return fail(malformed);
  const bool prehashed = blob->starts_with(kMinisignPrehashed);
  const bool plain = blob->starts_with(kMinisignPlain);
  if (!prehashed && !plain) return fail(malformed);

  MinisignKeyId key_id;
  std::copy(blob->begin() + kMinisignKeyIdAt, blob->begin() + kMinisignPayloadAt, key_id.begin());
  // Checked before the signature, so that a changed key gets its own message instead of looking
  // like a damaged package.
  if (key_id != key.key_id)
    return fail(fmt::format("The update was signed with a different key ({}, expected {})",
                            minisign_key_id_text(key_id), minisign_key_id_text(key.key_id)));

  const auto* signature = reinterpret_cast<const unsigned char*>(blob->data() + kMinisignPayloadAt);
  int verified;
  // A prehashed signature covers the 64-byte BLAKE2b digest of the data, a plain one the data
  // itself.
  if (prehashed) {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, data.data(), data.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(signature, digest, sizeof digest, key.key.data());
  } else {
    verified = crypto_sign_verify_detached(signature, data.data(), data.size(), key.key.data());
  }
  if (verified != 0) return fail("The update signature does not match the package");

  // The global signature covers the signature and the trusted comment together.
  const auto signed_comment = minisign_global_message(signature, lines[2].substr(kMinisignTrustedPrefix.size()));
  // Without this check the trusted comment could be altered while the data signature still held.
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()), signed_comment.data(),
                                  signed_comment.size(), key.key.data()) != 0)
    return fail("The update signature's trusted comment does not verify");
  return {};
}

}  // namespace app_lib::shell::plugins::updater
