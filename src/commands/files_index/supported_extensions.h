// The fixed catalogue of file extensions offered to the page: four categories
// and their union, each sorted by bytes and free of repeats.
#pragma once

#include <string>
#include <vector>

#include "lib/record.h"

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

}  // namespace tsl

// Written with the keys images, videos, audio, documents, allExtensions.
template <>
struct tsl::de::Record<tsl::SupportedExtensions> {
  using S = SupportedExtensions;
  static constexpr std::string_view name = "SupportedExtensions";
  static inline const auto fields =
      std::make_tuple(required("images", &S::images), required("videos", &S::videos), required("audio", &S::audio),
                      required("documents", &S::documents), required("allExtensions", &S::all_extensions));
};
