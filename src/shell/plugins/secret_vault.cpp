/*
 * Keeps secrets in the desktop's Secret Service, filed by account name, through libsecret calls
 * that block the calling thread until the service answers. Storing, looking up and erasing share
 * one schema and the account attribute, which is how one finds what another stored.
 */
#include "shell/plugins/secret_vault.h"

#include <libsecret/secret.h>

#include "base/logging.h"

namespace app_lib::shell::plugins {
namespace {

constexpr std::string_view kTarget = "app_lib::shell::plugins::store";

// The schema's name and its attribute take part in matching, so changing either hides the items
// already stored. The entry with a null name ends the attribute list.
const SecretSchema* vault_schema() {
  static const SecretSchema schema = {
      "com.vumo.voice.StoreSecret",
      SECRET_SCHEMA_NONE,
      {{"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// Takes ownership of the error: the message is copied before the error is freed. Null is accepted.
std::string take_error(GError* error) {
  std::string text = error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

class SecretServiceVault : public SecretVault {
 public:
  bool available() override {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (!service) {
      logging::info(kTarget, "secret service unreachable: {}", logging::escape(take_error(error)));
      return false;
    }
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    g_object_unref(service);
    if (!collection) {
      // Null without an error means that no default collection exists, so there is nothing to log.
      if (error) logging::info(kTarget, "secret service has no default collection: {}", logging::escape(take_error(error)));
      return false;
    }
    // A locked collection would need a prompt, which nobody may be there to answer.
    bool locked = secret_collection_get_locked(collection);
    g_object_unref(collection);
    return !locked;
  }

  VoidResult store(std::string_view account, std::string_view secret) override {
    // Views need not end in a zero byte, which the C calls require, hence the copies.
    std::string account_text(account), secret_text(secret);
    GError* error = nullptr;
    gboolean ok = secret_password_store_sync(vault_schema(), SECRET_COLLECTION_DEFAULT, "VUMO Razuv sign-in session",
                                             secret_text.c_str(), nullptr, &error, "account", account_text.c_str(),
                                             nullptr);
    if (!ok) return fail(take_error(error));
    return {};
  }

  Result<std::optional<std::string>> lookup(std::string_view account) override {
    std::string account_text(account);
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(vault_schema(), nullptr, &error, "account", account_text.c_str(), nullptr);
    // The error is tested first, because null alone just means that nothing is stored.
    if (error) return fail(take_error(error));
    if (!secret) return std::optional<std::string>{};
    std::string value(secret);
    // libsecret's own memory needs its own free function.
    secret_password_free(secret);
    return std::optional<std::string>(std::move(value));
  }

  VoidResult erase(std::string_view account) override {
    std::string account_text(account);
    GError* error = nullptr;
    secret_password_clear_sync(vault_schema(), nullptr, &error, "account", account_text.c_str(), nullptr);
    // The call also returns false when nothing matched, so only the error counts and erasing an
    // absent account succeeds.
    if (error) return fail(take_error(error));
    return {};
  }
};

}  // namespace

std::shared_ptr<SecretVault> make_secret_service_vault() { return std::make_shared<SecretServiceVault>(); }

}  // namespace app_lib::shell::plugins
