#include "sim/external_model.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "sim/hex.h"

extern char** environ;

namespace sim {

namespace {

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at <= line.size()) {
    std::size_t space = line.find(' ', at);
    if (space == std::string_view::npos) {
      space = line.size();
    }
    out.push_back(line.substr(at, space - at));
    at = space + 1;
  }
  return out;
}

bool ParseDelay(std::string_view text, std::uint32_t& out) {
  if (text.empty()) {
    return false;
  }
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

bool ValidId(std::string_view id) {
  if (id.empty()) {
    return false;
  }
  for (char c : id) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) {
      return false;
    }
  }
  return true;
}

bool ParseId16(std::string_view text, std::uint16_t& out) {
  if (text.size() != 4) {
    return false;
  }
  auto bytes = FromHex(text);
  if (!bytes) {
    return false;
  }
  out = static_cast<std::uint16_t>((*bytes)[0] << 8 | (*bytes)[1]);
  return true;
}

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

// The process groups of the models running now. A program ended by a signal ends them too: each
// model runs in a group of its own, which a terminal's interrupt no longer reaches.
std::array<std::atomic<pid_t>, 16> liveGroups{};

void EndGroupsAndReraise(int signal) {
  for (std::atomic<pid_t>& group : liveGroups) {
    const pid_t leader = group.load();
    if (leader > 0) {
      kill(-leader, SIGKILL);
    }
  }
  // The handler was reset on entry (SA_RESETHAND): the signal, pending until the handler returns,
  // then ends the program as it would have without the handler.
  raise(signal);
}

void WatchEndingSignals() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
      struct sigaction current {};
      // A program that handles the signal itself keeps its handler.
      if (sigaction(signal, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0 ||
          current.sa_handler != SIG_DFL) {
        continue;
      }
      struct sigaction ours {};
      ours.sa_handler = EndGroupsAndReraise;
      sigemptyset(&ours.sa_mask);
      ours.sa_flags = SA_RESETHAND;
      sigaction(signal, &ours, nullptr);
    }
  });
}

void RegisterGroup(pid_t leader) {
  for (std::atomic<pid_t>& group : liveGroups) {
    pid_t free = 0;
    if (group.compare_exchange_strong(free, leader)) {
      return;
    }
  }
}

void UnregisterGroup(pid_t leader) {
  for (std::atomic<pid_t>& group : liveGroups) {
    pid_t mine = leader;
    if (group.compare_exchange_strong(mine, 0)) {
      return;
    }
  }
}

}  // namespace

std::string QuotedExcerpt(std::string_view text) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string quoted = "\"";
  for (std::size_t i = 0; i < text.size() && i < ExcerptBytes; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
      quoted += static_cast<char>(byte);
    } else {
      quoted += "\\x";
      quoted += Digits[byte >> 4];
      quoted += Digits[byte & 0x0F];
    }
  }
  quoted += '"';
  if (text.size() > ExcerptBytes) {
    quoted += "... (" + std::to_string(text.size()) + " bytes)";
  }
  return quoted;
}

std::optional<ModelAnswer> ParseAnswerLine(std::string_view line) {
  const std::vector<std::string_view> f = Fields(line);
  std::uint32_t delay = 0;
  if (f.size() < 3 || !ParseDelay(f[1], delay) || !ValidId(f[2])) {
    return std::nullopt;
  }
  const std::string id(f[2]);
  if (f[0] == "plug" && (f.size() == 5 || f.size() == 8)) {
    std::uint16_t vid = 0, pid = 0;
    if (!ParseId16(f[3], vid) || !ParseId16(f[4], pid)) {
      return std::nullopt;
    }
    std::optional<UsbIdentity> usb;
    if (f.size() == 8) {
      UsbIdentity u;
      if (f[5] != "usb" || !ParseId16(f[6], u.vid) || !ParseId16(f[7], u.pid)) {
        return std::nullopt;
      }
      usb = u;
    }
    return ModelAnswer::Plug(delay, id, vid, pid, usb);
  }
  if (f[0] == "unplug" && f.size() == 3) {
    return ModelAnswer::Unplug(delay, id);
  }
  if (f[0] == "in" && (f.size() == 3 || f.size() == 4)) {
    // A report may be empty: the read then completes with no bytes.
    auto bytes = f.size() == 4 ? FromHex(f[3]) : std::make_optional(std::vector<std::uint8_t>{});
    if (!bytes) {
      return std::nullopt;
    }
    return ModelAnswer::In(delay, id, std::move(*bytes));
  }
  return std::nullopt;
}

std::string HelloLine(std::uint64_t t) {
  return "hello " + std::to_string(t);
}

std::string OutLine(std::uint64_t t, const std::string& id, std::span<const std::uint8_t> report) {
  return "out " + std::to_string(t) + " " + id + " " + ToHex(report);
}

ExternalModel::ExternalModel(std::string command, int answerTimeoutMs)
    : command_(std::move(command)), answer_timeout_ms_(answerTimeoutMs) {
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
    for (int fd : {in[0], in[1], out[0], out[1]}) {
      if (fd >= 0) {
        close(fd);
      }
    }
    Fail("device model " + QuotedExcerpt(command_) +
         " could not be started: " + std::strerror(errno));
    return;
  }
  WatchEndingSignals();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  // The model gets its three standard streams and nothing else this program holds open.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A group of its own, so that everything the model starts can be ended with it; and no signal
  // blocked that this thread happens to block.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
  const char* argv[] = {"/bin/sh", "-c", command_.c_str(), nullptr};
  pid_t pid = -1;
  const int rc =
      posix_spawn(&pid, "/bin/sh", &actions, &attributes, const_cast<char**>(argv), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  to_model_ = in[1];
  from_model_ = out[0];
  if (rc != 0) {
    Fail("device model " + QuotedExcerpt(command_) + " could not be started: " + std::strerror(rc));
    return;
  }
  pid_ = pid;
  RegisterGroup(pid_);
}

ExternalModel::~ExternalModel() {
  // The model sees the end of its input and may leave by itself; what is left of its group then
  // goes with it.
  EndModel(1000);
}

void ExternalModel::EndModel(int graceMs) {
  if (to_model_ >= 0) {
    close(to_model_);
    to_model_ = -1;
  }
  if (from_model_ >= 0) {
    close(from_model_);
    from_model_ = -1;
  }
  if (pid_ <= 0) {
    return;
  }
  // The leader is waited for but not collected: while it is not, its number cannot be given to
  // another process, so the group ended below is still the model's.
  for (int waited = 0;; waited += 10) {
    siginfo_t info{};
    const int rc = waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
    if ((rc == 0 && info.si_pid == pid_) || (rc != 0 && errno != EINTR) || waited >= graceMs) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(-pid_, SIGKILL);
  // Forgotten before the leader is collected, after which its number may be given again.
  UnregisterGroup(pid_);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

void ExternalModel::Fail(std::string why) {
  if (failure_.empty()) {
    failure_ = std::move(why);
  }
  // A broken model is of no further use, and the program may now end without unwinding.
  EndModel(0);
}

bool ExternalModel::WriteAll(const std::string& text) {
  SigpipeBlocked guard;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(to_model_, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      if (errno == EPIPE) {
        guard.Raised();
      }
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

ExternalModel::LineEnd ExternalModel::ReadLine(std::chrono::steady_clock::time_point deadline,
                                               std::string& line) {
  std::size_t scanned = 0;
  for (;;) {
    const std::size_t nl = pending_.find('\n', scanned);
    if (nl != std::string::npos) {
      line.assign(pending_, 0, nl);
      pending_.erase(0, nl + 1);
      // Models written on Windows end their lines with CR LF.
      if (!line.empty() && line.back() == '\r') {
        line.pop_back();
      }
      return LineEnd::Line;
    }
    scanned = pending_.size();
    if (pending_.size() > MaxLineBytes) {
      line = pending_;
      pending_.clear();
      return LineEnd::TooLong;
    }
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return LineEnd::TimedOut;
    }
    pollfd p{from_model_, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready == 0) {
      return LineEnd::TimedOut;
    }
    char buffer[16384];
    const ssize_t n = read(from_model_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return LineEnd::Closed;
    }
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

std::vector<ModelAnswer> ExternalModel::Exchange(const std::string& request) {
  if (!failure_.empty() || pid_ <= 0) {
    return {};
  }
  const std::string quoted = QuotedExcerpt(request);
  if (!WriteAll(request + "\n")) {
    Fail("device model exited before the line " + quoted);
    return {};
  }
  // One limit for the whole exchange: a model that keeps talking without ever saying "ok" is as
  // stuck as one that says nothing, and the world's clock stands still meanwhile.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(answer_timeout_ms_);
  std::vector<ModelAnswer> answers;
  bool anyLine = false;
  std::string line;
  for (;;) {
    switch (ReadLine(deadline, line)) {
      case LineEnd::Line:
        break;
      case LineEnd::Closed:
        Fail("device model exited while answering the line " + quoted);
        return {};
      case LineEnd::TimedOut:
        Fail(anyLine ? "device model did not end its answer to the line " + quoted +
                           " with \"ok\" within " + std::to_string(answer_timeout_ms_) + " ms"
                     : "device model did not answer the line " + quoted + " within " +
                           std::to_string(answer_timeout_ms_) + " ms");
        return {};
      case LineEnd::TooLong:
        Fail("device model answered a line longer than " + std::to_string(MaxLineBytes) +
             " bytes, " + QuotedExcerpt(line) + ", to the line " + quoted);
        return {};
    }
    anyLine = true;
    if (line == "ok") {
      return answers;
    }
    if (!line.empty() && line[0] == '#') {
      continue;
    }
    std::optional<ModelAnswer> answer = ParseAnswerLine(line);
    if (!answer) {
      Fail("device model answered " + QuotedExcerpt(line) + " to the line " + quoted);
      return {};
    }
    if (answers.size() == MaxAnswersPerExchange) {
      Fail("device model answered more than " + std::to_string(MaxAnswersPerExchange) +
           " lines to the line " + quoted);
      return {};
    }
    answers.push_back(std::move(*answer));
  }
}

std::vector<ModelAnswer> ExternalModel::Hello(std::uint64_t t, ModelHost&) {
  return Exchange(HelloLine(t));
}

ModelReply ExternalModel::Out(std::uint64_t t, const std::string& id,
                              std::span<const std::uint8_t> report) {
  ModelReply reply;
  reply.answers = Exchange(OutLine(t, id, report));
  return reply;
}

}  // namespace sim
