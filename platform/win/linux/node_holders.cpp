#include "platform/win/linux/node_holders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>

namespace linux_win {

namespace {

struct NodeIdentity {
  dev_t device;
  ino_t inode;
};

// What a path names, following links. A descriptor's node is looked up through its own /proc
// link too, as the path resolves for the other processes' links.
std::optional<NodeIdentity> IdentityOf(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    return std::nullopt;
  }
  return NodeIdentity{status.st_dev, status.st_ino};
}

bool IsNumber(const char* name) {
  if (*name == '\0') {
    return false;
  }
  for (const char* c = name; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') {
      return false;
    }
  }
  return true;
}

// The open's own locks are listed in its fdinfo ("lock:\t1: OFDLCK ADVISORY  READ -1 MAJ:MIN:INO
// START END"); the mark is a read lock of the open file description on kClaimingMarkOffset alone.
bool CarriesMark(const std::string& fdinfoPath) {
  std::ifstream info(fdinfoPath);
  const std::string range =
      " " + std::to_string(kClaimingMarkOffset) + " " + std::to_string(kClaimingMarkOffset);
  std::string line;
  while (std::getline(info, line)) {
    if (line.rfind("lock:", 0) == 0 && line.find("OFDLCK") != std::string::npos &&
        line.find("READ") != std::string::npos && line.size() >= range.size() &&
        line.compare(line.size() - range.size(), range.size(), range) == 0) {
      return true;
    }
  }
  return false;
}

// Whether process pid (a directory of procRoot) holds the node unmarked.
bool HoldsUnmarked(const std::string& process, const NodeIdentity& node) {
  DIR* fds = ::opendir((process + "/fd").c_str());
  if (fds == nullptr) {
    return false;  // gone, or not ours to read
  }
  bool holds = false;
  while (const dirent* entry = ::readdir(fds)) {
    if (!IsNumber(entry->d_name)) {
      continue;
    }
    const auto held = IdentityOf(process + "/fd/" + entry->d_name);
    if (held && held->device == node.device && held->inode == node.inode &&
        !CarriesMark(process + "/fdinfo/" + entry->d_name)) {
      holds = true;
      break;
    }
  }
  ::closedir(fds);
  return holds;
}

}  // namespace

bool MarkClaimingOpen(int fd) {
  struct flock mark {};
  mark.l_type = F_RDLCK;
  mark.l_whence = SEEK_SET;
  mark.l_start = kClaimingMarkOffset;
  mark.l_len = 1;
  return ::fcntl(fd, F_OFD_SETLK, &mark) == 0;
}

std::vector<int> UnmarkedHolders(int fd, const std::string& procRoot) {
  std::vector<int> holders;
  const auto node = IdentityOf("/proc/self/fd/" + std::to_string(fd));
  if (!node) {
    return holders;
  }
  DIR* processes = ::opendir(procRoot.c_str());
  if (processes == nullptr) {
    return holders;
  }
  const int self = static_cast<int>(::getpid());
  while (const dirent* entry = ::readdir(processes)) {
    if (!IsNumber(entry->d_name)) {
      continue;
    }
    const int pid = std::atoi(entry->d_name);
    if (pid != self && HoldsUnmarked(procRoot + "/" + entry->d_name, *node)) {
      holders.push_back(pid);
    }
  }
  ::closedir(processes);
  return holders;
}

HolderWatch::HolderWatch(int fd) : fd_(fd) {
  notify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (notify_ < 0) {
    return;
  }
  // Through the descriptor's own link: the watch lands on the node this handle opened, wherever
  // its name led.
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (::inotify_add_watch(notify_, path.c_str(), IN_OPEN) < 0) {
    ::close(notify_);
    notify_ = -1;
  }
}

HolderWatch::~HolderWatch() {
  if (notify_ >= 0) {
    ::close(notify_);
  }
}

bool HolderWatch::OpenedSinceLastLook() {
  if (notify_ < 0) {
    return true;
  }
  bool opened = false;
  alignas(inotify_event) char events[4096];
  for (;;) {
    const ssize_t n = ::read(notify_, events, sizeof events);
    if (n > 0) {
      opened = true;  // only opens are watched; whose they were, /proc tells
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    // Drained (EAGAIN); an overflowed or broken watch counts as an open.
    return opened || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
  }
}

bool HolderWatch::Alone() {
  if (!alone_) {
    return false;
  }
  const bool opened = OpenedSinceLastLook();
  if (looked_ && !opened) {
    return true;
  }
  looked_ = true;
  alone_ = UnmarkedHolders(fd_).empty();
  return alone_;
}

}  // namespace linux_win
