// The bytes of one report a device model answers with. A report of up to kInlineReportBytes
// (the report ID and 64 bytes, the controllers' size) is held in the answer itself, so that
// answering costs the model no allocation; a longer one (an external model may send any length)
// is held on the heap. Reads like a vector of bytes, and views as a span.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <utility>
#include <vector>

namespace sim {

inline constexpr std::size_t kInlineReportBytes = 65;

class ReportBytes {
 public:
  ReportBytes() = default;
  ReportBytes(std::size_t count, std::uint8_t fill) { resize(count, fill); }
  ReportBytes(std::span<const std::uint8_t> bytes) { Assign(bytes); }  // NOLINT: as a vector
  ReportBytes(const std::vector<std::uint8_t>& bytes)                  // NOLINT: as a vector
      : ReportBytes(std::span<const std::uint8_t>(bytes)) {}
  ReportBytes(std::initializer_list<std::uint8_t> bytes)
      : ReportBytes(std::span<const std::uint8_t>(bytes.begin(), bytes.size())) {}
  ReportBytes(const ReportBytes&) = default;
  ReportBytes& operator=(const ReportBytes&) = default;
  // What was moved from is left empty.
  ReportBytes(ReportBytes&& other) noexcept
      : held_(other.held_), heap_(std::move(other.heap_)), size_(std::exchange(other.size_, 0)) {}
  ReportBytes& operator=(ReportBytes&& other) noexcept {
    if (this != &other) {
      held_ = other.held_;
      heap_ = std::move(other.heap_);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::uint8_t* data() { return OnHeap() ? heap_.data() : held_.data(); }
  const std::uint8_t* data() const { return OnHeap() ? heap_.data() : held_.data(); }
  std::uint8_t* begin() { return data(); }
  std::uint8_t* end() { return data() + size_; }
  const std::uint8_t* begin() const { return data(); }
  const std::uint8_t* end() const { return data() + size_; }
  std::uint8_t& operator[](std::size_t i) { return data()[i]; }
  std::uint8_t operator[](std::size_t i) const { return data()[i]; }

  // Keeps the first count bytes; bytes added are fill.
  void resize(std::size_t count, std::uint8_t fill = 0) {
    if (count <= kInlineReportBytes) {
      if (OnHeap()) {
        std::copy_n(heap_.begin(), count, held_.begin());
        heap_.clear();
      } else if (count > size_) {
        std::fill(held_.begin() + static_cast<std::ptrdiff_t>(size_),
                  held_.begin() + static_cast<std::ptrdiff_t>(count), fill);
      }
    } else {
      if (!OnHeap()) {
        heap_.assign(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(size_));
      }
      heap_.resize(count, fill);
    }
    size_ = count;
  }

  friend bool operator==(const ReportBytes& a, const ReportBytes& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  bool OnHeap() const { return size_ > kInlineReportBytes; }
  void Assign(std::span<const std::uint8_t> bytes) {
    if (bytes.size() <= kInlineReportBytes) {
      std::copy(bytes.begin(), bytes.end(), held_.begin());
    } else {
      heap_.assign(bytes.begin(), bytes.end());
    }
    size_ = bytes.size();
  }

  std::array<std::uint8_t, kInlineReportBytes> held_{};
  std::vector<std::uint8_t> heap_;
  std::size_t size_ = 0;
};

}  // namespace sim
