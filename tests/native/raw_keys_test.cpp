// gtest first: Xlib's None macro would break its headers.
#include <gtest/gtest.h>

#include <string>

#include "platform/linux/raw_keys.h"
#include "xvfb.h"
#include <X11/extensions/XInput2.h>

using namespace app_lib::platform::linux;

namespace {

// The device numbers the server has now, and the one named `name` (0 when there is none).
int device_named(Display* display, const std::string& name, int* highest = nullptr) {
  int count = 0, found = 0;
  XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
  for (int i = 0; i < count; ++i) {
    if (name == devices[i].name) found = devices[i].deviceid;
    if (highest && devices[i].deviceid > *highest) *highest = devices[i].deviceid;
  }
  XIFreeDeviceInfo(devices);
  return found;
}

// A device number asked about before its device came belongs to that device once the notice of
// the change is heard: the cache of which devices are XTest's starts over at it.
TEST(RawKeyEvents, ADeviceThatCameIsKnownForWhatItIsOnceTheChangeIsHeard) {
  app_lib::test::Xvfb server;
  if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
  Display* display = XOpenDisplay(server.display().c_str());
  ASSERT_NE(display, nullptr);
  auto raw = RawKeyEvents::select(display, true, true);
  ASSERT_TRUE(raw);
  SyntheticSources synthetic;
  int highest = 0;
  ASSERT_NE(device_named(display, "Virtual core XTEST keyboard", &highest), 0);
  EXPECT_TRUE(synthetic.contains(display, device_named(display, "Virtual core XTEST keyboard")));
  EXPECT_FALSE(synthetic.contains(display, device_named(display, "Xvfb keyboard")));
  // The numbers the next devices will have: no device yet.
  for (int id = highest + 1; id <= highest + 4; ++id) EXPECT_FALSE(synthetic.contains(display, id));

  XIAddMasterInfo add{XIAddMaster, const_cast<char*>("second"), True, True};
  ASSERT_EQ(XIChangeHierarchy(display, reinterpret_cast<XIAnyHierarchyChangeInfo*>(&add), 1), Success);
  XSync(display, False);
  bool heard = false;
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (raw->devices_changed(event)) heard = true;
  }
  ASSERT_TRUE(heard);
  synthetic.forget();
  const int added = device_named(display, "second XTEST keyboard");
  ASSERT_GT(added, highest);
  EXPECT_TRUE(synthetic.contains(display, added));
  EXPECT_FALSE(synthetic.contains(display, device_named(display, "second keyboard")));
  XCloseDisplay(display);
}

}  // namespace
