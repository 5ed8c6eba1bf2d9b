// Standard Base64 (RFC 4648 alphabet, with "=" padding, no line breaks).
//
//   base64_encode("hi") == "aGk="
//
// Pure and thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace tsl {

std::string base64_encode(std::string_view bytes);

}  // namespace tsl
