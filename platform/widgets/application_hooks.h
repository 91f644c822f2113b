// What the forms, controls and timers tell the application object, without knowing it: the widget
// core's parts include one way only (classes and strings, then controls and timers, then forms and
// their descriptions, then the application), and this is how the lower ones reach the one on top.
// TApplication implements it; tests/widgets/check_core_includes.py checks the one way.
#pragma once

class TForm;
class TProgressBar;
class TTimer;

class ApplicationHooks {
 public:
  // A timer made while the application exists is polled by its loop until either goes.
  virtual void RegisterTimer(TTimer* timer) = 0;
  virtual void UnregisterTimer(TTimer* timer) = 0;
  // The form closed: the application ends when it was its main form.
  virtual void FormClosed(TForm& form) = 0;
  // The form is going away: the application forgets it.
  virtual void FormDestroyed(TForm* form) = 0;
  // A moment at which a person sees the form's current state (the form's Update).
  virtual void RepaintMoment(TForm& form) = 0;
  // A progress bar's position was assigned (every assignment, with the value assigned).
  virtual void ProgressSet(TProgressBar& bar, int position) = 0;

 protected:
  ~ApplicationHooks() = default;
};

// The one application object of the process, or nullptr when there is none.
ApplicationHooks* CurrentApplication();
