// A file opened for reading by one holder and read by another: the descriptor closes when
// the last holder lets it go. The control server opens a file beneath its read root and
// hands it on, so that the open reads that file and no other that its path could name by
// then.
#pragma once

namespace brevanto {

class OpenedFile {
 public:
  explicit OpenedFile(int fd) : fd_(fd) {}
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;
  ~OpenedFile();
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace brevanto
