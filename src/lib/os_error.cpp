#include "lib/os_error.h"

#include <cstring>

namespace tsl {

std::string os_error_text(int errnum) {
  char buf[256];
  // GNU strerror_r returns the message, which may or may not use buf.
  const char* message = strerror_r(errnum, buf, sizeof buf);
  return std::string(message) + " (os error " + std::to_string(errnum) + ")";
}

}  // namespace tsl
