#pragma once
// The secret vault of the store service: where the sign-in token goes instead of the store file.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace app_lib::shell::plugins {

// Where secrets go. `available` is asked once per process before the first secret is stored or
// read; a vault that is not available is never called again.
class SecretVault {
 public:
  virtual ~SecretVault() = default;
  virtual bool available() = 0;
  virtual VoidResult store(std::string_view account, std::string_view secret) = 0;
  // Null when the vault holds nothing under that account.
  virtual Result<std::optional<std::string>> lookup(std::string_view account) = 0;
  virtual VoidResult erase(std::string_view account) = 0;
};

// The Secret Service through libsecret: available when the service answers on the session bus and
// its default collection exists and is unlocked (so no prompt can ever block the store).
std::shared_ptr<SecretVault> make_secret_service_vault();

}  // namespace app_lib::shell::plugins
