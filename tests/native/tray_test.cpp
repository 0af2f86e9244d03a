// The menu-bar icon: its status table, its menu and the activation policy, against the recording
// status-icon backend; and the images it carries.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "platform/sim/window_hints.h"
#include "test_app.h"
#include "platform/sim/indicator.h"
#include "tray/tray.h"

namespace app_lib::tray {
namespace {

// Swaps recording backends in before each test, so a test drives the tray through `app` and then
// reads what reached the status icon from `icons` and the taskbar flag from `hints`. The main
// window is left to the tests, because some need it hidden, some visible and some run without it.
class TrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hints = std::make_shared<platform::sim::SimWindowHints>();
    icons = std::make_shared<platform::sim::SimIndicator>();
    // The fixture keeps its own shared pointers to the fakes, so a test can set them up before
    // `initialize` (`dark_panel`, `fail_create`) and still inspect them afterwards.
    test::replace_backends([this](platform::Backends& b) {
      b.window_hints = hints;
      b.indicator = icons;
    });
  }
  // The label "main" is also the key under which the tests read the window's hints. The window is
  // handed back so that a test can watch `visible` and `focused` change.
  std::shared_ptr<test::TestWindow> add_main(bool visible) {
    shell::WindowOptions o;
    o.label = "main";
    o.visible = visible;
    (void)app.create_window(o);
    return app.test_window("main");
  }

  test::TestApp app;
  std::shared_ptr<platform::sim::SimWindowHints> hints;
  std::shared_ptr<platform::sim::SimIndicator> icons;
};

TEST(TrayStatusTest, StatusTable) {
  struct Case {
    const char* text;
    TrayStatus status;
    TrayImage image;
    // True for idle alone: its image depends on the panel's brightness and goes through
    // `panel_image`, while the busy image is the same on either panel.
    bool follows_panel;
    const char* title;
  } cases[] = {
      {"idle", TrayStatus::Idle, TrayImage::IdleDark, true, "VUMO Razuv is idle"},
      {"recording", TrayStatus::Recording, TrayImage::Busy, false, "VUMO Razuv is recording"},
      {"transcribing", TrayStatus::Transcribing, TrayImage::Busy, false, "VUMO Razuv is transcribing"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(parse_status(c.text), c.status);
    auto look = look_for(c.status, english_titles("VUMO Razuv"));
    EXPECT_EQ(look.image, c.image) << c.text;
    EXPECT_EQ(look.follows_panel, c.follows_panel) << c.text;
    EXPECT_EQ(look.title, c.title);
  }
  // Parsing is exact: a capital letter, the name of an image instead of a status, and an empty
  // text are each refused.
  for (const char* refused : {"Idle", "busy", ""}) EXPECT_FALSE(parse_status(refused)) << refused;
  // The argument says whether the panel is dark, so a dark panel gets the light image and the
  // other way round.
  EXPECT_EQ(panel_image(true), TrayImage::IdleLight);
  EXPECT_EQ(panel_image(false), TrayImage::IdleDark);
}

// In the order idle, recording, transcribing; the title tests below depend on it.
const StatusTitles kChineseTitles{"VUMO Razuv 閒置中", "VUMO Razuv 正在錄音", "VUMO Razuv 正在轉錄"};

TEST_F(TrayTest, MenuTextsRelabelTheItemsWhoseChoicesStayTheSame) {
  add_main(false);
  const TrayTexts chinese{"開啟 VUMO Razuv", "結束", kChineseTitles};
  // Before `initialize` there is no icon to relabel, so the call reports the same error as
  // `update_status` does.
  EXPECT_EQ(set_texts(chinese), VoidResult(fail("Tray icon is not initialized")));
  ASSERT_TRUE(initialize(app));
  ASSERT_TRUE(set_texts(chinese));
  // Looks the icon up again at each call, so it reads the menu as the latest `set_texts` left it.
  auto menu = [&] {
    std::vector<std::pair<std::string, std::string>> out;
    const auto icon = icons->icon("main");
    for (const auto& entry : icon->description.menu) out.emplace_back(entry.id, entry.text);
    return out;
  };
  using Menu = std::vector<std::pair<std::string, std::string>>;
  // The pair of empty strings is the entry between the two items; relabelling has to keep it, the
  // ids and the order.
  EXPECT_EQ(menu(), (Menu{{"open-window", "開啟 VUMO Razuv"}, {"", ""}, {"quit", "結束"}}));
  // Back to English, and the items still do what they did.
  ASSERT_TRUE(set_texts({"Open VUMO Razuv", "Quit", english_titles("VUMO Razuv")}));
  EXPECT_EQ(menu(), (Menu{{"open-window", "Open VUMO Razuv"}, {"", ""}, {"quit", "Quit"}}));
  // A choice is made by id, not by text, so the hidden window must open whatever language the item
  // is shown in.
  icons->choose("main", "open-window");
  EXPECT_TRUE(app.test_window("main")->visible);
  icons->choose("main", "quit");
  EXPECT_EQ(app.exit_code, 0);
}

// The title of the status on show changes with the language at once; every later status takes
// its title in the language last sent.
TEST_F(TrayTest, TitlesFollowTheLanguageInEveryStatus) {
  add_main(false);
  ASSERT_TRUE(initialize(app));
  const auto title = [&] { return icons->icon("main")->title; };
  EXPECT_EQ(title(), "VUMO Razuv is idle");
  ASSERT_TRUE(update_status(app, TrayStatus::Recording));
  // Sent while recording is on show, so the new title must be the one for recording; going back to
  // the idle title here would be wrong.
  ASSERT_TRUE(set_texts({"開啟 VUMO Razuv", "結束", kChineseTitles}));
  EXPECT_EQ(title(), "VUMO Razuv 正在錄音");
  EXPECT_EQ(icons->icon("main")->image, TrayImage::Busy);
  // No texts are sent between these steps, so each title has to come from the language kept from
  // the last call. Recording comes last so that the switch back to English is also checked outside
  // idle.
  const std::pair<TrayStatus, const char*> steps[] = {{TrayStatus::Transcribing, "VUMO Razuv 正在轉錄"},
                                                      {TrayStatus::Idle, "VUMO Razuv 閒置中"},
                                                      {TrayStatus::Recording, "VUMO Razuv 正在錄音"}};
  for (const auto& [status, expected] : steps) {
    ASSERT_TRUE(update_status(app, status));
    EXPECT_EQ(title(), expected);
  }
  ASSERT_TRUE(set_texts({"Open VUMO Razuv", "Quit", english_titles("VUMO Razuv")}));
  EXPECT_EQ(title(), "VUMO Razuv is recording");
}

TEST_F(TrayTest, InitializeBuildsTheMenuOnceAndShowsIdle) {
  add_main(false);
  ASSERT_TRUE(initialize(app));
  // A second call succeeds too, but must not create a second icon.
  ASSERT_TRUE(initialize(app));
  EXPECT_EQ(icons->created, 1);
  auto icon = icons->icon("main");
  ASSERT_TRUE(icon);
  const auto& menu = icon->description.menu;
  // Stops the test here if an entry is missing, before `menu[2]` would be read past the end.
  ASSERT_EQ(menu.size(), 3u);
  EXPECT_EQ(menu[0].id, "open-window");
  EXPECT_EQ(menu[0].text, "Open VUMO Razuv");
  EXPECT_TRUE(menu[1].id.empty());
  EXPECT_EQ(menu[2].id, "quit");
  EXPECT_EQ(menu[2].text, "Quit");
  EXPECT_TRUE(icon->description.menu_on_left_click);
  EXPECT_EQ(icon->image, TrayImage::IdleDark);
  EXPECT_EQ(icon->title, "VUMO Razuv is idle");
  // Main hidden at start-up: out of the taskbar.
  EXPECT_TRUE(hints->record("main").skip_taskbar);
}

TEST_F(TrayTest, PolicyAtStartUpFollowsTheMainWindow) {
  add_main(true);
  icons->dark_panel = true;
  ASSERT_TRUE(initialize(app));
  EXPECT_FALSE(hints->record("main").skip_taskbar);
  // A false flag alone could also mean that no policy was ever applied; the one recorded call
  // shows that `initialize` did apply it, and only once.
  EXPECT_EQ(hints->record("main").calls.size(), 1u);
  EXPECT_EQ(icons->icon("main")->image, TrayImage::IdleLight);
}

// No main window is created here: changing the status needs only the icon.
TEST_F(TrayTest, StatusChangesImageAndTitle) {
  EXPECT_EQ(update_status(app, TrayStatus::Recording).error(), "Tray icon is not initialized");
  ASSERT_TRUE(initialize(app));
  // Recording and transcribing share an image, so only the title tells them apart. Idle comes last
  // to show that the busy image is taken away again.
  struct Step {
    TrayStatus status;
    TrayImage image;
    const char* title;
  } steps[] = {{TrayStatus::Recording, TrayImage::Busy, "VUMO Razuv is recording"},
               {TrayStatus::Transcribing, TrayImage::Busy, "VUMO Razuv is transcribing"},
               {TrayStatus::Idle, TrayImage::IdleDark, "VUMO Razuv is idle"}};
  for (const auto& s : steps) {
    ASSERT_TRUE(update_status(app, s.status));
    EXPECT_EQ(icons->icon("main")->image, s.image);
    EXPECT_EQ(icons->icon("main")->title, s.title);
  }
}

TEST_F(TrayTest, MenuOpensMainOrQuits) {
  auto main = add_main(false);
  ASSERT_TRUE(initialize(app));
  // An id the menu does not know is ignored: no window opens and no exit code is set.
  icons->choose("main", "something-else");
  EXPECT_FALSE(main->visible);
  EXPECT_FALSE(app.exit_code);
  icons->choose("main", "open-window");
  EXPECT_TRUE(main->visible);
  EXPECT_TRUE(main->focused);
  // Opening the window from the menu also brings it back into the taskbar.
  EXPECT_FALSE(hints->record("main").skip_taskbar);
  icons->choose("main", "quit");
  EXPECT_EQ(app.exit_code, 0);
}

TEST_F(TrayTest, ActivationPolicyFromAnotherThread) {
  auto main = add_main(true);
  VoidResult answer;
  // The worker stops the loop only after it has its answer, so the loop is still there to serve
  // the request. `answer` is read after the join, which makes the worker's write visible.
  std::thread worker([&] {
    answer = set_activation_policy(app, ActivationPolicy::Accessory);
    app.stop_loop();
  });
  app.run_loop();
  worker.join();
  EXPECT_TRUE(answer);
  EXPECT_TRUE(hints->record("main").skip_taskbar);
  app.close_loop();
  VoidResult closed;
  // With the loop closed the request must fail rather than wait for a loop that no longer runs, or
  // the join below would hang.
  std::thread late([&] { closed = set_activation_policy(app, ActivationPolicy::Regular); });
  late.join();
  EXPECT_FALSE(closed);
}

TEST_F(TrayTest, CreateFailureEndsInitialize) {
  // The backend's own error text has to come through `initialize` unchanged.
  icons->fail_create = "Failed to create the status icon";
  auto r = initialize(app);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to create the status icon");
}

// Finds the source tree by cutting this file's compiled-in path at "/tests/native/":
// "/src/app/tests/native/tray_test.cpp" gives "/src/app". The sources must still be there when the
// test runs; a file that cannot be read gives an empty string and so shows up as a difference.
std::string source_file(const std::string& relative) {
  std::string here = __FILE__;  // tests/native/tray_test.cpp
  auto root = here.substr(0, here.rfind("/tests/native/"));
  std::ifstream in(root + "/" + relative, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(TrayImagesTest, EmbeddedImagesArePlainRgbaPngsOfTheArtwork) {
  struct Case {
    TrayImage image;
    const char* file;
  } cases[] = {{TrayImage::IdleDark, "icons/tray/idle-dark.png"},
               {TrayImage::IdleLight, "icons/tray/idle-light.png"},
               {TrayImage::Busy, "icons/tray/busy.png"}};
  for (const auto& c : cases) {
    auto bytes = platform::image_bytes(c.image);
    std::string embedded(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    EXPECT_EQ(embedded, source_file(c.file)) << c.file << " differs: run icons/tray/make_icons.sh";
    // 33 bytes are the 8-byte PNG signature and the whole IHDR chunk (4 length, 4 type, 13 data, 4
    // checksum), so each fixed offset read below lies inside the string.
    ASSERT_GT(embedded.size(), 33u);
    EXPECT_EQ(embedded.substr(1, 3), "PNG");
    EXPECT_EQ(embedded.substr(12, 4), "IHDR");
    // PNG stores numbers with the highest byte first. Each char passes through `uint8_t` so that a
    // byte from 0x80 up is not sign-extended; the bytes 0, 0, 0, 44 give 44.
    auto be32 = [&](size_t at) {
      return (unsigned(uint8_t(embedded[at])) << 24) | (unsigned(uint8_t(embedded[at + 1])) << 16) |
             (unsigned(uint8_t(embedded[at + 2])) << 8) | unsigned(uint8_t(embedded[at + 3]));
    };
    // The IHDR data starts at 8 + 4 + 4 = 16 with the width; the height follows at 20.
    EXPECT_EQ(be32(16), 44u);
    EXPECT_EQ(be32(20), 44u);
    EXPECT_EQ(uint8_t(embedded[24]), 8);  // bit depth
    EXPECT_EQ(uint8_t(embedded[25]), 6);  // RGBA
  }
}

}  // namespace
}  // namespace app_lib::tray
