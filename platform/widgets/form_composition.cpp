/*
 * Filters a form's controls down to its visible images and leaves their order as it is, since that
 * order decides which picture covers which.
 */
#include "platform/widgets/form_composition.h"

#include "platform/widgets/controls.h"
#include "platform/widgets/forms.h"

std::vector<const TImage*> PicturesInDrawingOrder(const TForm& form) {
  std::vector<const TImage*> pictures;
  PicturesInDrawingOrder(form, pictures);
  return pictures;
}

void PicturesInDrawingOrder(const TForm& form, std::vector<const TImage*>& out) {
  out.clear();
  for (const TControl* control : form.Controls()) {
    const auto* image = dynamic_cast<const TImage*>(control);
    if (image != nullptr && image->Visible()) {
      out.push_back(image);
    }
  }
}
