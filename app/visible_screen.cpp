/*
 * Tells the current screen from which pictures are visible, testing them in a fixed order and
 * answering NoDevice when none of them shows or no window exists yet.
 */
#include "app/visible_screen.h"

#include "app/form1.h"

VisibleScreen CurrentScreen() {
  if (Form1 == nullptr) {
    return VisibleScreen::NoDevice;
  }
  if (Form1->Image16->Visible()) {
    return VisibleScreen::Success;
  }
  if (Form1->Image17->Visible()) {
    return VisibleScreen::Failure;
  }
  if (Form1->Image15->Visible()) {
    return VisibleScreen::Updating;
  }
  if (Form1->Image14->Visible()) {
    return VisibleScreen::Ready;
  }
  if (Form1->Image18->Visible() || Form1->Image19->Visible()) {
    return VisibleScreen::Controller;
  }
  return VisibleScreen::NoDevice;
}
