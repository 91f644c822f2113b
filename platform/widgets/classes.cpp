/*
 * Keeps the ownership tree: a component enters its owner's list when constructed and leaves it
 * when destroyed, taking its own components with it.
 */
#include "platform/widgets/classes.h"

#include <algorithm>
#include <cctype>

namespace {

bool SameName(const std::string& a, const std::string& b) {
  // std::tolower is undefined for negative values, which a plain char may hold, hence the casts.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

TComponent::TComponent(TComponent* AOwner) : owner_(AOwner) {
  if (owner_ != nullptr) {
    owner_->components_.push_back(this);
  }
}

TComponent::~TComponent() {
  DestroyComponents();
  if (owner_ != nullptr) {
    auto& siblings = owner_->components_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    // The owner is told after the component has left its list, so FindComponent no longer finds
    // it.
    owner_->ComponentRemoved(this);
  }
}

void TComponent::DestroyComponents() {
  // Each component takes itself out of the list as it goes.
  while (!components_.empty()) {
    delete components_.back();
  }
}

TComponent* TComponent::FindComponent(const std::string& AName) const {
  if (AName.empty()) {
    return nullptr;
  }
  for (TComponent* component : components_) {
    if (SameName(component->Name(), AName)) {
      return component;
    }
  }
  return nullptr;
}
