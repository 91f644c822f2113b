// Other programs holding a controller's node open. The claim (flock) keeps this system's programs
// apart, but a browser's WebHID, Wine's device host and any other program open the node without
// it and may write through it at any moment: two writers in one bootloader leave it started on a
// corrupted flash, and a bootloader without a final checksum tells neither of them. So a handle
// transfers only while no other process holds its node without taking the claim: looked for in
// /proc before its first transfer, and again before every later one whenever the node was opened
// since the last look.
#pragma once

#include <string>
#include <vector>

namespace linux_win {

// The byte the mark locks: far past any report, and at an offset no other program's lock protocol
// uses (database files lock bytes at 1 GiB).
constexpr long long kClaimingMarkOffset = 0x55504454;

// Marks a descriptor of a node as an open of a program that claims the node before it transfers,
// so that the others do not count it as a holder: a read lock of its own open file description on
// one byte far past any report (every such open can hold it at once; it never keeps anyone from
// anything, and /proc/PID/fdinfo shows it). False when the node takes no such lock.
bool MarkClaimingOpen(int fd);

// The processes other than this one holding the node of fd open without the mark, as procRoot
// (/proc) shows them: a process whose descriptors this user may not read is not seen.
std::vector<int> UnmarkedHolders(int fd, const std::string& procRoot = "/proc");

// Keeps watch on one claimed node for other holders.
class HolderWatch {
 public:
  // Starts watching the node of fd for opens; the first look follows the start, so an open in
  // between is seen either way.
  explicit HolderWatch(int fd);
  ~HolderWatch();
  HolderWatch(const HolderWatch&) = delete;
  HolderWatch& operator=(const HolderWatch&) = delete;

  // True while no other process has held the node without the mark since the watch began. Looks
  // through /proc the first time and whenever the node was opened since the last look (every
  // time when opens cannot be watched). Once another holder was seen the answer stays false: it
  // may have written already, and its leaving undoes nothing.
  bool Alone();

 private:
  bool OpenedSinceLastLook();

  int fd_;
  int notify_ = -1;  // inotify descriptor, -1 when opens cannot be watched
  bool looked_ = false;
  bool alone_ = true;
};

}  // namespace linux_win
