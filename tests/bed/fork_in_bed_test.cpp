// A multithreaded program in the bed forks while its other threads open files, as Chromium's
// browser process does when it starts its helpers: every child reaches its own path calls and
// ends. Under umockdev's preload library alone, a child forked while another thread was inside the
// library's mutex waited forever at its first open.
//
//   fork_in_bed_test [FORKS]     (run inside the bed: controller-bed -- fork_in_bed_test)
//
// Each child is waited for with a generous bound on the real clock; one that has not ended by then
// fails the test. Status 0: every child ended; 1: one hung (it is killed).

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr int kDefaultForks = 500;
constexpr int kOpeners = 3;
// Seconds a child may take to open a file and end, on a machine whose cores are busy.
constexpr int kChildBound = 60;

// What Chromium's helpers do between fork and exec: open a file, then leave.
[[noreturn]] void Child() {
  const int fd = open("/dev/null", O_RDONLY);
  _exit(fd >= 0 ? 0 : 2);
}

// Waits for the child within the bound; kills it when it outlives the bound.
bool ChildEnded(pid_t child, int& status) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kChildBound);
  while (std::chrono::steady_clock::now() < deadline) {
    const pid_t ended = waitpid(child, &status, WNOHANG);
    if (ended == child) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const char* preload = std::getenv("LD_PRELOAD");
  if (preload == nullptr || std::strstr(preload, "libumockdev-preload") == nullptr) {
    std::fprintf(stderr, "fork_in_bed_test: not in the bed (no umockdev preload library)\n");
    return 1;
  }
  const int forks = argc > 1 ? std::atoi(argv[1]) : kDefaultForks;

  // Threads that open and stat files all the while, as a browser's threads do.
  std::atomic<bool> stop{false};
  std::atomic<long> opened{0};
  std::vector<std::thread> openers;
  for (int i = 0; i < kOpeners; ++i) {
    openers.emplace_back([&stop, &opened] {
      struct stat info {};
      while (!stop.load(std::memory_order_relaxed)) {
        const int fd = open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
          close(fd);
        }
        stat("/dev/null", &info);
        opened.fetch_add(1, std::memory_order_relaxed);
      }
    });
  }

  int failed = 0;
  int made = 0;
  for (; made < forks && failed == 0; ++made) {
    const pid_t child = fork();
    if (child == 0) {
      Child();
    }
    if (child < 0) {
      std::perror("fork_in_bed_test: fork");
      failed = 1;
      break;
    }
    int status = 0;
    if (!ChildEnded(child, status)) {
      std::fprintf(stderr,
                   "fork_in_bed_test: child %d of %d did not end within %d s: it waits at its "
                   "first open, forked while another thread held the preload library's lock\n",
                   made + 1, forks, kChildBound);
      failed = 1;
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "fork_in_bed_test: child %d could not open /dev/null (status %d)\n",
                   made + 1, status);
      failed = 1;
    }
  }
  stop = true;
  for (auto& opener : openers) {
    opener.join();
  }
  std::printf("fork_in_bed_test: %d forks while %d threads made %ld path calls: %s\n", made,
              kOpeners, opened.load(), failed ? "a child hung" : "every child ended");
  return failed;
}
