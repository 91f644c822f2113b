// The order in which a form's window is composed, the same in every window system: the form's
// colour, then its visible pictures in creation order (each later one over the earlier ones), then
// every native control (buttons, progress bars, memos) above all the pictures.
#pragma once

#include <vector>

class TForm;
class TImage;

// The pictures the form shows now, in the order they are drawn: the first lies lowest.
std::vector<const TImage*> PicturesInDrawingOrder(const TForm& form);
// The same into out (cleared first), for a caller that asks at every repaint moment and keeps its
// vector to spare the allocation.
void PicturesInDrawingOrder(const TForm& form, std::vector<const TImage*>& out);
