#pragma once
// The JSON key-value store service ("store"): named files of JSON values under the application
// data directory, reachable from the pages as "plugin:store|<command>".
//
// Arguments (one JSON object each; a store is named by `rid`, the number `load` answered, or by
// `path`, its file name, which loads it on first use):
//   load      {path, defaults?: object, autoSave?: bool}   -> rid (the same rid on a second load)
//   get_store {path}                                        -> rid, or null when not loaded
//   get       {rid|path, key}            -> {exists: bool, value: JSON (null when absent)}
//   set       {rid|path, key, value}     -> null
//   has       {rid|path, key}            -> bool
//   delete    {rid|path, key}            -> bool (whether the key existed)
//   clear     {rid|path}                 -> null (every key removed)
//   reset     {rid|path}                 -> null (back to the defaults given at load, else empty)
//   keys / values / entries / length {rid|path} -> [key...] / [value...] / [[key, value]...] / n
//   reload    {rid|path}                 -> null (the file read again; unsaved changes dropped)
//   save      {rid|path}                 -> null (written now)
// A change is written at once unless the store was loaded with autoSave false.
//
// `path` is a plain file name ("auth-store.json"): no folders, no "..", nothing hidden, so a page
// cannot reach a file outside the data directory. Files are created 0600 in a 0700 directory and
// replaced atomically (temporary file, fsync, rename). An unreadable file is moved aside (".corrupt"
// suffix) and the store starts from its defaults.
//
// The bearer token of the sign-in session ("auth-session" of "auth-store.json", its
// `token.value`) goes to the desktop's Secret Service when one answers; the file then holds the
// session without it, and reading puts it back. Without a Secret Service the token stays in the
// 0600 file. Pages see the same value either way.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/plugin.h"
#include "shell/plugins/secret_vault.h"

namespace app_lib::shell::plugins {

std::unique_ptr<Plugin> make_store_plugin();
std::unique_ptr<Plugin> make_store_plugin(std::shared_ptr<SecretVault> vault);

}  // namespace app_lib::shell::plugins
