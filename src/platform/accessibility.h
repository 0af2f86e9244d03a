#pragma once
// The accessibility tree of other applications (AT-SPI 2 on Linux). Element calls are only valid
// inside `run_serial`, which runs all accessibility work of the process on one thread, one piece
// at a time; every request on an element is bounded by a short time-out.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app_lib::platform {

// A reference to one interface element; `identity` is equal for two references to the same one.
struct AxElement {
  std::shared_ptr<void> handle;
  std::string identity;
};

struct AxElementInfo {
  std::string role;        // "entry", "text", "push button", ... ("" when unknown)
  bool editable = false;   // the element or an ancestor takes typed text
  bool has_text = false;   // the element exposes a text value
  bool focused = false;
};

// The states the focus search reads.
struct AxStates {
  bool focused = false;
  bool editable = false;
  bool showing = false;              // drawn on screen (GTK 4 says so of its windows only)
  bool visible = false;              // not hidden, though maybe off screen
  bool active = false;               // a window the user works in
  bool manages_descendants = false;  // a view (list, table, document) whose children come and go
};

// The selected range in UTF-16 code units, as the caret arithmetic expects; a caret is length 0.
struct AxTextRange {
  std::int64_t location = 0;
  std::int64_t length = 0;
};

// What one of an application's focus events said of an element.
struct AxFocusNotice {
  AxElement element;
  bool gained = false;  // false: it lost the focus
};

// How far a search of an application's tree goes: elements examined, and time.
inline constexpr std::size_t kFocusSearchBudget = 4096;
inline constexpr std::chrono::milliseconds kFocusSearchTime{750};

// The roles of elements that take typed text whatever their states say.
bool ax_role_takes_text(std::string_view role);

class Accessibility {
 public:
  virtual ~Accessibility() = default;
  // Runs the work on the accessibility thread and waits for it.
  virtual void run_serial(const std::function<void()>& work) = 0;

  // False when the accessibility bus does not answer.
  virtual bool available() = 0;
  // Whether the bus answered when the accessibility thread last tried it, read without waiting for
  // that thread (any thread may ask); one not reached yet reads false and is tried again.
  virtual bool bus_answers() = 0;
  virtual std::optional<AxElement> application(std::int32_t pid) = 0;
  // The element that has the keyboard focus inside the application, asked of it now: what its focus
  // events named counts only while it still says it is focused, and what the application itself
  // finds focused in its active windows comes next; toolkits disagree on the focused state (Qt
  // marks current tabs and items focused too), so text that takes typing wins over any other
  // focused element, and a bounded search of the tree finds what neither named. An application
  // asked while none of its windows is active has let go of the focus for a keyboard grab (the
  // hotkey's): the element its focus last left is where the keys go again once the grab ends.
  std::optional<AxElement> focused_element(const AxElement& application);
  // At most `max` children in their order.
  virtual std::vector<AxElement> children(const AxElement& element, std::size_t max) = 0;
  // How many children the element says it has, without fetching them.
  virtual std::size_t child_count(const AxElement& element) = 0;
  // None when the element does not answer.
  virtual std::optional<AxStates> states(const AxElement& element) = 0;
  virtual AxElementInfo describe(const AxElement& element) = 0;
  virtual std::optional<std::string> text_value(const AxElement& element) = 0;
  virtual std::optional<AxTextRange> selected_range(const AxElement& element) = 0;
  // The URL of the web document that holds the element, when the application exposes it.
  virtual std::optional<std::string> document_url(const AxElement& element) = 0;
  // The element that holds this one (an application's is the desktop); none when it does not answer.
  virtual std::optional<AxElement> parent(const AxElement& element) = 0;

 protected:
  // What the application's latest focus events said, newest first, each element once with what the
  // latest event about it said; a few are kept.
  virtual std::vector<AxFocusNotice> focus_notices(const AxElement& application) = 0;
  // The first element below `root`, in the tree's order, that says it is FOCUSED, asked of the
  // application in one request; none when there is none or it takes no such request. The
  // application walks the tree until it finds one, through every cell of a spreadsheet, so only a
  // window the user works in is asked.
  virtual std::optional<AxElement> first_focused(const AxElement& root) = 0;
  virtual std::chrono::steady_clock::time_point now() { return std::chrono::steady_clock::now(); }
};

}  // namespace app_lib::platform
