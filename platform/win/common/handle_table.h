// The kernel objects a world hands out as handles (device files, events), and the values the
// handles take. A table also keeps the account a test reads to prove that nothing leaks.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <variant>

#include "platform/win/win_api.h"

namespace win_common {

// Handle values as Windows' are: multiples of 4, never 0 or INVALID_HANDLE_VALUE. They are never
// reused, so that a handle used after its close is always caught. One source serves every kind
// of handle a world gives (objects, device-information sets, notification registrations).
class HandleValues {
 public:
  std::uintptr_t Next() {
    const std::uintptr_t value = next_;
    next_ += 4;
    return value;
  }

 private:
  std::uintptr_t next_ = 0x100;
};

inline std::uintptr_t KeyOf(const void* handle) {
  return reinterpret_cast<std::uintptr_t>(handle);
}

inline win::HANDLE HandleOf(std::uintptr_t key) {
  return reinterpret_cast<win::HANDLE>(key);
}

template <typename... Kinds>
class HandleTable {
 public:
  using Object = std::variant<Kinds...>;
  using Entries = std::map<std::uintptr_t, Object>;

  explicit HandleTable(HandleValues& values) : values_(values) {}

  win::HANDLE Add(Object object) {
    const std::uintptr_t key = values_.Next();
    entries_.emplace(key, std::move(object));
    return HandleOf(key);
  }

  // The object of kind T the handle names; nullptr for a handle that is not open or of another
  // kind.
  template <typename T>
  T* Find(win::HANDLE handle) {
    auto it = entries_.find(KeyOf(handle));
    return it == entries_.end() ? nullptr : std::get_if<T>(&it->second);
  }

  // Out of the table, and given to the caller: an object whose end looks handles up (a file's
  // transfers set their events) must no longer be found while it ends.
  std::optional<Object> Take(win::HANDLE handle) {
    auto it = entries_.find(KeyOf(handle));
    if (it == entries_.end()) {
      return std::nullopt;
    }
    return std::move(entries_.extract(it).mapped());
  }

  // For a world's device files (a kind with an `overlapped` member): whether the file the handle
  // names was opened for overlapped use; nothing when the handle names no open file of kind T.
  template <typename T>
  std::optional<bool> OpenedOverlapped(win::HANDLE handle) {
    const T* file = Find<T>(handle);
    return file == nullptr ? std::nullopt : std::optional<bool>(file->overlapped);
  }

  // Ends the object of kind T the handle names; false (and nothing ends) when it names none, or
  // an object of another kind.
  template <typename T>
  bool Close(win::HANDLE handle) {
    return Find<T>(handle) != nullptr && Take(handle).has_value();
  }

  template <typename T>
  int Count() const {
    int count = 0;
    for (const auto& [key, object] : entries_) {
      count += std::holds_alternative<T>(object) ? 1 : 0;
    }
    return count;
  }

  Entries& All() { return entries_; }
  const Entries& All() const { return entries_; }

 private:
  HandleValues& values_;
  Entries entries_;
};

}  // namespace win_common
