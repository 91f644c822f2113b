// What the clock runs at an event's time: any callable taking nothing, held inside the event
// itself when it fits, so that scheduling the world's events (an answer, a completion, a
// cancellation) costs no allocation. A larger callable still works; it then lives on the heap.
// Move-only: an event runs once, and what it captured goes with it.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace sim {

class InlineAction {
 public:
  // Room for the bus's answer events (an answer, with its report, and what the event checks).
  static constexpr std::size_t kInlineBytes = 208;

  InlineAction() = default;

  template <class F, class Fn = std::decay_t<F>,
            class = std::enable_if_t<!std::is_same_v<Fn, InlineAction> && std::is_invocable_v<Fn&>>>
  InlineAction(F&& f) {  // NOLINT(google-explicit-constructor): lambdas convert as to std::function
    if constexpr (FitsInline<Fn>()) {
      ::new (static_cast<void*>(storage_)) Fn(std::forward<F>(f));
      ops_ = &kInlineOps<Fn>;
    } else {
      ::new (static_cast<void*>(storage_)) Fn*(new Fn(std::forward<F>(f)));
      ops_ = &kHeapOps<Fn>;
    }
  }

  InlineAction(InlineAction&& other) noexcept { Take(other); }
  InlineAction& operator=(InlineAction&& other) noexcept {
    if (this != &other) {
      Reset();
      Take(other);
    }
    return *this;
  }
  InlineAction(const InlineAction&) = delete;
  InlineAction& operator=(const InlineAction&) = delete;
  ~InlineAction() { Reset(); }

  explicit operator bool() const { return ops_ != nullptr; }
  void operator()() { ops_->call(storage_); }

  // Whether a callable of type Fn is held without the heap.
  template <class Fn>
  static constexpr bool FitsInline() {
    return sizeof(Fn) <= kInlineBytes && alignof(Fn) <= alignof(std::max_align_t) &&
           std::is_nothrow_move_constructible_v<Fn>;
  }

 private:
  struct Ops {
    void (*call)(void* storage);
    // Move-constructs the callable at to from the one at from, and destroys the one at from.
    void (*relocate)(void* from, void* to);
    void (*destroy)(void* storage);
  };

  template <class Fn>
  static constexpr Ops kInlineOps = {[](void* s) { (*static_cast<Fn*>(s))(); },
                                     [](void* from, void* to) {
                                       Fn* f = static_cast<Fn*>(from);
                                       ::new (to) Fn(std::move(*f));
                                       f->~Fn();
                                     },
                                     [](void* s) { static_cast<Fn*>(s)->~Fn(); }};

  template <class Fn>
  static constexpr Ops kHeapOps = {
      [](void* s) { (**static_cast<Fn**>(s))(); },
      [](void* from, void* to) { ::new (to) Fn*(*static_cast<Fn**>(from)); },
      [](void* s) { delete *static_cast<Fn**>(s); }};

  void Take(InlineAction& other) noexcept {
    if (other.ops_ != nullptr) {
      other.ops_->relocate(other.storage_, storage_);
      ops_ = other.ops_;
      other.ops_ = nullptr;
    }
  }
  void Reset() noexcept {
    if (ops_ != nullptr) {
      const Ops* ops = ops_;
      ops_ = nullptr;
      ops->destroy(storage_);
    }
  }

  const Ops* ops_ = nullptr;
  alignas(std::max_align_t) unsigned char storage_[kInlineBytes];
};

}  // namespace sim
