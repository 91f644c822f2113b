// A file a run of updater-sim writes (the trace): a stream over a C file that remembers the first
// write that failed, so that a trace cut short by a full disk or a broken device is reported, not
// taken for a whole one.
#pragma once

#include <cstdio>
#include <ostream>
#include <streambuf>
#include <string>

namespace updater_sim {

// Opens path for writing from its start, binary; nullptr with errno set when it cannot. A
// platform may give its own (the Linux program opens it close-on-exec, so that a device model
// started later does not inherit it).
using OpenOutput = std::FILE* (*)(const char* path);
std::FILE* OpenOutputPlain(const char* path);

class OutputFile : public std::ostream {
 public:
  OutputFile();
  ~OutputFile() override;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // False, with Error() saying why, when the file cannot be opened.
  bool Open(const std::string& path, OpenOutput open);
  bool IsOpen() const { return file_ != nullptr; }
  // Writes out what is buffered; false when any write so far failed.
  bool Flush();
  // Flushes and closes; false when any write, the flush or the close failed.
  bool Close();
  // The first failure, as the C library words it; empty while everything was written.
  const std::string& Error() const { return error_; }

 private:
  // The stream's buffer: every character goes straight to the C file, which buffers it.
  class Buffer : public std::streambuf {
   public:
    explicit Buffer(OutputFile& owner) : owner_(owner) {}

   private:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;
    OutputFile& owner_;
  };

  std::streamsize Write(const char* s, std::streamsize n);
  void Failed(int error);

  Buffer buffer_{*this};
  std::FILE* file_ = nullptr;
  std::string error_;
};

}  // namespace updater_sim
