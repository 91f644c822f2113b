/*
 * Reads and moves progress through one file-local pointer, which starts out null.
 */
#include "update/window_parts.h"

#include "platform/widgets/controls.h"

std::string WorkingDirectoryPrefix;

namespace {

TProgressBar* InstalledBar = nullptr;

}  // namespace

void InstallProgressBar(TProgressBar* bar) {
  // Replaces the pointer only; the bar installed before is not deleted here.
  InstalledBar = bar;
}

int ProgressPosition() {
  return InstalledBar != nullptr ? InstalledBar->Position() : 0;
}

void SetProgressPosition(int position) {
  if (InstalledBar != nullptr) {
    InstalledBar->SetPosition(position);
  }
}
