// Lists of text lines: a memo's Lines and free-standing string lists.
#pragma once

#include <string>
#include <vector>

#include "platform/widgets/classes.h"

class TStrings : public TObject {
 public:
  int Count() const { return static_cast<int>(lines_.size()); }
  // The line at index; an index outside 0..Count()-1 throws Exception.
  const std::string& Strings(int index) const;
  const std::string& operator[](int index) const { return Strings(index); }
  void Add(std::string line) { lines_.push_back(std::move(line)); }
  void Clear() { lines_.clear(); }
  void Assign(const TStrings& other) { lines_ = other.lines_; }
  // Replaces the lines by those of text, split at "\n" or "\r\n". Text that ends in a line
  // break ends with that line: no empty line is added after it.
  void SetText(const std::string& text);
  std::string Text() const;

 private:
  std::vector<std::string> lines_;
};

class TStringList : public TStrings {};
