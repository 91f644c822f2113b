// The device model as a process: started with the shell, spoken to through a pipe to its
// standard input and one from its standard output, every wait bounded by a deadline, and ended
// with everything it started.
//
// On Linux the model is not a child of the program itself but of a keeper, a small fork of it that
// does nothing else: it is a subreaper, so every process the model starts stays its descendant
// even after leaving the model's process group and session (setsid), and whatever is orphaned
// comes back to it. When the bridge ends, or the program ends however it ends (its end of a pipe
// to the keeper then closes), the keeper kills the model's process group and then each of its own
// children, again and again until none is left, collecting them, and leaves. The keeper has no
// children but those, so nothing else of the program is touched.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace sim {

class ModelProcess {
 public:
  using Deadline = std::chrono::steady_clock::time_point;
  enum class Io { Done, Closed, TimedOut };

  ModelProcess() = default;
  // Ends the model at once if End has not been called.
  ~ModelProcess();
  ModelProcess(const ModelProcess&) = delete;
  ModelProcess& operator=(const ModelProcess&) = delete;

  // Starts command under /bin/sh -c with its three standard streams (its standard error the
  // program's) and no other descriptor of the program. "" when it runs, else the message that
  // says why not.
  std::string Start(const std::string& command);
  bool Running() const { return keeper_ > 0; }

  // Writes all of bytes to the model's standard input: Closed when it has closed its input,
  // TimedOut when it has not taken them all by the deadline.
  Io Write(std::string_view bytes, Deadline deadline);
  // Appends to into what the model wrote next: Closed at the end of its output, TimedOut when
  // nothing came by the deadline.
  Io Read(std::string& into, Deadline deadline);

  // Closes both streams; the model may leave by itself within graceMs, then it is killed with
  // everything it started. Returns once all of it is gone.
  void End(int graceMs);

 private:
  int keeper_ = -1;
  int control_ = -1;  // to the keeper: the grace to give, then its end
  int toModel_ = -1;
  int fromModel_ = -1;
};

}  // namespace sim
