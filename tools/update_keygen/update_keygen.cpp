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

namespace fs = std::filesystem;

namespace {

struct KeyPair {
  unsigned char key_id[8];
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
};

fs::path default_key_path() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) throw std::runtime_error("HOME is not set; give the secret key file explicitly");
  return fs::path(home) / ".config" / "vumo-voice-dev" / "update-signing.key";
}

std::string base64(const unsigned char* data, std::size_t size) {
  std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::vector<unsigned char> unbase64(const std::string& text) {
  std::vector<unsigned char> out(text.size());
  std::size_t len = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    throw std::runtime_error("the key file holds invalid Base64");
  out.resize(len);
  return out;
}

// minisign writes the key id as the hexadecimal of its little-endian 64-bit number.
std::string key_id_hex(const unsigned char id[8]) {
  char buf[17];
  for (int i = 0; i < 8; ++i) std::snprintf(buf + 2 * i, 3, "%02X", id[7 - i]);
  return std::string(buf, 16);
}

std::string public_key_text(const KeyPair& k) {
  unsigned char blob[2 + 8 + crypto_sign_PUBLICKEYBYTES] = {'E', 'd'};
  std::copy(k.key_id, k.key_id + 8, blob + 2);
  std::copy(k.pk, k.pk + sizeof k.pk, blob + 10);
  std::string file = "untrusted comment: minisign public key: " + key_id_hex(k.key_id) + "\n" +
                     base64(blob, sizeof blob) + "\n";
  return base64(reinterpret_cast<const unsigned char*>(file.data()), file.size());
}

void save(const KeyPair& k, const fs::path& path) {
  fs::create_directories(path.parent_path());
  ::chmod(path.parent_path().c_str(), 0700);
  std::vector<unsigned char> raw(8 + sizeof k.sk);
  std::copy(k.key_id, k.key_id + 8, raw.begin());
  std::copy(k.sk, k.sk + sizeof k.sk, raw.begin() + 8);
  std::string text = "vumo-voice development update-signing key\n" + base64(raw.data(), raw.size()) + "\n";
  sodium_memzero(raw.data(), raw.size());
  fs::path tmp = path;
  tmp += ".tmp";
  {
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
  std::getline(in, header);
  std::getline(in, line);
  auto raw = unbase64(line);
  sodium_memzero(line.data(), line.size());
  if (raw.size() != 8 + crypto_sign_SECRETKEYBYTES) throw std::runtime_error("the key file is not a signing key");
  KeyPair k;
  std::copy(raw.begin(), raw.begin() + 8, k.key_id);
  std::copy(raw.begin() + 8, raw.end(), k.sk);
  sodium_memzero(raw.data(), raw.size());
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
  unsigned char digest[crypto_generichash_BYTES_MAX];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                     nullptr, 0);
  unsigned char blob[2 + 8 + crypto_sign_BYTES] = {'E', 'D'};
  std::copy(k.key_id, k.key_id + 8, blob + 2);
  crypto_sign_detached(blob + 10, nullptr, digest, sizeof digest, k.sk);
  std::string trusted = "timestamp:" + std::to_string(std::time(nullptr)) + "\tfile:" + file.filename().string();
  std::vector<unsigned char> global(crypto_sign_BYTES + trusted.size());
  std::copy(blob + 10, blob + 10 + crypto_sign_BYTES, global.begin());
  std::copy(trusted.begin(), trusted.end(), global.begin() + crypto_sign_BYTES);
  unsigned char global_sig[crypto_sign_BYTES];
  crypto_sign_detached(global_sig, nullptr, global.data(), global.size(), k.sk);
  std::ofstream out(fs::path(file.string() + ".sig"), std::ios::binary | std::ios::trunc);
  out << "untrusted comment: signature from vumo-voice development key\n"
      << base64(blob, sizeof blob) << "\ntrusted comment: " << trusted << "\n"
      << base64(global_sig, sizeof global_sig) << "\n";
  if (!out) throw std::runtime_error("cannot write the signature");
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (sodium_init() < 0) throw std::runtime_error("libsodium failed to initialise");
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "generate" && argc <= 3) {
      fs::path path = argc == 3 ? fs::path(argv[2]) : default_key_path();
      if (fs::exists(path)) throw std::runtime_error(path.string() + " exists; remove it first to replace the key");
      KeyPair k;
      randombytes_buf(k.key_id, sizeof k.key_id);
      crypto_sign_keypair(k.pk, k.sk);
      save(k, path);
      sodium_memzero(k.sk, sizeof k.sk);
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
      sodium_memzero(k.sk, sizeof k.sk);
      return 0;
    }
    std::cerr << "usage: update_keygen generate [key] | pubkey [key] | sign <file> [key]\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "update_keygen: " << e.what() << "\n";
    return 1;
  }
}
