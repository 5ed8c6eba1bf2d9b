#include "commands/photo/commands.h"

namespace tsl {
namespace {

template <class T>
Json or_null(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

Reply read_exif(Invocation& inv) {
  auto path = inv.arg<std::string>("path");
  if (!path) return path.err();
  auto exif = media::read_exif(*path);
  if (!exif) return exif.err();
  return to_json(*exif);
}

const CommandSpec kCommands[] = {
    {"read_exif", RunKind::kSync, &read_exif},
};

}  // namespace

Json to_json(const media::ExifData& e) {
  Json out = Json::object();
  out["date_taken"] = or_null(e.date_taken);
  out["camera_make"] = or_null(e.camera_make);
  out["camera_model"] = or_null(e.camera_model);
  out["width"] = or_null(e.width);
  out["height"] = or_null(e.height);
  out["gps_lat"] = or_null(e.gps_lat);
  out["gps_lon"] = or_null(e.gps_lon);
  return out;
}

std::span<const CommandSpec> photo_commands() { return kCommands; }

}  // namespace tsl
