/*
 * Keeps the status icons in a map by id, under one mutex, so that tests can read back what was
 * set. An icon must be created before its image, title or menu text can change; an unknown id
 * fails with a message that names it.
 */
#include "platform/sim/indicator.h"

namespace app_lib::platform::sim {

bool SimIndicator::exists(const std::string& id) {
  std::lock_guard lock(mutex_);
  return icons_.contains(id);
}

VoidResult SimIndicator::create(const IconDescription& description) {
  std::lock_guard lock(mutex_);
  if (fail_create) return fail(*fail_create);
  // Creating an id again replaces its icon, earlier changes included, and still adds to the count.
  icons_[description.id] = Icon{description, description.image, description.title};
  ++created;
  return {};
}

VoidResult SimIndicator::set_image(const std::string& id, TrayImage image) {
  std::lock_guard lock(mutex_);
  auto it = icons_.find(id);
  if (it == icons_.end()) return fail("No status icon " + id);
  it->second.image = image;
  return {};
}

VoidResult SimIndicator::set_title(const std::string& id, const std::string& title) {
  std::lock_guard lock(mutex_);
  auto it = icons_.find(id);
  if (it == icons_.end()) return fail("No status icon " + id);
  it->second.title = title;
  return {};
}

VoidResult SimIndicator::set_menu_text(const std::string& id, const std::string& item_id, const std::string& text) {
  std::lock_guard lock(mutex_);
  auto it = icons_.find(id);
  if (it == icons_.end()) return fail("No status icon " + id);
  for (auto& entry : it->second.description.menu) {
    // Entries without an id cannot be addressed: an empty item_id would otherwise match the first
    // of them.
    if (entry.id != item_id || item_id.empty()) continue;
    entry.text = text;
    return {};
  }
  return fail("No menu item " + item_id + " in the status icon " + id);
}

std::optional<SimIndicator::Icon> SimIndicator::icon(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto it = icons_.find(id);
  if (it == icons_.end()) return std::nullopt;
  return it->second;
}

void SimIndicator::choose(const std::string& id, const std::string& item_id) {
  std::function<void(const std::string&)> handler;
  {
    std::lock_guard lock(mutex_);
    auto it = icons_.find(id);
    if (it == icons_.end()) return;
    // Copied so that it runs with the mutex free and may itself change the icon, for example its
    // menu text. The item id is passed on without a look at the menu.
    handler = it->second.description.on_menu;
  }
  if (handler) handler(item_id);
}

}  // namespace app_lib::platform::sim
