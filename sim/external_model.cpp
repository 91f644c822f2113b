#include "sim/external_model.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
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

}  // namespace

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
    Fail("device model \"" + command_ + "\" could not be started: " + std::strerror(errno));
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  const char* argv[] = {"/bin/sh", "-c", command_.c_str(), nullptr};
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  to_model_ = in[1];
  from_model_ = out[0];
  if (rc != 0) {
    Fail("device model \"" + command_ + "\" could not be started: " + std::strerror(rc));
    return;
  }
  pid_ = pid;
}

ExternalModel::~ExternalModel() {
  if (to_model_ >= 0) {
    close(to_model_);  // the model sees the end of its input and may leave by itself
  }
  if (from_model_ >= 0) {
    close(from_model_);
  }
  if (pid_ > 0) {
    int status = 0;
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
}

void ExternalModel::Fail(std::string why) {
  if (failure_.empty()) {
    failure_ = std::move(why);
  }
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

std::optional<std::string> ExternalModel::ReadLine(bool& timedOut) {
  timedOut = false;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(answer_timeout_ms_);
  for (;;) {
    const std::size_t nl = pending_.find('\n');
    if (nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      // Models written on Windows end their lines with CR LF.
      if (!line.empty() && line.back() == '\r') {
        line.pop_back();
      }
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      return std::nullopt;
    }
    pollfd p{from_model_, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready == 0) {
      timedOut = true;
      return std::nullopt;
    }
    char buffer[4096];
    const ssize_t n = read(from_model_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return std::nullopt;
    }
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

std::vector<ModelAnswer> ExternalModel::Exchange(const std::string& request) {
  if (!failure_.empty() || pid_ <= 0) {
    return {};
  }
  if (!WriteAll(request + "\n")) {
    Fail("device model exited before the line \"" + request + "\"");
    return {};
  }
  std::vector<ModelAnswer> answers;
  for (;;) {
    bool timedOut = false;
    std::optional<std::string> line = ReadLine(timedOut);
    if (!line) {
      Fail(timedOut ? "device model did not answer the line \"" + request + "\""
                    : "device model exited while answering the line \"" + request + "\"");
      return {};
    }
    if (*line == "ok") {
      return answers;
    }
    if (!line->empty() && (*line)[0] == '#') {
      continue;
    }
    std::optional<ModelAnswer> answer = ParseAnswerLine(*line);
    if (!answer) {
      Fail("device model answered \"" + *line + "\" to the line \"" + request + "\"");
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
