// Development update-signing keys in the minisign form the updater verifies.
//   update_keygen generate [secret-key-file]   writes a new key pair; prints the public key as the
//                                              one-line Base64 text the configuration holds
//   update_keygen pubkey [secret-key-file]     prints that text again for an existing key
//   update_keygen sign <file> [secret-key-file] writes <file>.sig (minisign signature, prehashed)
// The secret key file defaults to ~/.config/vumo-voice-dev/update-signing.key (mode 0600, folder
// 0700). It never belongs in the repository; only the public text does.
#include <sodium.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "base/base64.h"
#include "shell/plugins/updater/minisign_format.h"

namespace fs = std::filesystem;
namespace base64 = app_lib::base64;
using namespace app_lib::shell::plugins::updater;

namespace {

// The key id is random and not derived from the keys, so it has to be stored and carried along
// with them.
struct KeyPair {
  MinisignKeyId key_id;
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
};

fs::path default_key_path() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) throw std::runtime_error("HOME is not set; give the secret key file explicitly");
  return fs::path(home) / ".config" / "vumo-voice-dev" / "update-signing.key";
}

// A blob of the layout: the algorithm, the key id, then the key or the signature.
std::vector<unsigned char> blob_of(std::string_view algorithm, const MinisignKeyId& key_id, const unsigned char* payload,
                                   std::size_t size) {
  // The parts are joined without lengths or separators, so a reader finds them by their fixed
  // sizes and their order matters.
  std::vector<unsigned char> blob(algorithm.begin(), algorithm.end());
  blob.insert(blob.end(), key_id.begin(), key_id.end());
  blob.insert(blob.end(), payload, payload + size);
  return blob;
}

std::string public_key_text(const KeyPair& k) {
  // The public key carries the plain algorithm tag, although sign() marks its signatures as
  // prehashed.
  const auto blob = blob_of(kMinisignPlain, k.key_id, k.pk, sizeof k.pk);
  std::string file = std::string(kMinisignUntrustedPrefix) + " minisign public key: " + minisign_key_id_text(k.key_id) +
                     "\n" + base64::encode(blob) + "\n";
  // The two-line key file is encoded a second time, which turns it into the single line a
  // configuration value can hold.
  return base64::encode(file);
}

void save(const KeyPair& k, const fs::path& path) {
  fs::create_directories(path.parent_path());
  ::chmod(path.parent_path().c_str(), 0700);
  // load() expects this same order, the key id and then the secret key, with nothing after them.
  std::vector<unsigned char> raw(k.key_id.begin(), k.key_id.end());
  raw.insert(raw.end(), k.sk, k.sk + sizeof k.sk);
  std::string text = "vumo-voice development update-signing key\n" + base64::encode(raw) + "\n";
  sodium_memzero(raw.data(), raw.size());
  // The temporary file sits in the same folder, so the rename can replace the target in one step
  // and `path` does not show a file still being written.
  fs::path tmp = path;
  tmp += ".tmp";
  {
    // The file is created empty and narrowed to 0600 before the secret is written to it. The
    // enclosing block closes the stream, and so flushes it, before the rename.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + tmp.string());
    ::chmod(tmp.c_str(), 0600);
    out << text;
  }
  sodium_memzero(text.data(), text.size());
  fs::rename(tmp, path);
}

KeyPair load(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::string header, line;
  // The first line is descriptive text; it is skipped without a check.
  std::getline(in, header);
  std::getline(in, line);
  auto decoded = base64::decode(line);
  // Wiped before the result is tested, so the encoded key is cleared on the failure path too.
  sodium_memzero(line.data(), line.size());
  if (!decoded) throw std::runtime_error("the key file holds invalid Base64");
  std::string raw = std::move(*decoded);
  // The exact size is what lets the two copies below fill their arrays without running over or
  // leaving a gap.
  if (raw.size() != kMinisignKeyIdBytes + crypto_sign_SECRETKEYBYTES)
    throw std::runtime_error("the key file is not a signing key");
  KeyPair k;
  std::copy(raw.begin(), raw.begin() + kMinisignKeyIdBytes, k.key_id.begin());
  std::copy(raw.begin() + kMinisignKeyIdBytes, raw.end(), k.sk);
  sodium_memzero(raw.data(), raw.size());
  // The file stores no separate public key; libsodium's 64-byte Ed25519 secret key contains it, so
  // it can be taken from there.
  crypto_sign_ed25519_sk_to_pk(k.pk, k.sk);
  return k;
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The prehashed minisign signature ("ED"): Ed25519 over the BLAKE2b-512 digest of the file, plus
// the global signature over that signature and the trusted comment.
void sign(const fs::path& file, const KeyPair& k) {
  std::string data = read_all(file);
  // The maximum size is 64 bytes, which selects BLAKE2b-512. The length is an input to the hash,
  // so a shorter buffer would give a different digest, not a prefix of this one.
  unsigned char digest[crypto_generichash_BYTES_MAX];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                     nullptr, 0);
  unsigned char signature[crypto_sign_BYTES];
  crypto_sign_detached(signature, nullptr, digest, sizeof digest, k.sk);
  const auto blob = blob_of(kMinisignPrehashed, k.key_id, signature, sizeof signature);
  // Only the file's own name goes in, not its folder: signing /tmp/app.tar.gz records
  // "file:app.tar.gz" after the time and a tab.
  std::string trusted = "timestamp:" + std::to_string(std::time(nullptr)) + "\tfile:" + file.filename().string();
  // The second signature ties the trusted comment to the first one, so changing the time or the
  // name breaks it even though the file still verifies.
  const auto global = minisign_global_message(signature, trusted);
  unsigned char global_sig[crypto_sign_BYTES];
  crypto_sign_detached(global_sig, nullptr, global.data(), global.size(), k.sk);
  // The line order is part of the format: comment, signature blob, trusted comment, global
  // signature. An existing .sig is overwritten.
  std::ofstream out(fs::path(file.string() + ".sig"), std::ios::binary | std::ios::trunc);
  out << kMinisignUntrustedPrefix << " signature from vumo-voice development key\n"
      << base64::encode(blob) << "\n" << kMinisignTrustedPrefix << trusted << "\n"
      << base64::encode(std::span<const unsigned char>(global_sig)) << "\n";
  if (!out) throw std::runtime_error("cannot write the signature");
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // Must come before any other libsodium call. A positive result means it was already
    // initialised, so only a negative one is an error.
    if (sodium_init() < 0) throw std::runtime_error("libsodium failed to initialise");
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "generate" && argc <= 3) {
      fs::path path = argc == 3 ? fs::path(argv[2]) : default_key_path();
      // Replacing a key would leave the public text already handed out unable to verify new
      // signatures, so the old file has to be removed deliberately.
      if (fs::exists(path)) throw std::runtime_error(path.string() + " exists; remove it first to replace the key");
      KeyPair k;
      randombytes_buf(k.key_id.data(), k.key_id.size());
      crypto_sign_keypair(k.pk, k.sk);
      save(k, path);
      // Printing the public text needs just the key id and `pk`, so the secret can be wiped first.
      sodium_memzero(k.sk, sizeof k.sk);
      // Notices go to stderr, which leaves stdout with the public key text alone, ready to be
      // redirected.
      std::cerr << "secret key written to " << path << "\n";
      std::cout << public_key_text(k) << "\n";
      return 0;
    }
    if (mode == "pubkey" && argc <= 3) {
      KeyPair k = load(argc == 3 ? fs::path(argv[2]) : default_key_path());
      sodium_memzero(k.sk, sizeof k.sk);
      std::cout << public_key_text(k) << "\n";
      return 0;
    }
    if (mode == "sign" && (argc == 3 || argc == 4)) {
      KeyPair k = load(argc == 4 ? fs::path(argv[3]) : default_key_path());
      sign(argv[2], k);
      // Here the wipe has to follow the call, since sign() uses the secret key twice.
      sodium_memzero(k.sk, sizeof k.sk);
      return 0;
    }
    // Reached for an unknown mode or a wrong number of arguments; status 2 tells this apart from a
    // failed operation, which returns 1.
    std::cerr << "usage: update_keygen generate [key] | pubkey [key] | sign <file> [key]\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "update_keygen: " << e.what() << "\n";
    return 1;
  }
}
