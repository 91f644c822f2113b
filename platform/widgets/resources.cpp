#include "platform/widgets/resources.h"

#include <map>

const std::map<std::string, std::span<const std::uint8_t>>& EmbeddedResourceTable();

std::span<const std::uint8_t> EmbeddedResource(const std::string& name) {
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
