#pragma once
namespace app_lib::shell {
// The start-up script injected into every page (src/shell/bridge_client.js).
extern const char kBridgeScript[];
}
