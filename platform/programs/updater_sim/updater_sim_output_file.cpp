/*
 * Passes what is streamed into it on to a C file and keeps the reason of the first failure. Stream
 * calls reach Write and Flush through Buffer, and both leave the file alone once an error is
 * recorded, until Open starts afresh.
 */
#include "platform/programs/updater_sim/updater_sim_output_file.h"

#include <cerrno>
#include <cstring>

namespace updater_sim {

std::FILE* OpenOutputPlain(const char* path) {
  return std::fopen(path, "wb");
}

// The base is built before buffer_ exists, so it starts without a buffer; setting one here also
// clears the badbit that the null buffer caused.
OutputFile::OutputFile() : std::ostream(nullptr) {
  rdbuf(&buffer_);
}

OutputFile::~OutputFile() {
  Close();
}

bool OutputFile::Open(const std::string& path, OpenOutput open) {
  Close();
  error_.clear();
  clear();
  errno = 0;
  file_ = (open != nullptr ? open : &OpenOutputPlain)(path.c_str());
  if (file_ == nullptr) {
    Failed(errno);
    return false;
  }
  return true;
}

void OutputFile::Failed(int error) {
  if (error_.empty()) {
    error_ = error != 0 ? std::strerror(error) : "write failed";
  }
  setstate(std::ios::badbit);
}

OutputFile::Buffer::int_type OutputFile::Buffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) {
    return traits_type::not_eof(c);
  }
  const char byte = traits_type::to_char_type(c);
  return owner_.Write(&byte, 1) == 1 ? c : traits_type::eof();
}

std::streamsize OutputFile::Buffer::xsputn(const char* s, std::streamsize n) {
  return owner_.Write(s, n);
}

int OutputFile::Buffer::sync() {
  return owner_.Flush() ? 0 : -1;
}

std::streamsize OutputFile::Write(const char* s, std::streamsize n) {
  if (file_ == nullptr || !error_.empty()) {
    return 0;
  }
  // Zeroed so that an old errno cannot pass for the cause; Failed words a zero as "write failed".
  errno = 0;
  const std::size_t written = std::fwrite(s, 1, static_cast<std::size_t>(n), file_);
  if (written != static_cast<std::size_t>(n)) {
    Failed(errno);
  }
  return static_cast<std::streamsize>(written);
}

bool OutputFile::Flush() {
  if (file_ != nullptr && error_.empty()) {
    errno = 0;
    if (std::fflush(file_) != 0) {
      Failed(errno);
    }
  }
  return error_.empty();
}

bool OutputFile::Close() {
  if (file_ == nullptr) {
    return error_.empty();
  }
  Flush();
  errno = 0;
  if (std::fclose(file_) != 0) {
    Failed(errno);
  }
  // Dropped even when fclose failed, because the C file may not be used after that call.
  file_ = nullptr;
  return error_.empty();
}

}  // namespace updater_sim
