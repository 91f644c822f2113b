/*
 * Sends one line to the path in CONTROLLER_BED_CONTROL; the flush makes a failed write show in the
 * result.
 */
#include "tests/bed/bed_control.h"

#include <cstdlib>
#include <fstream>

namespace bed {

bool TellBed(const std::string& command) {
  const char* path = std::getenv("CONTROLLER_BED_CONTROL");
  if (path == nullptr) {
    return false;
  }
  std::ofstream control(path);
  control << command << '\n';
  control.flush();
  return static_cast<bool>(control);
}

}  // namespace bed
