/*
 * Closes the held descriptor once; a negative one is skipped.
 */
#include "format/store/opened_file.hpp"

#include <unistd.h>

namespace brevanto {

OpenedFile::~OpenedFile() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace brevanto
