/*
 * Builds minisign key and signature texts in memory with libsodium. The constructor draws a random
 * id and an Ed25519 key pair; config_text() and sign() both embed that id, so a key's text and its
 * signatures match by it, and two TestKey objects do not verify each other's output.
 */
#pragma once
// A signing key made for one test, and signatures made with it the way minisign makes them.
#include <sodium.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace app_lib::test {

inline std::string b64(const std::vector<unsigned char>& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  // The encoded length counts the closing NUL, which must not stay in the string: 3 bytes give 5,
  // cut to 4 characters.
  out.resize(out.size() - 1);
  return out;
}

inline std::string b64(const std::string& text) { return b64(std::vector<unsigned char>(text.begin(), text.end())); }

struct TestKey {
  unsigned char id[8];
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];

  TestKey() {
    // A repeated call returns 1, so only a negative result is a failure and a test may make
    // several keys.
    if (sodium_init() < 0) throw std::runtime_error("sodium");
    randombytes_buf(id, sizeof id);
    crypto_sign_keypair(pk, sk);
  }

  // The key file's text, Base64-encoded, as the configuration holds it.
  std::string config_text() const {
    // The blob is 2 + 8 + 32 = 42 bytes before encoding.
    std::vector<unsigned char> blob = {'E', 'd'};
    blob.insert(blob.end(), id, id + 8);
    blob.insert(blob.end(), pk, pk + sizeof pk);
    return b64("untrusted comment: minisign public key\n" + b64(blob) + "\n");
  }

  std::string sign(const std::string& data, bool prehashed = true, const std::string& trusted = "timestamp:1\tfile:p") const {
    std::vector<unsigned char> message(data.begin(), data.end());
    // Prehashed, the signature covers the 64-byte unkeyed BLAKE2b hash instead of the data, and
    // the tag below becomes "ED" instead of "Ed".
    if (prehashed) {
      message.assign(crypto_generichash_BYTES_MAX, 0);
      crypto_generichash(message.data(), message.size(), reinterpret_cast<const unsigned char*>(data.data()),
                         data.size(), nullptr, 0);
    }
    std::vector<unsigned char> blob = {'E', static_cast<unsigned char>(prehashed ? 'D' : 'd')};
    blob.insert(blob.end(), id, id + 8);
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, message.data(), message.size(), sk);
    blob.insert(blob.end(), sig, sig + sizeof sig);
    // The second signature covers the 64 raw signature bytes followed by the comment's text alone,
    // without its "trusted comment: " label or newline, so changing either one breaks it.
    std::vector<unsigned char> global_message(sig, sig + sizeof sig);
    global_message.insert(global_message.end(), trusted.begin(), trusted.end());
    std::vector<unsigned char> global(crypto_sign_BYTES);
    crypto_sign_detached(global.data(), nullptr, global_message.data(), global_message.size(), sk);
    return "untrusted comment: signature from a test key\n" + b64(blob) + "\ntrusted comment: " + trusted + "\n" +
           b64(global) + "\n";
  }
};

}  // namespace app_lib::test
