/*
 * Pumps messages for the forms: Post and PostMessageBytes fill a queue, HandleMessage takes one
 * message off, or delivers one due tick when the queue is empty, and then gives the main form a
 * repaint moment. Run, RunFor and ProcessMessages are loops around HandleMessage, and Idle waits
 * between rounds. The mutex guards the queue and nothing else, so forms, timers and observers
 * belong to the thread that pumps. The constructor claims the global pointer and the message sink
 * if they are free, and the destructor gives back those it still holds.
 */
#include "platform/widgets/application.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/widgets/window_system.h"
#include "platform/win/win_api.h"

TApplication* Application = nullptr;

ApplicationHooks* CurrentApplication() {
  return Application;
}

TApplication::TApplication() : TComponent(nullptr) {
  if (Application == nullptr) {
    Application = this;
  }
  if (win::CurrentMessageSink() == nullptr) {
    win::SetMessageSink(this);
  }
}

TApplication::~TApplication() {
  // The forms go first, while the timers they own can still sign off here.
  DestroyComponents();
  for (TTimer* timer : timers_) {
    timer->application_ = nullptr;
  }
  timers_.clear();
  if (Application == this) {
    Application = nullptr;
  }
  if (win::CurrentMessageSink() == this) {
    win::SetMessageSink(nullptr);
  }
}

// Unlike the constructor, takes both places even when another object holds them.
void TApplication::Initialize() {
  Application = this;
  win::SetMessageSink(this);
}

void TApplication::AdoptForm(TForm* form) {
  forms_.push_back(form);
  if (main_form_ == nullptr) {
    main_form_ = form;
  }
}

// No other form moves up when the main form goes; the next one adopted takes the empty place.
void TApplication::FormDestroyed(TForm* form) {
  forms_.erase(std::remove(forms_.begin(), forms_.end(), form), forms_.end());
  if (main_form_ == form) {
    main_form_ = nullptr;
  }
}

void TApplication::FormClosed(TForm& form) {
  if (main_form_ == &form) {
    Terminate();
  }
}

void TApplication::ProgressSet(TProgressBar& bar, int position) {
  TellObservers(
      [&bar, position](ApplicationObserver& observer) { observer.OnProgressSet(bar, position); });
}

// Sets the flag and no more: the current handler runs on to its end, and Run then leaves whatever
// is still queued unhandled.
void TApplication::Terminate() {
  terminated_ = true;
}

void TApplication::ShowException(const Exception& E) {
  if (WindowSystem* windowSystem = InstalledWindowSystem()) {
    windowSystem->ShowException(E.Message());
  } else {
    std::fprintf(stderr, "%s\n", E.Message().c_str());
  }
}

// --- the queue ---

void TApplication::Post(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
  std::lock_guard<std::mutex> lock(queue_mutex_);
  queue_.push_back(Posted{hwnd, msg, wParam, lParam, {}});
}

// A null record, or one of size 0, arrives with an lParam of 0.
void TApplication::PostMessageBytes(win::HWND hwnd, win::UINT msg, win::WPARAM wParam,
                                    const void* record, std::size_t size) {
  Posted message{hwnd, msg, wParam, 0, {}};
  if (record != nullptr) {
    // The sender's record may be gone by the time the message is handled; the queue keeps its
    // own copy and lParam points at that copy during dispatch.
    const auto* bytes = static_cast<const std::uint8_t*>(record);
    message.record.assign(bytes, bytes + size);
  }
  std::lock_guard<std::mutex> lock(queue_mutex_);
  queue_.push_back(std::move(message));
}

void TApplication::PostClick(TButton& button) {
  TForm* form = button.ParentForm();
  if (form == nullptr) {
    return;
  }
  Post(form->Handle(), win::WM_COMMAND, 0, reinterpret_cast<win::LPARAM>(&button));
}

std::size_t TApplication::PendingMessages() const {
  std::lock_guard<std::mutex> lock(queue_mutex_);
  return queue_.size();
}

// The targets are listed before any handler runs, so a form created by a handler does not get the
// broadcast in progress. A message for a window that no form has any more finds no target and is
// dropped.
void TApplication::Dispatch(Posted& message) {
  win::LPARAM lParam = message.lParam;
  if (!message.record.empty()) {
    lParam = reinterpret_cast<win::LPARAM>(message.record.data());
  }
  std::vector<TForm*> targets;
  if (message.hwnd == nullptr) {
    targets = FormsWithWindows();
  } else if (TForm* form = FindFormByHandle(message.hwnd)) {
    targets.push_back(form);
  }
  for (TForm* form : targets) {
    // A handler may destroy a later form of a broadcast.
    if (message.hwnd == nullptr && FindFormByHandle(form->Handle()) != form) {
      continue;
    }
    TMessage m;
    m.Msg = message.msg;
    m.WParam = message.wParam;
    m.LParam = lParam;
    form->Dispatch(m);
  }
}

// --- timers ---

void TApplication::RegisterTimer(TTimer* timer) {
  if (std::find(timers_.begin(), timers_.end(), timer) == timers_.end()) {
    timers_.push_back(timer);
  }
  timer->application_ = this;
}

void TApplication::UnregisterTimer(TTimer* timer) {
  timers_.erase(std::remove(timers_.begin(), timers_.end(), timer), timers_.end());
  timer->application_ = nullptr;
}

// One clock reading serves all the timers, so that they are judged at the same moment.
void TApplication::PollTimers() {
  win::DWORD now = win::GetTickCount();
  for (TTimer* timer : timers_) {
    timer->Poll(now);
  }
}

// Delivers at most one tick, so that messages posted by its handler come before the next tick.
// Among several pending timers the one registered first goes first.
bool TApplication::DeliverDueTick() {
  PollTimers();
  for (TTimer* timer : timers_) {
    if (timer->TickPending()) {
      // The handler may add or remove timers; nothing of the list is used after it.
      timer->DeliverTick();
      return true;
    }
  }
  return false;
}

win::DWORD TApplication::NextTickIn() {
  win::DWORD now = win::GetTickCount();
  // INFINITE doubles as the start value of the minimum, so it is what remains when no timer runs.
  win::DWORD next = win::INFINITE;
  for (TTimer* timer : timers_) {
    next = std::min(next, timer->MsUntilDue(now));
  }
  return next;
}

// --- the loop ---

bool TApplication::HandleMessage() {
  if (WindowSystem* windowSystem = InstalledWindowSystem()) {
    windowSystem->PumpInput();
  }
  // Timers that fell due are marked pending now, behind whatever is posted.
  PollTimers();
  bool handled = false;
  try {
    std::unique_lock<std::mutex> lock(queue_mutex_);
    if (!queue_.empty()) {
      // Taken off the queue before it is handled: the handler may pump the queue itself.
      Posted message = std::move(queue_.front());
      queue_.pop_front();
      // The mutex is not recursive: a handler that posts a message or pumps the queue would
      // deadlock if it were still held.
      lock.unlock();
      // Set before the dispatch, so that a message whose handler throws still counts as handled
      // and is followed by a repaint.
      handled = true;
      Dispatch(message);
    } else {
      lock.unlock();
      handled = DeliverDueTick();
    }
  } catch (const Exception& e) {
    ShowException(e);
  } catch (const std::exception& e) {
    ShowException(Exception(e.what()));
  }
  if (handled) {
    RepaintMainForm();
  }
  return handled;
}

// Does not look at terminated_: it goes on until neither a message nor a due tick is left.
void TApplication::ProcessMessages() {
  while (HandleMessage()) {
  }
  RepaintMainForm();
}

void TApplication::Idle(win::DWORD maxMs) {
  win::DWORD wait = std::min(maxMs, NextTickIn());
  // A message may have been posted since HandleMessage found the queue empty; the wait is then 0,
  // so that it is handled at once.
  if (PendingMessages() != 0) {
    wait = 0;
  }
  CurrentWindowSystem().Idle(wait);
}

void TApplication::ShowMainForm() {
  if (main_form_ == nullptr || main_form_shown_) {
    return;
  }
  // Set before Show, so that code which runs during Show and comes back here does not show the
  // form twice.
  main_form_shown_ = true;
  main_form_->Show();
  RepaintMoment(*main_form_);
}

void TApplication::Run() {
  ShowMainForm();
  if (main_form_ == nullptr) {
    return;
  }
  while (!terminated_) {
    if (!HandleMessage() && !terminated_) {
      Idle();
    }
  }
}

void TApplication::RunFor(win::DWORD ms) {
  ShowMainForm();
  win::DWORD start = win::GetTickCount();
  while (!terminated_) {
    if (HandleMessage()) {
      continue;
    }
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x00000010
    // gives 0x20, that is 32 ms.
    win::DWORD elapsed = win::GetTickCount() - start;
    if (elapsed >= ms) {
      return;
    }
    Idle(ms - elapsed);
  }
}

void TApplication::RepaintMainForm() {
  if (main_form_ != nullptr) {
    RepaintMoment(*main_form_);
  }
}

void TApplication::RepaintMoment(TForm& form) {
  if (!form.Showing()) {
    return;
  }
  // The window system repaints before the observers are told, so they look at a window already
  // brought up to date.
  if (WindowSystem* windowSystem = InstalledWindowSystem()) {
    windowSystem->Repaint(form);
  }
  TellObservers([&form](ApplicationObserver& observer) { observer.OnRepaintMoment(form); });
}

void TApplication::AddObserver(ApplicationObserver* observer) {
  if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) {
    observers_.push_back(observer);
  }
}

void TApplication::RemoveObserver(ApplicationObserver* observer) {
  // telling_ counts nested tellings, so places are only blanked while any of them is still walking
  // the list by index; the outermost one drops the blanks.
  if (telling_ > 0) {
    std::replace(observers_.begin(), observers_.end(), observer,
                 static_cast<ApplicationObserver*>(nullptr));
    removed_while_telling_ = true;
    return;
  }
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void TApplication::DropRemovedObservers() {
  removed_while_telling_ = false;
  observers_.erase(std::remove(observers_.begin(), observers_.end(), nullptr), observers_.end());
}
