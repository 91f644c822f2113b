#include "app/program_start.h"

#include "app/form1.h"
#include "platform/widgets/application.h"

int RunUpdater() {
  try {
    Application->Initialize();
    Application->CreateForm(Form1);
    Application->Run();
  } catch (const Exception& E) {
    Application->ShowException(E);
  } catch (...) {
    // Only the platform's own exception carries a message the box knows how to show.
    Application->ShowException(Exception(""));
  }
  return 0;
}
