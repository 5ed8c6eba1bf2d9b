/*
 * Reports success at once, leaving both arguments unused.
 */
#include "lib/startup.h"

namespace tsl {

Status setup_app(App&, const std::optional<std::filesystem::path>&) { return ok_status(); }

}  // namespace tsl
