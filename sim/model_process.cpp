#include "sim/model_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sim/model_wire_format.h"

extern char** environ;

namespace sim {

namespace {

// Writing to a model that has exited must fail with EPIPE, not kill the program with SIGPIPE.
class SigpipeBlocked {
 public:
  SigpipeBlocked() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    sigpending(&before_);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~SigpipeBlocked() {
    if (raised_ && sigismember(&before_, SIGPIPE) == 0) {
      sigset_t set;
      sigemptyset(&set);
      sigaddset(&set, SIGPIPE);
      const timespec zero{0, 0};
      while (sigtimedwait(&set, nullptr, &zero) == -1 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  void Raised() { raised_ = true; }

 private:
  sigset_t old_{};
  sigset_t before_{};
  bool raised_ = false;
};

int MillisecondsLeft(ModelProcess::Deadline deadline) {
  return static_cast<int>(
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
          .count());
}

// From here to RunKeeper, what the keeper runs. The keeper is a fork of a program that may have
// other threads, whose locks it may have copied held: it calls the system and nothing else (no
// allocation, no streams).

void CloseQuietly(int fd) {
  if (fd >= 0) {
    close(fd);
  }
}

bool WriteFully(int fd, const void* data, std::size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, at, size);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// False when the pipe ends (or fails) before size bytes came.
bool ReadFully(int fd, void* data, std::size_t size) {
  char* at = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = read(fd, at, size);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void SleepMilliseconds(long ms) {
  timespec left{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void CloseRange(int first, int last) {
  if (first > last) {
    return;
  }
  if (close_range(static_cast<unsigned>(first), static_cast<unsigned>(last), 0) == 0) {
    return;
  }
  // Kernels before 5.9 have no close_range: one descriptor at a time, up to the limit.
  rlimit limit{};
  const int top = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536
                      ? static_cast<int>(limit.rlim_cur) - 1
                      : 65535;
  for (int fd = first; fd <= last && fd <= top; ++fd) {
    close(fd);
  }
}

// Closes every descriptor from 3 up but those of keep (count of them, in any order).
void CloseAllBut(int* keep, int count) {
  for (int i = 1; i < count; ++i) {
    for (int j = i; j > 0 && keep[j - 1] > keep[j]; --j) {
      const int swap = keep[j];
      keep[j] = keep[j - 1];
      keep[j - 1] = swap;
    }
  }
  int from = 3;
  for (int i = 0; i < count; ++i) {
    if (keep[i] >= from) {
      CloseRange(from, keep[i] - 1);
      from = keep[i] + 1;
    }
  }
  CloseRange(from, 0x7fffffff);
}

// Calls visit with each child of the calling (single-threaded) process, as the kernel lists them;
// false when the kernel does not list them.
template <typename Visit>
bool ForEachChild(Visit visit) {
  const int fd = open("/proc/thread-self/children", O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  char buffer[1024];
  pid_t pid = 0;
  bool digits = false;
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] >= '0' && buffer[i] <= '9') {
        pid = pid * 10 + (buffer[i] - '0');
        digits = true;
      } else if (digits) {
        visit(pid);
        pid = 0;
        digits = false;
      }
    }
  }
  if (digits) {
    visit(pid);
  }
  close(fd);
  return true;
}

// A descriptor the keeper keeps, moved above the standard streams, which it replaces.
int AboveStandardStreams(int fd) {
  return fd > STDERR_FILENO ? fd : fcntl(fd, F_DUPFD, STDERR_FILENO + 1);
}

struct KeeperStart {
  const char* const* argv;
  char* const* envp;
  int control;   // from the bridge: the grace, then the end
  int report;    // to the bridge: 0 once the model runs, else why it could not start (errno)
  int modelIn;   // the model's standard input
  int modelOut;  // the model's standard output
  bool childSignalIgnored = false;  // the program ignores SIGCHLD, and so will the model
};

// In the model's process, between fork and exec.
[[noreturn]] void ExecModel(const KeeperStart& s, int status) {
  setpgid(0, 0);
  // The program's handlers are not the model's: exec would reset them, and a signal before it
  // must not run one here.
  for (int signal = 1; signal < NSIG; ++signal) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) == 0 &&
        ((current.sa_flags & SA_SIGINFO) != 0 ||
         (current.sa_handler != SIG_IGN && current.sa_handler != SIG_DFL))) {
      struct sigaction byDefault {};
      byDefault.sa_handler = SIG_DFL;
      sigaction(signal, &byDefault, nullptr);
    }
  }
  if (s.childSignalIgnored) {
    struct sigaction ignored {};
    ignored.sa_handler = SIG_IGN;
    sigaction(SIGCHLD, &ignored, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  dup2(s.modelIn, STDIN_FILENO);
  dup2(s.modelOut, STDOUT_FILENO);
  // The model gets its three standard streams and nothing else (status closes on exec).
  int keep[] = {status};
  CloseAllBut(keep, 1);
  execve("/bin/sh", const_cast<char* const*>(s.argv), s.envp);
  const int error = errno;
  WriteFully(status, &error, sizeof error);
  _exit(127);
}

// Kills every process left below the keeper: its children, and the children of those as they
// come back to it, until none is left, collecting each.
void EndEverythingLeft(pid_t model) {
  for (;;) {
    const bool listed = ForEachChild([](pid_t child) { kill(child, SIGKILL); });
    if (!listed) {
      // Without the kernel's list only the model's group could be ended: its leader is collected,
      // and whatever else has ended by now.
      while (waitpid(model, nullptr, 0) < 0 && errno == EINTR) {
      }
      while (waitpid(-1, nullptr, WNOHANG) > 0) {
      }
      return;
    }
    // Each process that ends hands its own children to the keeper before it can be collected,
    // so the next round's list holds them.
    if (waitpid(-1, nullptr, 0) < 0 && errno != EINTR) {
      return;  // no child left
    }
  }
}

// The keeper's whole life: start the model, stay while the bridge speaks to it, end it with
// everything it started.
[[noreturn]] void RunKeeper(KeeperStart s) {
  // A signal that ends the program (an interrupt at the terminal reaches this process's group)
  // must not end the keeper before the model; the program's end closes the control pipe.
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, nullptr);
  // Every orphan below the keeper becomes its child, even one that left the model's session.
  prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
  // The keeper collects its children itself: a program that ignores SIGCHLD would have them
  // collected unseen, the model's number free for another process before its group is ended.
  struct sigaction childSignal {};
  if (sigaction(SIGCHLD, nullptr, &childSignal) == 0 && (childSignal.sa_flags & SA_SIGINFO) == 0 &&
      childSignal.sa_handler == SIG_IGN) {
    s.childSignalIgnored = true;
  }
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigaction(SIGCHLD, &byDefault, nullptr);

  s.control = AboveStandardStreams(s.control);
  s.report = AboveStandardStreams(s.report);
  s.modelIn = AboveStandardStreams(s.modelIn);
  s.modelOut = AboveStandardStreams(s.modelOut);
  int keep[] = {s.control, s.report, s.modelIn, s.modelOut};
  CloseAllBut(keep, 4);
  // The program's standard input and output are not the keeper's to hold; its standard error
  // stays, as the model's.
  const int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    if (null > STDERR_FILENO) {
      close(null);
    }
  }

  int error = 0;
  pid_t model = -1;
  int status[2] = {-1, -1};
  if (pipe2(status, O_CLOEXEC) != 0) {
    error = errno;
  } else {
    model = fork();
    if (model == 0) {
      close(status[0]);
      close(s.control);
      close(s.report);
      ExecModel(s, status[1]);
    }
    if (model < 0) {
      error = errno;
    } else {
      // As the model does itself: whichever comes first, the group is there before any kill.
      setpgid(model, model);
    }
    close(status[1]);
    int execError = 0;
    if (model > 0 && ReadFully(status[0], &execError, sizeof execError)) {
      error = execError;
      while (waitpid(model, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    close(status[0]);
  }
  close(s.modelIn);
  close(s.modelOut);
  WriteFully(s.report, &error, sizeof error);
  close(s.report);
  if (error != 0) {
    _exit(1);
  }

  int graceMs = 0;
  for (;;) {
    pollfd p{s.control, POLLIN, 0};
    const int ready = poll(&p, 1, 1000);
    if (ready > 0) {
      // The grace comes whole (a pipe takes 4 bytes at once) or not at all, when the program
      // has ended without a word.
      if (read(s.control, &graceMs, sizeof graceMs) != static_cast<ssize_t>(sizeof graceMs)) {
        graceMs = 0;
      }
      break;
    }
    if (ready < 0 && errno != EINTR) {
      break;
    }
    // What the model started and has ended meanwhile is collected as it goes; the model itself is
    // not, see below.
    ForEachChild([model](pid_t child) {
      if (child != model) {
        waitpid(child, nullptr, WNOHANG);
      }
    });
  }
  // The model is waited for but not collected: while it is not, its number cannot be given to
  // another process, so the group ended below is still the model's.
  for (int waited = 0; waited < graceMs; waited += 10) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(model), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid == model) {
      break;
    }
    SleepMilliseconds(10);
  }
  kill(-model, SIGKILL);
  EndEverythingLeft(model);
  _exit(0);
}

}  // namespace

ModelProcess::~ModelProcess() {
  End(0);
}

std::string ModelProcess::Start(const std::string& command) {
  const auto failed = [&command](int error) {
    return "device model " + QuotedExcerpt(command) +
           " could not be started: " + std::strerror(error);
  };
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  int control[2] = {-1, -1};
  int report[2] = {-1, -1};
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(control, O_CLOEXEC) != 0 ||
      pipe2(report, O_CLOEXEC) != 0) {
    const int error = errno;
    for (int fd : {in[0], in[1], out[0], out[1], control[0], control[1], report[0], report[1]}) {
      CloseQuietly(fd);
    }
    return failed(error);
  }
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  const KeeperStart start{argv, environ, control[0], report[1], in[0], out[1]};
  const pid_t keeper = fork();
  if (keeper == 0) {
    RunKeeper(start);
  }
  int error = keeper < 0 ? errno : 0;
  for (int fd : {in[0], out[1], control[0], report[1]}) {
    close(fd);
  }
  if (keeper > 0 && !ReadFully(report[0], &error, sizeof error)) {
    error = ECHILD;
  }
  close(report[0]);
  if (error != 0) {
    // The keeper has left, or leaves at the end of its control pipe.
    for (int fd : {in[1], out[0], control[1]}) {
      close(fd);
    }
    while (keeper > 0 && waitpid(keeper, nullptr, 0) < 0 && errno == EINTR) {
    }
    return failed(error);
  }
  // A request waits for room in the pipe against the exchange's deadline, not for ever.
  fcntl(in[1], F_SETFL, fcntl(in[1], F_GETFL) | O_NONBLOCK);
  keeper_ = keeper;
  control_ = control[1];
  toModel_ = in[1];
  fromModel_ = out[0];
  return "";
}

ModelProcess::Io ModelProcess::Write(std::string_view bytes, Deadline deadline) {
  SigpipeBlocked guard;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(toModel_, bytes.data() + done, bytes.size() - done);
    if (n >= 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) {
      continue;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      const int left = MillisecondsLeft(deadline);
      if (left <= 0) {
        return Io::TimedOut;
      }
      pollfd p{toModel_, POLLOUT, 0};
      if (poll(&p, 1, left) == 0) {
        return Io::TimedOut;
      }
      continue;  // room, an error the next write names, or an interruption
    }
    if (errno == EPIPE) {
      guard.Raised();
    }
    return Io::Closed;
  }
  return Io::Done;
}

ModelProcess::Io ModelProcess::Read(std::string& into, Deadline deadline) {
  for (;;) {
    const int left = MillisecondsLeft(deadline);
    if (left <= 0) {
      return Io::TimedOut;
    }
    pollfd p{fromModel_, POLLIN, 0};
    const int ready = poll(&p, 1, left);
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready == 0) {
      return Io::TimedOut;
    }
    char buffer[16384];
    const ssize_t n = read(fromModel_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return Io::Closed;
    }
    into.append(buffer, static_cast<std::size_t>(n));
    return Io::Done;
  }
}

void ModelProcess::End(int graceMs) {
  CloseQuietly(toModel_);
  toModel_ = -1;
  CloseQuietly(fromModel_);
  fromModel_ = -1;
  if (keeper_ <= 0) {
    return;
  }
  {
    SigpipeBlocked guard;
    if (!WriteFully(control_, &graceMs, sizeof graceMs) && errno == EPIPE) {
      guard.Raised();
    }
  }
  close(control_);
  control_ = -1;
  while (waitpid(keeper_, nullptr, 0) < 0 && errno == EINTR) {
  }
  keeper_ = -1;
}

}  // namespace sim
