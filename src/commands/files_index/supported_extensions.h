// The fixed catalogue of file extensions offered to the page: four categories
// and their union, each sorted by bytes and free of repeats.
#pragma once

#include <string>
#include <vector>

#include "lib/json.h"

namespace tsl {

struct SupportedExtensions {
  std::vector<std::string> images;
  std::vector<std::string> videos;
  std::vector<std::string> audio;
  std::vector<std::string> documents;
  std::vector<std::string> all_extensions;
};

// Builds the catalogue afresh (nothing is cached).
SupportedExtensions supported_extensions();

Json to_json(const SupportedExtensions& catalogue);

}  // namespace tsl
