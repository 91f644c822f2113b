/*
 * Reads and moves the progress bar through Form1, which must already exist.
 */
#include "update/window_parts.h"

#include "app/form1.h"

int ProgressPosition() {
  return Form1->ProgressBar1->Position();
}

void SetProgressPosition(int position) {
  Form1->ProgressBar1->SetPosition(position);
}
