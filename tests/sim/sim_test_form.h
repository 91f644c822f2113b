// A small window for the tests of the trace and the test driver: a picture, a visible and a
// hidden button, a progress bar and a timer; it registers for HID interface notifications and
// records what reaches it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/widgets/application.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/forms.h"
#include "platform/widgets/timer.h"

namespace sim_test {

class TSimTestForm : public TForm {
 public:
  explicit TSimTestForm(TComponent* AOwner);
  ~TSimTestForm() override;

  TImage* Picture;
  TButton* Go;
  TButton* Hidden;
  TProgressBar* Bar;
  TTimer* Tick;

  std::function<void()> onGo;             // what a click on Go does
  std::vector<std::string> events;        // "click Hidden", "tick", "close", "arrival <name>", ...
  std::vector<std::uint32_t> eventTimes;  // the world's tick count at each event

  void Dispatch(TMessage& Message) override;

 private:
  void Note(std::string event);
  win::HDEVNOTIFY notification_ = nullptr;
};

extern TSimTestForm* SimTestForm;

// Creates the form as the application's main form.
void CreateSimTestForm();

}  // namespace sim_test
