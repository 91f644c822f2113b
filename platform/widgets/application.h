// The application object: creates the main form, runs the message loop, pumps messages on
// request and shows exceptions. Messages are handled only when the thread pumps: posted messages
// first, in order; a timer tick only when no other message is waiting.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <new>
#include <vector>

#include "platform/widgets/application_hooks.h"
#include "platform/widgets/classes.h"
#include "platform/widgets/forms.h"
#include "platform/widgets/timer.h"
#include "platform/win/win_system.h"

// Watches what a person could see; the trace and the screenshots hang here.
class ApplicationObserver {
 public:
  virtual ~ApplicationObserver() = default;
  // A moment at which the window can repaint: a handled message returned to the loop, a
  // ProcessMessages, or the form's Update.
  virtual void OnRepaintMoment(TForm& /*form*/) {}
  // A progress bar's position was assigned (every assignment, even of the same value).
  virtual void OnProgressSet(TProgressBar& /*bar*/, int /*position*/) {}
};

class TApplication : public TComponent, public win::MessageSink, public ApplicationHooks {
 public:
  TApplication();
  ~TApplication() override;

  void Initialize();
  // Creates a form; Reference refers to it from the moment its construction begins, and the
  // first form created becomes the main form.
  template <class T>
  void CreateForm(T*& Reference) {
    void* memory = ::operator new(sizeof(T));
    Reference = static_cast<T*>(memory);
    try {
      new (memory) T(this);
    } catch (...) {
      Reference = nullptr;
      ::operator delete(memory);
      throw;
    }
    AdoptForm(Reference);
  }
  // Shows the main form and handles messages until the application terminates.
  void Run();
  // Handles every message waiting now, then gives the window a repaint moment.
  void ProcessMessages();
  void ShowException(const Exception& E);
  void Terminate();
  bool Terminated() const { return terminated_; }
  TForm* MainForm() const { return main_form_; }

  // --- for the message loop, the window systems and the drivers of the emulated world ---

  // Queues a message for the form whose window is hwnd; a null hwnd reaches every form that has
  // a window (as broadcasts do). Safe to call from another thread.
  void Post(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam);
  void PostMessageBytes(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, const void* record,
                        std::size_t size) override;
  // Posts the click of a button (as its native control would).
  void PostClick(TButton& button);
  // Handles one waiting message (posted first, then a due timer tick); false when none waited.
  // An exception that escapes the handler is shown with ShowException and goes no further.
  bool HandleMessage();
  // Shows the main form through the window system, once (Run and RunFor do it themselves).
  void ShowMainForm();
  // Messages posted and not yet handled.
  std::size_t PendingMessages() const;
  // Milliseconds until the first running timer's tick falls due (0 when one is pending),
  // INFINITE when no timer runs.
  win::DWORD NextTickIn();
  // Waits for input or a world event, at most until the next timer tick falls due or maxMs.
  void Idle(win::DWORD maxMs = win::INFINITE);
  // Shows the main form if it is not yet shown, then pumps messages and idles until the world's
  // clock has moved at least ms forward (everything waiting at that moment is handled too) or
  // the application terminated.
  void RunFor(win::DWORD ms);
  // Gives a form a repaint moment (observers and the window system see it now); nothing happens
  // while the form is not showing, since nobody can see it.
  void RepaintMoment(TForm& form) override;
  // The form is going away: the application forgets it (and its main form, if it was that).
  void FormDestroyed(TForm* form) override;
  // The form closed: the application terminates when it was its main form.
  void FormClosed(TForm& form) override;
  // Tells the observers of a progress bar's assignment.
  void ProgressSet(TProgressBar& bar, int position) override;

  void RegisterTimer(TTimer* timer) override;
  void UnregisterTimer(TTimer* timer) override;
  void AddObserver(ApplicationObserver* observer);
  void RemoveObserver(ApplicationObserver* observer);
  // Calls tell(observer) for every observer. Observers may come and go while they are told: one
  // added meanwhile is told from the next time on, one removed is told no more. Allocates
  // nothing: it runs at every repaint moment and every step of the progress bar.
  template <class Tell>
  void TellObservers(Tell&& tell) {
    ++telling_;
    const std::size_t count = observers_.size();
    for (std::size_t i = 0; i < count; ++i) {
      if (ApplicationObserver* observer = observers_[i]) {
        tell(*observer);
      }
    }
    if (--telling_ == 0 && removed_while_telling_) {
      DropRemovedObservers();
    }
  }

 private:
  struct Posted {
    win::HWND hwnd;
    win::UINT msg;
    win::WPARAM wParam;
    win::LPARAM lParam;
    std::vector<std::uint8_t> record;  // copy of the record lParam points to, if any
  };
  void AdoptForm(TForm* form);
  void Dispatch(Posted& message);
  bool DeliverDueTick();
  void PollTimers();
  void RepaintMainForm();
  void DropRemovedObservers();

  mutable std::mutex queue_mutex_;
  std::deque<Posted> queue_;
  std::vector<TTimer*> timers_;  // in creation order
  // A removed observer's place holds nullptr while observers are being told, so that the places
  // of the others stay where the telling expects them.
  std::vector<ApplicationObserver*> observers_;
  int telling_ = 0;
  bool removed_while_telling_ = false;
  std::vector<TForm*> forms_;
  TForm* main_form_ = nullptr;
  bool terminated_ = false;
  bool main_form_shown_ = false;
};

// The one application object of the process. The first TApplication made sets it (and installs
// itself as the world's message sink); its destructor clears it.
extern TApplication* Application;
