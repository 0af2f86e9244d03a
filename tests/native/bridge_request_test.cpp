// What the bridge accepts from a page before any command runs, and how the shell's own plugin
// commands refuse arguments of the wrong type (with the command table's refusal texts, never by
// throwing).
#include <gtest/gtest.h>

#include <future>

#include "shell/bridge_request.h"
#include "shell/plugins/core.h"
#include "test_app.h"

namespace app_lib::shell {
namespace {

// Balanced brackets, as deep as the number given: nested(3) is [[[]]].
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(BridgeRequest, MalformedRequestsAreRefusedBeforeTheyRun) {
  // The request object and its args object are two levels of their own. This body is therefore two
  // levels over the limit, while the next one, with two brackets fewer, lands exactly on it and
  // must pass.
  const std::string deep = R"({"cmd":"x","args":{"a":)" + nested(kMaxRequestDepth) + "}}";
  const std::string at_limit = R"({"cmd":"x","args":{"a":)" + nested(kMaxRequestDepth - 2) + "}}";
  struct Case {
    std::string body;
    bool accepted;
  } cases[] = {
      {R"({"cmd":"list_input_devices","args":{},"raw":false})", true},
      {R"({"cmd":"list_input_devices"})", true},
      {R"({"cmd":"x","args":[1,2]})", true},  // args that are not an object read as {}
      {R"({"cmd":"x","raw":"yes"})", false},
      {R"({"cmd":"x","raw":1})", false},
      {R"({"cmd":"x","raw":null})", false},
      {R"({"cmd":5})", false},
      {R"({"args":{}})", false},
      {R"(["cmd"])", false},
      {"not json", false},
      {"", false},
      {deep, false},
      {at_limit, true},
      {R"({"cmd":"x","args":{"t":")" + std::string(1000, '[') + R"("}})", true},  // brackets in a text
  };
  for (const auto& c : cases) {
    // Cut short, because the nested bodies can be long.
    SCOPED_TRACE(c.body.substr(0, 60));
    EXPECT_EQ(parse_bridge_request(c.body).has_value(), c.accepted);
  }
  auto parsed = parse_bridge_request(R"({"cmd":"a","args":{"k":[1]},"raw":true})");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->cmd, "a");
  // The inner braces stand for the object {"k":[1]}, the same args as in the request.
  EXPECT_EQ(parsed->args, (Json{{"k", {1}}}));
  EXPECT_TRUE(parsed->raw);
}

// The first text opens {, [ and { for a depth of 3, and the brackets inside its string don't
// count. In the second an escaped quote must not end the string, or the three brackets after it
// would count. A text deeper than the limit reports the limit plus one, which is enough to tell
// that it is too deep.
TEST(BridgeRequest, DepthCountsBracketsOutsideTexts) {
  EXPECT_EQ(json_nesting_depth(R"({"a":[{"b":"]]]{{{"}]})", 100), 3u);
  EXPECT_EQ(json_nesting_depth(R"("\"[[[")", 100), 0u);
  // Counting stops past the limit, so an 80,000-deep request costs no more than the limit.
  EXPECT_EQ(json_nesting_depth(nested(80'000), 10), 11u);
}

// Runs one plugin command and waits for its answer, which may arrive after handle has returned.
// The callback refers to the local promise, so this must not return before a handled command has
// answered; one that never answers would block the test.
Result<Json> call(Plugin& plugin, test::TestApp& app, const std::string& command, Json args) {
  std::promise<Result<Json>> answer;
  auto future = answer.get_future();
  bool handled = plugin.handle(app, Invocation{command, std::move(args), "main"},
                               [&](Result<Json> r) { answer.set_value(std::move(r)); });
  // A plugin that doesn't take the command won't answer either, so waiting on the future here
  // would never end.
  if (!handled) return fail("not handled");
  return future.get();
}

TEST(PluginArguments, WrongTypesAreRefusedWithTheTableTexts) {
  test::TestApp app;
  auto path = plugins::make_path_plugin();
  auto window = plugins::make_window_plugin();
  auto process = plugins::make_process_plugin();
  // The message names the argument at fault: in the second case the integer 0 passes as a number
  // for x, so y is blamed. A missing key has a text of its own, and 4294967296 is an integer but
  // too large for 32 bits, so it is an invalid value and not an invalid type.
  struct Case {
    Plugin* plugin;
    const char* command;
    Json args;
    const char* error;
  } cases[] = {
      {window.get(), "monitor_from_point", {{"x", "1"}, {"y", 0}},
       "invalid args `x` for command `monitor_from_point`: invalid type: string \"1\", expected f64"},
      {window.get(), "monitor_from_point", {{"x", 0}, {"y", Json::array()}},
       "invalid args `y` for command `monitor_from_point`: invalid type: sequence, expected f64"},
      {path.get(), "basename", {{"path", "/a/b.wav"}, {"ext", 5}},
       "invalid args `ext` for command `basename`: invalid type: integer `5`, expected a string"},
      {path.get(), "basename", Json::object(),
       "invalid args `path` for command `basename`: command basename missing required key path"},
      {path.get(), "dirname", {{"path", true}},
       "invalid args `path` for command `dirname`: invalid type: boolean `true`, expected a string"},
      {process.get(), "exit", {{"code", "1"}},
       "invalid args `code` for command `exit`: invalid type: string \"1\", expected i32"},
      {process.get(), "exit", {{"code", 1.5}},
       "invalid args `code` for command `exit`: invalid type: floating point `1.5`, expected i32"},
      {process.get(), "exit", {{"code", 4294967296LL}},
       "invalid args `code` for command `exit`: invalid value: integer `4294967296`, expected i32"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    auto answer = call(*c.plugin, app, c.command, c.args);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.error);
  }
  // The refused exit calls must not have reached the application.
  EXPECT_EQ(app.exit_code, std::nullopt);
  // The same commands with proper arguments still work: the extension is taken off "b.wav", and
  // whole numbers do for coordinates.
  EXPECT_EQ(*call(*path, app, "basename", {{"path", "/a/b.wav"}, {"ext", ".wav"}}), "b");
  EXPECT_TRUE(call(*window, app, "monitor_from_point", {{"x", 1}, {"y", 1}})->is_object());
}

}  // namespace
}  // namespace app_lib::shell
