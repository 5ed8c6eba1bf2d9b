// File-system error texts as the page sees them: the system's message
// followed by " (os error N)", for example
// "No such file or directory (os error 2)".
#pragma once

#include <string>
#include <system_error>

namespace tsl {

std::string os_error_text(int errnum);
inline std::string os_error_text(const std::error_code& ec) { return os_error_text(ec.value()); }

// True for the errors that stand for Windows' access denied here.
inline bool is_access_denied(int errnum) { return errnum == EACCES || errnum == EPERM; }

}  // namespace tsl
