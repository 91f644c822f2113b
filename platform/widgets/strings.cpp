/*
 * Keeps a list of lines and converts it to and from one string. SetText accepts either line
 * ending, while Text ends every line, the last included, with "\r\n".
 */
#include "platform/widgets/strings.h"

const std::string& TStrings::Strings(int index) const {
  if (index < 0 || index >= Count()) {
    throw Exception("List index out of bounds (" + std::to_string(index) + ")");
  }
  return lines_[static_cast<std::size_t>(index)];
}

void TStrings::SetText(const std::string& text) {
  lines_.clear();
  std::size_t start = 0;
  // Empty text gives no lines, while "a\n\nb" gives three, the middle one empty.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines_.push_back(text.substr(start));
      break;
    }
    std::size_t length = end - start;
    // The length check keeps end - 1 from reaching before the start of this line when the line is
    // empty.
    if (length > 0 && text[end - 1] == '\r') {
      --length;
    }
    lines_.push_back(text.substr(start, length));
    start = end + 1;
  }
}

std::string TStrings::Text() const {
  std::string text;
  for (const std::string& line : lines_) {
    text += line;
    text += "\r\n";
  }
  return text;
}
