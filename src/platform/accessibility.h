#pragma once
// The accessibility tree of other applications (AT-SPI 2 on Linux). Element calls are only valid
// inside `run_serial`, which runs all accessibility work of the process on one thread, one piece
// at a time; every request on an element is bounded by a short time-out.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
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

// The selected range in UTF-16 code units, as the caret arithmetic expects; a caret is length 0.
struct AxTextRange {
  std::int64_t location = 0;
  std::int64_t length = 0;
};

class Accessibility {
 public:
  virtual ~Accessibility() = default;
  // Runs the work on the accessibility thread and waits for it.
  virtual void run_serial(const std::function<void()>& work) = 0;

  // False when the accessibility bus does not answer.
  virtual bool available() = 0;
  virtual std::optional<AxElement> application(std::int32_t pid) = 0;
  // The element that has the keyboard focus inside the application.
  virtual std::optional<AxElement> focused_element(const AxElement& application) = 0;
  // At most `max` children in their order.
  virtual std::vector<AxElement> children(const AxElement& element, std::size_t max) = 0;
  virtual AxElementInfo describe(const AxElement& element) = 0;
  virtual std::optional<std::string> text_value(const AxElement& element) = 0;
  virtual std::optional<AxTextRange> selected_range(const AxElement& element) = 0;
  // The URL of the web document that holds the element, when the application exposes it.
  virtual std::optional<std::string> document_url(const AxElement& element) = 0;
};

}  // namespace app_lib::platform
