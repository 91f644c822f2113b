#include "image/image_loading.h"

#include "image/embedded_image.h"

std::uint8_t ImageBuffer[ImageCapacity];
ImageDescriptorRecord ImageDescriptor;
const char* const ImageFileName = "WMX3R415_V10_20150203_A34A.hex";

bool LoadImage(const std::string& path) {
  // The path only selects the embedded lines by its ending; no file is opened. Anything else was
  // never loaded, so it cannot count as loaded.
  if (path.size() < 3 || path.compare(path.size() - 3, 3, "hex") != 0) {
    return false;
  }
  const bool parsed = ParseHexImage(ImageCapacity, ImageBuffer, ImageDescriptor.StartAddress,
                                    ImageDescriptor.Length);
  return parsed && ImageDescriptor.Length <= ImageCapacity;
}
