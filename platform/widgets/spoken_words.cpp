/*
 * Turns a form's visible pictures into words for a screen reader. SpokenScreenOf walks the
 * pictures from the topmost down and asks PictureWords for the text of each one's SVG source.
 * PictureWords scans that source for text elements with plain string searches, not an XML parser,
 * and passes each content through CharacterData, Unescape and Collapse in turn. A missing source
 * reads as empty text and so gives no words.
 */
#include "platform/widgets/spoken_words.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/widgets/controls.h"
#include "platform/widgets/form_composition.h"
#include "platform/widgets/resources.h"

namespace {

// The five entities XML predefines; the sources use no others.
std::string Unescape(std::string_view text) {
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  // One pass over the input, so a replaced character is never read again: "&amp;lt;" becomes
  // "&lt;", not "<". An ampersand that starts none of the entities is copied as it stands.
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == '&') {
      for (const auto& [entity, character] : kEntities) {
        if (text.substr(i, entity.size()) == entity) {
          out += character;
          i += entity.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) {
      out += text[i++];
    }
  }
  return out;
}

// The character data of an element's content, any nested markup (a tspan) left out.
std::string CharacterData(std::string_view content) {
  std::string out;
  bool inTag = false;
  for (char c : content) {
    if (c == '<') {
      inTag = true;
    } else if (c == '>') {
      inTag = false;
    } else if (!inTag) {
      out += c;
    }
  }
  // Unescaping comes after the tags are dropped; the other way round, an escaped "&lt;" in the
  // text would be taken for the start of a tag.
  return Unescape(out);
}

// Runs of white space become one space; none at either end.
std::string Collapse(std::string_view text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      // The space is only noted here and written before the next visible character, so trailing
      // white space never reaches the output: " a \n b " becomes "a b".
      space = !out.empty();
    } else {
      if (space) {
        out += ' ';
      }
      space = false;
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string PictureWords(const std::string& pictureName) {
  const std::size_t dot = pictureName.rfind('.');
  const std::string source =
      (dot == std::string::npos ? pictureName : pictureName.substr(0, dot)) + ".svg";
  const std::string svg = EmbeddedResourceText(source);
  std::string words;
  std::size_t at = 0;
  while (true) {
    std::size_t open = svg.find("<text", at);
    if (open == std::string::npos) {
      break;
    }
    // "<text" also starts "<textPath"; only a text element counts.
    const char after = open + 5 < svg.size() ? svg[open + 5] : '\0';
    if (after != '>' && after != ' ' && after != '\n' && after != '\t') {
      at = open + 5;
      continue;
    }
    const std::size_t start = svg.find('>', open);
    if (start == std::string::npos) {
      break;
    }
    // An empty element has no closing tag of its own; searching for one would swallow the next
    // text element.
    if (svg[start - 1] == '/') {  // an empty element
      at = start + 1;
      continue;
    }
    const std::size_t end = svg.find("</text>", start);
    if (end == std::string::npos) {
      break;
    }
    const std::string text =
        Collapse(CharacterData(std::string_view(svg).substr(start + 1, end - start - 1)));
    if (!text.empty()) {
      if (!words.empty()) {
        words += ' ';
      }
      words += text;
    }
    // Continues after "</text>", which is 7 characters long.
    at = end + 7;
  }
  return words;
}

SpokenScreen SpokenScreenOf(const TForm& form) {
  SpokenScreen screen;
  std::vector<std::string> seen;
  const std::vector<const TImage*> pictures = PicturesInDrawingOrder(form);
  // Topmost first: the last drawn lies above the others.
  for (auto it = pictures.rbegin(); it != pictures.rend(); ++it) {
    std::string words = PictureWords((*it)->PictureName());
    // Compares the words, not the picture names, so two different pictures with the same text are
    // spoken once.
    if (words.empty() || std::find(seen.begin(), seen.end(), words) != seen.end()) {
      continue;
    }
    // Words are not empty here, so an empty name marks the first picture that has any. Pictures
    // reading "A" above "B" give the name "A" and the description "A\nB".
    if (screen.name.empty()) {
      screen.name = words;
    } else {
      screen.description += '\n';
    }
    screen.description += words;
    seen.push_back(std::move(words));
  }
  return screen;
}
