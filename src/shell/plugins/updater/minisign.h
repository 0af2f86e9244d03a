#pragma once
// Verification of minisign signatures (Ed25519 through libsodium). A public key is the key file's
// text or that text Base64-encoded, as the configuration holds it; a signature is the signature
// file's text. Both the plain ("Ed") and the prehashed ("ED", BLAKE2b-512) forms are accepted.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/plugins/updater/minisign_format.h"

namespace app_lib::shell::plugins::updater {

struct MinisignPublicKey {
  MinisignKeyId key_id{};
  std::array<unsigned char, 32> key{};
};

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text);

// Succeeds only when the signature was made by this key over exactly these bytes and its trusted
// comment carries a valid global signature.
VoidResult verify_minisign(std::span<const std::uint8_t> data, std::string_view signature_text,
                           const MinisignPublicKey& key);

// Standard Base64 with padding; surrounding white space is ignored.
Result<std::string> decode_base64(std::string_view text);

}  // namespace app_lib::shell::plugins::updater
