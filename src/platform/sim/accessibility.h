#pragma once
// An in-memory accessibility tree: applications by process id, nodes with role, states and text,
// and what each application's focus events said last. Its work is serialised as on the real
// accessibility thread: one piece at a time.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "platform/accessibility.h"
#include "platform/sim/paste_timeline.h"

namespace app_lib::platform::sim {

struct AxNode : std::enable_shared_from_this<AxNode> {
  std::string id;
  AxElementInfo info;
  std::optional<std::string> text;
  std::optional<AxTextRange> range;
  std::optional<std::string> url;
  // The states besides those in `info`; most toolkits say SHOWING and VISIBLE of what is on screen.
  bool showing = true;
  bool visible = true;
  bool active = false;
  bool manages_descendants = false;
  bool collection = false;  // of an application: it answers a request for its first focused element
  std::vector<std::shared_ptr<AxNode>> children;
  AxNode* parent = nullptr;
};

class Accessibility : public platform::Accessibility {
 public:
  explicit Accessibility(Timeline& timeline) : timeline_(timeline) {}

  void run_serial(const std::function<void()>& work) override {
    std::lock_guard lock(serial_);
    work();
  }
  bool available() override { return bus; }
  bool bus_answers() override { return bus; }
  std::optional<AxElement> application(std::int32_t pid) override {
    auto it = apps.find(pid);
    if (it == apps.end()) return std::nullopt;
    return element(it->second);
  }
  std::vector<AxElement> children(const AxElement& e, std::size_t max) override {
    ++children_calls;
    timeline_.advance(per_call);
    std::vector<AxElement> out;
    for (auto& child : node(e)->children) {
      if (out.size() >= max) break;
      out.push_back(element(child));
    }
    return out;
  }
  std::size_t child_count(const AxElement& e) override { return node(e)->children.size(); }
  std::optional<AxStates> states(const AxElement& e) override {
    const AxNode& n = *node(e);
    return AxStates{n.info.focused, n.info.editable, n.showing, n.visible, n.active, n.manages_descendants};
  }
  AxElementInfo describe(const AxElement& e) override {
    ++describe_calls;
    return node(e)->info;
  }
  std::optional<std::string> text_value(const AxElement& e) override { return node(e)->text; }
  std::optional<AxTextRange> selected_range(const AxElement& e) override { return node(e)->range; }
  std::optional<std::string> document_url(const AxElement& e) override {
    for (AxNode* n = node(e); n; n = n->parent) {
      if (n->url) return n->url;
    }
    return std::nullopt;
  }
  std::optional<AxElement> parent(const AxElement& e) override {
    AxNode* up = node(e)->parent;
    if (!up) return std::nullopt;
    return element(up->shared_from_this());
  }

  // A focus event of the application whose node has the id, as the bus brings it.
  void notice(const std::string& app, const std::shared_ptr<AxNode>& n, bool gained = true) {
    auto& list = notices[app];
    std::erase_if(list, [&](const auto& entry) { return entry.first == n; });
    list.emplace(list.begin(), n, gained);
  }

  static std::shared_ptr<AxNode> make(std::string id, AxElementInfo info = {}) {
    auto n = std::make_shared<AxNode>();
    n->id = std::move(id);
    n->info = std::move(info);
    return n;
  }
  static void add(const std::shared_ptr<AxNode>& parent, const std::shared_ptr<AxNode>& child) {
    child->parent = parent.get();
    parent->children.push_back(child);
  }

  std::atomic<bool> bus{true};
  std::map<std::int32_t, std::shared_ptr<AxNode>> apps;
  // application node id -> the nodes its focus events named, newest first, with what they said
  std::map<std::string, std::vector<std::pair<std::shared_ptr<AxNode>, bool>>> notices;
  std::chrono::milliseconds per_call{0};                  // fake time each children request takes
  int children_calls = 0;
  int describe_calls = 0;
  int collection_calls = 0;

 protected:
  std::vector<AxFocusNotice> focus_notices(const AxElement& application) override {
    std::vector<AxFocusNotice> out;
    auto it = notices.find(node(application)->id);
    if (it == notices.end()) return out;
    for (const auto& [n, gained] : it->second) out.push_back({element(n), gained});
    return out;
  }
  std::optional<AxElement> first_focused(const AxElement& root) override {
    AxNode* app = node(root);
    while (app->parent) app = app->parent;
    if (!app->collection) return std::nullopt;
    ++collection_calls;
    timeline_.advance(per_call);
    std::vector<std::shared_ptr<AxNode>> stack(node(root)->children.rbegin(), node(root)->children.rend());
    while (!stack.empty()) {
      auto n = std::move(stack.back());
      stack.pop_back();
      if (n->info.focused) return element(n);
      stack.insert(stack.end(), n->children.rbegin(), n->children.rend());
    }
    return std::nullopt;
  }
  std::chrono::steady_clock::time_point now() override { return timeline_.clock(); }

 private:
  std::recursive_mutex serial_;
  static AxNode* node(const AxElement& e) { return static_cast<AxNode*>(e.handle.get()); }
  static AxElement element(const std::shared_ptr<AxNode>& n) { return {std::shared_ptr<void>(n, n.get()), n->id}; }
  Timeline& timeline_;
};

}  // namespace app_lib::platform::sim
