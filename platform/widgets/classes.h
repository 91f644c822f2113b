// Base classes of the widget layer: objects, owned components found by name, the exception the
// application object shows, and the event signatures handlers are bound with.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TObject {
 public:
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

// The one exception class the application object knows how to show.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const std::string& Message() const { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// A component is owned by its owner, which destroys it, and can be found by name through it.
class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  TComponent* Owner() const { return owner_; }

  // The owned component with this name (exact, case-insensitive as names are), or nullptr.
  TComponent* FindComponent(const std::string& AName) const;
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const { return components_.at(index); }

 protected:
  // Destroys every owned component, newest first. Owned components are always heap objects.
  // A derived class calls this at the start of its destructor so that the components still see
  // their owner whole while they go.
  void DestroyComponents();
  // Called on the owner while an owned component is being destroyed.
  virtual void ComponentRemoved(TComponent* /*component*/) {}

 private:
  TComponent* owner_;
  std::string name_;
  std::vector<TComponent*> components_;  // in creation order
};
