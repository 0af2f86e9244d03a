#pragma once
// The minisign file layout, as the development key tool writes it and the updater reads it.
//
// A public key file has two lines: an untrusted comment and the Base64 of the key blob
// ("Ed", the 8-byte key id, the 32-byte Ed25519 key). A signature file has four: an untrusted
// comment, the Base64 of the signature blob ("Ed" plain or "ED" over the BLAKE2b-512 digest of
// the file, the key id, the 64-byte signature), the trusted comment, and the Base64 of the global
// signature, which covers the signature followed by the trusted comment's text.
// Header only: the key tool uses it without the rest of the program.
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace app_lib::shell::plugins::updater {

inline constexpr std::string_view kMinisignUntrustedPrefix = "untrusted comment:";
inline constexpr std::string_view kMinisignTrustedPrefix = "trusted comment: ";
inline constexpr std::string_view kMinisignPlain = "Ed";
inline constexpr std::string_view kMinisignPrehashed = "ED";

inline constexpr std::size_t kMinisignKeyIdAt = 2;
inline constexpr std::size_t kMinisignKeyIdBytes = 8;
// Where the key (in a key blob) or the signature (in a signature blob) starts.
inline constexpr std::size_t kMinisignPayloadAt = kMinisignKeyIdAt + kMinisignKeyIdBytes;
inline constexpr std::size_t kMinisignKeyBlobBytes = kMinisignPayloadAt + crypto_sign_PUBLICKEYBYTES;
inline constexpr std::size_t kMinisignSignatureBlobBytes = kMinisignPayloadAt + crypto_sign_BYTES;
// The lines of each file.
inline constexpr std::size_t kMinisignKeyLines = 2;
inline constexpr std::size_t kMinisignSignatureLines = 4;

using MinisignKeyId = std::array<unsigned char, kMinisignKeyIdBytes>;

// minisign's spelling of a key id: the hexadecimal of its little-endian 64-bit number.
inline std::string minisign_key_id_text(const MinisignKeyId& key_id) {
  std::string out;
  char digits[3];
  for (std::size_t i = kMinisignKeyIdBytes; i-- > 0;) {
    std::snprintf(digits, sizeof digits, "%02X", key_id[i]);
    out += digits;
  }
  return out;
}

// What the global signature signs: the signature, then the trusted comment's text (after its prefix).
inline std::vector<unsigned char> minisign_global_message(const unsigned char* signature, std::string_view trusted) {
  std::vector<unsigned char> message(crypto_sign_BYTES + trusted.size());
  std::copy(signature, signature + crypto_sign_BYTES, message.begin());
  std::copy(trusted.begin(), trusted.end(), message.begin() + crypto_sign_BYTES);
  return message;
}

}  // namespace app_lib::shell::plugins::updater
