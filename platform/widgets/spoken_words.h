// What a screen reader says for a form: the words its visible pictures show. The pictures carry
// all of the window's words, so without this a reader would only find the button's caption.
#pragma once

#include <string>

class TForm;

// The words a picture shows, taken from the SVG source it was rendered from (the resource of the
// same base name, "Image13.png" from "Image13.svg"): the text of each of its text elements in
// document order, joined by single spaces. Empty when the picture has no source or shows no words.
std::string PictureWords(const std::string& pictureName);

struct SpokenScreen {
  // The words of the topmost visible picture that shows any: the banner when one shows, otherwise
  // the scene's instruction.
  std::string name;
  // The words of every visible picture that shows any, topmost first, one picture a line, each
  // distinct text once.
  std::string description;

  bool operator==(const SpokenScreen&) const = default;
};

// What the form shows now, from its visible pictures.
SpokenScreen SpokenScreenOf(const TForm& form);
