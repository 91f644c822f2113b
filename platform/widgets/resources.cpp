/*
 * Serves named byte blobs from two tables: a map filled at run time and the table behind
 * EmbeddedResourceTable. A lookup tries the run-time map first, so a registered name hides an
 * embedded one until ForgetRegisteredResources empties that map. Lookups return spans over the
 * stored bytes, not copies; EmbeddedResourceText makes a copy.
 */
#include "platform/widgets/resources.h"

#include <map>

const std::map<std::string, std::span<const std::uint8_t>>& EmbeddedResourceTable();

namespace {

// A function-local static is built on first use, so registering works even during another file's
// static initialisation.
std::map<std::string, std::vector<std::uint8_t>>& RegisteredResources() {
  static std::map<std::string, std::vector<std::uint8_t>> registered;
  return registered;
}

}  // namespace

void RegisterEmbeddedResource(std::string name, std::vector<std::uint8_t> bytes) {
  RegisteredResources()[std::move(name)] = std::move(bytes);
}

void RegisterEmbeddedResource(std::string name, const std::string& text) {
  RegisterEmbeddedResource(std::move(name), std::vector<std::uint8_t>(text.begin(), text.end()));
}

void ForgetRegisteredResources() {
  RegisteredResources().clear();
}

std::span<const std::uint8_t> EmbeddedResource(const std::string& name) {
  const auto& registered = RegisteredResources();
  if (auto found = registered.find(name); found != registered.end()) {
    return found->second;
  }
  const auto& table = EmbeddedResourceTable();
  auto found = table.find(name);
  if (found == table.end()) {
    return {};
  }
  return found->second;
}

std::string EmbeddedResourceText(const std::string& name) {
  auto bytes = EmbeddedResource(name);
  return std::string(bytes.begin(), bytes.end());
}

bool HasEmbeddedResource(const std::string& name) {
  // Asks the tables for the name, because an empty span cannot tell an empty resource from an
  // absent one.
  return RegisteredResources().count(name) != 0 || EmbeddedResourceTable().count(name) != 0;
}
