// Audio and image fixtures made during the test run with Debian's encoders
// (sox, lame, flac, oggenc, opusenc, wavpack, ffmpeg), and an independent
// reader of what ends up in them: Debian's python3 with mutagen.
//
//   fs::path mp3 = tsl::testing::audio_fixture(dir, "mp3");   // a fresh copy
//   Json tags = tsl::testing::mutagen_tags(mp3);              // AudioTags keys
//
// Each kind is encoded once per test process (into a folder that lives until
// the process ends) and copied for every caller.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/json.h"
#include "process.h"
#include "temp_dir.h"

namespace tsl::testing {

namespace fs = std::filesystem;

// The containers of the fixtures, by the extension they get. Debian has no
// Monkey's Audio encoder: the .ape fixture is a stream header (version 3.99,
// one second at 44.1 kHz) over silent frame bytes, enough for the tag
// library and mutagen, though no decoder plays it.
inline const std::vector<std::string>& audio_kinds() {
  static const std::vector<std::string> kinds = {"mp3", "flac", "ogg", "opus", "m4a", "wav", "aiff", "wv", "wma", "ape"};
  return kinds;
}

inline ProcessResult run_shell(const std::string& script) { return run_process({"/bin/sh", "-c", script}); }

// A one-second (or `seconds`) tone of the given kind, untagged (apart from
// what the encoder adds), made once per process per (kind, seconds).
inline fs::path encoded_fixture(const std::string& kind, int seconds = 1) {
  static TempDir* store = new TempDir;  // left for the process's end
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  fs::path out = *store / ("tone" + std::to_string(seconds) + "." + kind);
  if (fs::exists(out)) return out;
  fs::path wav = *store / ("tone" + std::to_string(seconds) + ".src.wav");
  const std::string q = "'" + out.string() + "'", w = "'" + wav.string() + "'";
  std::string script = "[ -f " + w + " ] || sox -n -r 44100 -c 2 -b 16 " + w + " synth " +
                       std::to_string(seconds) + " sine 440 2>&1; ";
  if (kind == "mp3") script += "lame --quiet -b 128 " + w + " " + q;
  else if (kind == "mp3v1") script += "lame --quiet -b 128 --id3v1-only --tt 'Old Title' --ta 'Old Artist' --tl 'Old Album' --ty 1999 --tn 7 --tc 'Old comment' " + w + " " + q;
  else if (kind == "flac") script += "flac --silent -o " + q + " " + w;
  else if (kind == "ogg") script += "oggenc --quiet -o " + q + " " + w;
  else if (kind == "oga") script += "flac --silent --ogg -o " + q + " " + w;
  else if (kind == "opus") script += "opusenc --quiet " + w + " " + q;
  else if (kind == "wv") script += "wavpack -q -y " + w + " -o " + q;
  else if (kind == "m4a") script += "ffmpeg -v error -y -i " + w + " -c:a aac -b:a 96k " + q;
  else if (kind == "aiff") script += "ffmpeg -v error -y -i " + w + " -c:a pcm_s16be " + q;
  else if (kind == "wma") script += "ffmpeg -v error -y -i " + w + " -c:a wmav2 " + q;
  else if (kind == "wav") script += "cp " + w + " " + q;
  else if (kind == "ape")
    script += "/usr/bin/python3 -c 'import struct,sys; n=4096; open(sys.argv[1],\"wb\").write(b\"MAC \" + "
              "struct.pack(\"<HHIIIIIII\", 3990, 0, 52, 24, 4, 0, n, 0, 0) + bytes(16) + "
              "struct.pack(\"<HHIIIHHI\", 2000, 0, 73728, " + std::to_string(44100 * seconds) +
              ", 1, 16, 2, 44100) + bytes(4 + n))' " + q;
  auto r = run_shell(script + " 2>&1");
  if (r.status != 0 || !fs::exists(out)) throw std::runtime_error("fixture " + kind + " failed: " + r.out + r.err);
  return out;
}

// A fresh copy of the fixture in `dir`, named `name` (default tone.<kind>).
inline fs::path audio_fixture(const TempDir& dir, const std::string& kind, std::string name = "", int seconds = 1) {
  fs::path source = encoded_fixture(kind, seconds);
  if (name.empty()) name = "tone." + (kind == "mp3v1" ? std::string("mp3") : kind);
  fs::path out = dir / name;
  fs::copy_file(source, out, fs::copy_options::overwrite_existing);
  return out;
}

// A small image of the given kind (png, jpg, gif, bmp, webp) made by ffmpeg.
inline fs::path image_fixture(const TempDir& dir, const std::string& kind, const std::string& colour = "red") {
  fs::path out = dir / ("cover-" + colour + "." + kind);
  auto r = run_shell("ffmpeg -v error -y -f lavfi -i color=" + colour + ":s=16x12 -frames:v 1 '" + out.string() +
                     "' 2>&1");
  if (r.status != 0 || !fs::exists(out)) throw std::runtime_error("image " + kind + " failed: " + r.out);
  return out;
}

// The mutagen side: a python program that reads a file the way a tag editor
// would and prints JSON.
inline const char* kMutagenReader = R"PY(
import sys, json, base64, struct, mutagen
from mutagen.id3 import ID3
from mutagen.flac import Picture
path, mode = sys.argv[1], sys.argv[2]
f = mutagen.File(path)
if f is None:
    print(json.dumps({"error": "unreadable"})); sys.exit(0)
kind = type(f).__name__
tags = f.tags
def first(v):
    if v is None: return None
    if isinstance(v, list): v = v[0] if v else None
    if v is None: return None
    if hasattr(v, "text"): v = v.text[0] if v.text else None
    if hasattr(v, "value"): v = v.value
    return None if v is None or str(v) == "" else str(v)
def num(s):
    if s is None: return None
    s = str(s).strip()
    if not s.isdigit() or int(s) == 0: return None
    return int(s)
def pair(s):
    if s is None: return (None, None)
    a, _, b = str(s).partition("/")
    return (num(a), num(b))
out = {k: None for k in ["title","artist","album","album_artist","genre","year","track","track_total","disc","comment","composer"]}
pics = []
if tags is None:
    pass
elif isinstance(tags, ID3) or kind in ("MP3", "WAVE", "AIFF"):
    g = lambda k: first(tags.get(k))
    out.update(title=g("TIT2"), artist=g("TPE1"), album=g("TALB"), album_artist=g("TPE2"), genre=g("TCON"), composer=g("TCOM"))
    out["year"] = num((g("TDRC") or "")[:4])
    out["track"], out["track_total"] = pair(g("TRCK"))
    out["disc"] = pair(g("TPOS"))[0]
    comms = tags.getall("COMM")
    out["comment"] = comms[0].text[0] if comms else None
    pics = [(p.type == 3, p.mime, p.data) for p in tags.getall("APIC")]
elif kind in ("FLAC", "OggVorbis", "OggOpus", "OggFLAC"):
    g = lambda k: first(tags.get(k))
    out.update(title=g("title"), artist=g("artist"), album=g("album"), album_artist=g("albumartist"), genre=g("genre"), comment=g("comment"), composer=g("composer"))
    out["year"] = num((g("date") or "")[:4])
    out["track"], t2 = pair(g("tracknumber"))
    out["track_total"] = num(g("tracktotal")) or t2
    out["disc"] = pair(g("discnumber"))[0]
    if kind == "FLAC":
        pics = [(p.type == 3, p.mime, p.data, [p.width, p.height, p.depth, p.colors]) for p in f.pictures]
    else:
        for b in tags.get("metadata_block_picture", []):
            p = Picture(base64.b64decode(b)); pics.append((p.type == 3, p.mime, p.data, [p.width, p.height, p.depth, p.colors]))
elif kind == "MP4":
    g = lambda k: first(tags.get(k))
    out.update(title=g("\xa9nam"), artist=g("\xa9ART"), album=g("\xa9alb"), album_artist=g("aART"), genre=g("\xa9gen"), comment=g("\xa9cmt"), composer=g("\xa9wrt"))
    out["year"] = num((g("\xa9day") or "")[:4])
    if "trkn" in tags: out["track"], out["track_total"] = [x or None for x in tags["trkn"][0]]
    if "disk" in tags: out["disc"] = tags["disk"][0][0] or None
    fmts = {13: "image/jpeg", 14: "image/png", 27: "image/bmp", 12: "image/gif"}
    pics = [(i == 0, fmts.get(c.imageformat, ""), bytes(c)) for i, c in enumerate(tags.get("covr", []))]
elif kind in ("WavPack", "MonkeysAudio"):
    g = lambda k: first(tags.get(k))
    out.update(title=g("Title"), artist=g("Artist"), album=g("Album"), album_artist=g("Album Artist"), genre=g("Genre"), comment=g("Comment"), composer=g("Composer"))
    out["year"] = num((g("Year") or "")[:4])
    out["track"], out["track_total"] = pair(g("Track"))
    out["disc"] = pair(g("Disc"))[0]
    for k in tags.keys():
        if k.lower().startswith("cover art"):
            v = tags[k].value; pics.append((k.lower() == "cover art (front)", "", v[v.index(b"\0") + 1:]))
elif kind == "ASF":
    g = lambda k: first(tags.get(k))
    out.update(title=g("Title"), artist=g("Author"), album=g("WM/AlbumTitle"), album_artist=g("WM/AlbumArtist"), genre=g("WM/Genre"), comment=g("Description"), composer=g("WM/Composer"))
    out["year"] = num((g("WM/Year") or "")[:4])
    out["track"], t2 = pair(g("WM/TrackNumber"))
    out["track_total"] = num(g("TotalTracks")) or t2
    out["disc"] = pair(g("WM/PartOfSet"))[0]
    for a in tags.get("WM/Picture", []):
        v = a.value; ptype = v[0]; size = struct.unpack("<I", v[1:5])[0]; rest = v[5:]
        end = 0
        while rest[end:end+2] != b"\0\0": end += 2
        mime = rest[:end].decode("utf-16-le"); rest = rest[end+2:]
        end = 0
        while rest[end:end+2] != b"\0\0": end += 2
        pics.append((ptype == 3, mime, rest[end+2:end+2+size]))
if kind == "MP3":
    with open(path, "rb") as fh:
        fh.seek(-128, 2); out["id3v1"] = fh.read(3) == b"TAG"
out["kind"] = kind
out["length"] = round(f.info.length, 2)
if mode == "art":
    out = {"count": len(pics), "fronts": sum(1 for p in pics if p[0]),
           "pictures": [dict({"front": p[0], "mime": p[1], "data": base64.b64encode(p[2]).decode()},
                             **({"size": p[3]} if len(p) > 3 else {})) for p in pics]}
print(json.dumps(out))
)PY";

// mode "tags": the AudioTags keys (plus "kind", "length" and, for ID3,
// "id3v1": whether an ID3v1 tag is at the end); mode "art": {count, fronts,
// pictures: [{front, mime, data (Base64)}]}, where a FLAC picture (FLAC,
// Ogg) adds "size": [width, height, depth, colours] as its block records.
// WMA's track total is read from "TotalTracks", as beets and Picard keep it.
inline Json mutagen_read(const fs::path& file, const std::string& mode = "tags") {
  auto r = run_process({"/usr/bin/python3", "-c", kMutagenReader, file.string(), mode});
  if (r.status != 0) return Json{{"error", r.err}};
  return Json::parse(r.out, nullptr, false);
}

inline std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// True iff ffmpeg decodes the whole file without an error.
inline bool decodes_cleanly(const fs::path& file) {
  auto r = run_process({"/usr/bin/ffmpeg", "-v", "error", "-i", file.string(), "-f", "null", "-"});
  return r.status == 0 && r.err.empty();
}

}  // namespace tsl::testing
