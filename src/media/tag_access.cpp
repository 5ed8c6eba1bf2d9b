#include "media/tag_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/asfpicture.h>
#include <taglib/asftag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/tdebuglistener.h>
#include <taglib/tfilestream.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "lib/os_error.h"
#include "lib/path_text.h"
#include "media/file_open.h"
#include "media/image_type.h"
#include "media/read_stream.h"

namespace tsl::media {
namespace {

using TagLib::ByteVector;
using TagLib::String;

// The library's diagnostics would go to stderr; this program writes none.
class SilentListener : public TagLib::DebugListener {
 public:
  void printMessage(const String&) override {}
};

// TagLib holds one debug listener for the whole process, as a bare pointer, so the listener is
// static and outlives the call. Both open functions call this before they touch the library;
// call_once makes that harmless from several threads.
void silence_library() {
  static std::once_flag once;
  static SilentListener listener;
  std::call_once(once, [] { TagLib::setDebugListener(&listener); });
}

// Built with an explicit length, so zero bytes inside image data are kept rather than ending the
// text.
std::string bytes(const ByteVector& v) { return std::string(v.data(), v.size()); }
ByteVector to_bytes(const std::string& s) { return ByteVector(s.data(), static_cast<unsigned>(s.size())); }
String utf8(const std::string& s) { return String(s, String::UTF8); }

// The stored MIME type, or the one the bytes show when none is stored.
AudioPicture make_picture(const String& mime, const ByteVector& data) {
  AudioPicture p{mime.to8Bit(true), bytes(data)};
  // Bytes that sniff_image does not recognise get the MIME type of a default ImageType, so this
  // step never fails.
  if (p.mime_type.empty()) p.mime_type = sniff_image(p.data).value_or(ImageType{}).mime_type;
  return p;
}

// ---- ID3v2: MP3, WAV, AIFF ----

// A second tag of the file that follows the ID3v2 tag: an MP3's APE tag and
// ID3v1, a WAV's RIFF INFO. The first that holds a field is read when the
// ID3v2 tag holds none.
class MirrorTag {
 public:
  virtual ~MirrorTag() = default;
  virtual TagLib::PropertyMap properties() const = 0;
  // Makes the fields this tag can hold equal to `v2`'s.
  virtual void follow(TagLib::ID3v2::Tag& v2) = 0;
  // Empties the second tag along with the ID3v2 tag; otherwise its old values would reappear
  // through Id3v2Chosen::properties() once the ID3v2 tag has no fields.
  virtual void clear() = 0;
};

class Id3v1Mirror : public MirrorTag {
 public:
  explicit Id3v1Mirror(TagLib::ID3v1::Tag* v1) : v1_(v1) {}
  TagLib::PropertyMap properties() const override { return v1_->properties(); }
  // The last argument asks for overwriting: a field that is empty in the ID3v2 tag also becomes
  // empty here. Without it, only fields still empty in ID3v1 would be filled and old values would
  // stay.
  void follow(TagLib::ID3v2::Tag& v2) override { TagLib::Tag::duplicate(&v2, v1_, true); }
  void clear() override {
    v1_->setTitle(String());
    v1_->setArtist(String());
    v1_->setAlbum(String());
    v1_->setComment(String());
    v1_->setGenre(String());
    // ID3v1 has no separate "unset" for numbers; zero stands for no year and no track.
    v1_->setYear(0);
    v1_->setTrack(0);
  }

 private:
  TagLib::ID3v1::Tag* v1_;
};

// Removes every item of an APE tag, texts and pictures.
void remove_items(TagLib::APE::Tag& tag) {
  std::vector<String> keys;
  for (const auto& [key, item] : tag.itemListMap()) keys.push_back(key);
  for (const auto& key : keys) tag.removeItem(key);
}

// The APE tag's items of the common fields, by property and under the names
// the APE tag's own readers use; its other items (ReplayGain, pictures) stay
// as they are and are not read.
class ApeMirror : public MirrorTag {
 public:
  explicit ApeMirror(TagLib::APE::Tag* ape) : ape_(ape) {}
  TagLib::PropertyMap properties() const override {
    TagLib::PropertyMap out;
    const auto& items = ape_->itemListMap();
    for (const auto& [key, name] : kFields) {
      auto it = items.find(String(name).upper());
      if (it != items.end() && it->second.type() == TagLib::APE::Item::Text && !it->second.values().isEmpty())
        out.replace(key, it->second.values());
    }
    return out;
  }
  void follow(TagLib::ID3v2::Tag& v2) override {
    const TagLib::PropertyMap fields = v2.properties();
    for (const auto& [key, name] : kFields) {
      auto it = fields.find(key);
      if (it == fields.end() || it->second.isEmpty()) ape_->removeItem(name);
      else ape_->setItem(name, TagLib::APE::Item(name, it->second));
    }
  }
  void clear() override { remove_items(*ape_); }

 private:
  static constexpr std::pair<const char*, const char*> kFields[] = {
      {"TITLE", "Title"},   {"ARTIST", "Artist"},       {"ALBUM", "Album"},      {"ALBUMARTIST", "Album Artist"},
      {"GENRE", "Genre"},   {"DATE", "Year"},           {"TRACKNUMBER", "Track"}, {"DISCNUMBER", "Disc"},
      {"COMMENT", "Comment"}, {"COMPOSER", "Composer"},
  };
  TagLib::APE::Tag* ape_;
};

// RIFF INFO fields by property; the date and the track as texts, so that a
// full date ("2021-03-04") and "n/m" pass whole. The track is read from
// ITRK when IPRT is absent.
class InfoMirror : public MirrorTag {
 public:
  explicit InfoMirror(TagLib::RIFF::Info::Tag* info) : info_(info) {}
  TagLib::PropertyMap properties() const override {
    TagLib::PropertyMap out;
    for (const auto& [key, id] : kFields) {
      String value = info_->fieldText(id);
      // The id is wrapped in a string_view so that the text is compared, not the pointers. With
      // IPRT absent and ITRK holding "7", TRACKNUMBER comes out as "7".
      if (value.isEmpty() && std::string_view(id) == "IPRT") value = info_->fieldText("ITRK");
      if (!value.isEmpty()) out.replace(key, TagLib::StringList(value));
    }
    return out;
  }
  // Reads the fields back from the ID3v2 tag, so it must run after that tag has been changed. An
  // INFO field holds one text, so only the first value is kept: ARTIST with "A" and "B" is stored
  // as "A". A property that is missing gives an empty text, which removes the INFO field.
  void follow(TagLib::ID3v2::Tag& v2) override {
    const TagLib::PropertyMap fields = v2.properties();
    for (const auto& [key, id] : kFields) {
      auto it = fields.find(key);
      info_->setFieldText(id, it == fields.end() || it->second.isEmpty() ? String() : it->second.front());
    }
    // The track now lives in IPRT alone. A leftover ITRK would be picked up by the fallback in
    // properties() as soon as the track was removed, and bring the old number back.
    info_->removeField("ITRK");
  }
  void clear() override {
    // The ids are collected first, because removeField changes the map that the loop would be
    // walking.
    std::vector<ByteVector> ids;
    for (const auto& [id, text] : info_->fieldListMap()) ids.push_back(id);
    for (const auto& id : ids) info_->removeField(id);
  }

 private:
  // The mapping used in both directions, by properties() and follow(). INFO fields outside it are
  // not shown and not changed by follow(), apart from ITRK; clear() removes them too.
  static constexpr std::pair<const char*, const char*> kFields[] = {
      {"TITLE", "INAM"}, {"ARTIST", "IART"}, {"ALBUM", "IPRD"},       {"GENRE", "IGNR"},
      {"DATE", "ICRD"},  {"COMMENT", "ICMT"}, {"TRACKNUMBER", "IPRT"},
  };
  TagLib::RIFF::Info::Tag* info_;
};

// The version a saved ID3v2 tag is written in: v2.3 stays v2.3; v2.4, a
// v2.2 (which the library cannot write) and a new tag are written as v2.4.
TagLib::ID3v2::Version kept_version(bool had_tag, TagLib::ID3v2::Tag* tag) {
  // The tag pointer is checked before its header is read, since a file without an ID3v2 tag may
  // give null. The header describes the tag as it was read, so this has to be asked before a save.
  return had_tag && tag != nullptr && tag->header()->majorVersion() == 3 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4;
}

using Mirrors = std::vector<std::unique_ptr<MirrorTag>>;

class Id3v2Chosen : public ChosenTag {
 public:
  // `mirrors` are the file's APE, ID3v1 or INFO tags that it has, in the
  // order they are read.
  Id3v2Chosen(TagLib::ID3v2::Tag* v2, Mirrors mirrors, std::function<bool()> save)
      : v2_(v2), mirrors_(std::move(mirrors)), save_(std::move(save)) {}

  TagLib::PropertyMap properties() const override {
    TagLib::PropertyMap own = v2_->properties();
    for (const auto& mirror : mirrors_) {
      if (!own.isEmpty()) break;
      own = mirror->properties();
    }
    return own;
  }
  void set_properties(const TagLib::PropertyMap& fields) override {
    v2_->setProperties(fields);
    for (const auto& mirror : mirrors_) mirror->follow(*v2_);
  }
  std::vector<TaggedPicture> pictures() const override {
    std::vector<TaggedPicture> out;
    for (auto* frame : v2_->frameList("APIC"))
      if (auto* apic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame))
        out.push_back({apic->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover,
                       make_picture(apic->mimeType(), apic->picture())});
    return out;
  }
  Status set_front_cover(const AudioPicture& picture) override {
    for (auto* frame : frames_of("APIC")) {
      auto* apic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
      if (apic && apic->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover) v2_->removeFrame(frame);
    }
    auto* apic = new TagLib::ID3v2::AttachedPictureFrame;
    apic->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    apic->setMimeType(utf8(picture.mime_type));
    apic->setPicture(to_bytes(picture.data));
    v2_->addFrame(apic);
    return ok_status();
  }
  void clear() override {
    for (auto* frame : frames_of(nullptr)) v2_->removeFrame(frame);
    for (const auto& mirror : mirrors_) mirror->clear();
  }
  bool save() override { return save_(); }

 private:
  // A plain copy of the frame pointers: a copy of the library's own list
  // would share its ownership of the frames and free them a second time.
  std::vector<TagLib::ID3v2::Frame*> frames_of(const char* id) const {
    // The copied pointers do not own the frames, and one that has been passed to removeFrame must
    // not be used again. A null `id` selects all frames.
    std::vector<TagLib::ID3v2::Frame*> out;
    for (auto* frame : id ? v2_->frameList(id) : v2_->frameList()) out.push_back(frame);
    return out;
  }

  TagLib::ID3v2::Tag* v2_;
  Mirrors mirrors_;
  // Bound in chosen_tag, because each ID3v2 container has its own save call with its own
  // arguments. It holds a raw pointer to the file.
  std::function<bool()> save_;
};

// ---- Xiph comment: FLAC, Ogg Vorbis, Opus, FLAC in Ogg ----

class XiphChosen : public ChosenTag {
 public:
  // `flac` is set for a native FLAC file, whose pictures are blocks of
  // their own rather than comment fields.
  XiphChosen(TagLib::Ogg::XiphComment* comment, TagLib::FLAC::File* flac, TagLib::File* file)
      : comment_(comment), flac_(flac), file_(file) {}

  TagLib::PropertyMap properties() const override { return comment_->properties(); }
  void set_properties(const TagLib::PropertyMap& fields) override { comment_->setProperties(fields); }
  bool track_total_apart() const override { return true; }
  std::vector<TaggedPicture> pictures() const override {
    std::vector<TaggedPicture> out;
    for (auto* p : picture_list())
      out.push_back({p->type() == TagLib::FLAC::Picture::FrontCover, make_picture(p->mimeType(), p->data())});
    return out;
  }
  // Replaces all front covers by one and keeps the other pictures. Removal and addition must both
  // go to the place picture_list() reads from: the FLAC blocks when flac_ is set, the comment
  // otherwise.
  Status set_front_cover(const AudioPicture& picture) override {
    for (auto* p : picture_list())
      if (p->type() == TagLib::FLAC::Picture::FrontCover) {
        // The second argument also deletes the picture object, so `p` is dead after this and only
        // the copied list lets the loop continue.
        if (flac_) flac_->removePicture(p, true);
        else comment_->removePicture(p, true);
      }
    auto* p = new TagLib::FLAC::Picture;
    p->setType(TagLib::FLAC::Picture::FrontCover);
    p->setMimeType(utf8(picture.mime_type));
    p->setData(to_bytes(picture.data));
    // If the image's geometry cannot be read, width, height, depth and colour count stay at their
    // default of zero and the picture is still stored.
    if (auto g = image_geometry(picture.data)) {
      p->setWidth(static_cast<int>(g->width));
      p->setHeight(static_cast<int>(g->height));
      p->setColorDepth(static_cast<int>(g->depth));
      p->setNumColors(static_cast<int>(g->colours));
    }
    // Ownership of the picture passes to the file or the comment here.
    if (flac_) flac_->addPicture(p);
    else comment_->addPicture(p);
    return ok_status();
  }
  void clear() override {
    comment_->removeAllFields();
    // A native FLAC file can hold pictures in its comment as well as in blocks. pictures() shows
    // just the blocks for such a file, but clearing empties both places.
    comment_->removeAllPictures();
    if (flac_) flac_->removePictures();
  }
  bool save() override { return file_->save(); }

 private:
  // A plain copy of the picture pointers (see Id3v2Chosen::frames_of).
  std::vector<TagLib::FLAC::Picture*> picture_list() const {
    std::vector<TagLib::FLAC::Picture*> out;
    for (auto* p : flac_ ? flac_->pictureList() : comment_->pictureList()) out.push_back(p);
    return out;
  }

  // All three pointers are borrowed. For a native FLAC file, flac_ and file_ point to the same
  // object; for the Ogg formats flac_ is null.
  TagLib::Ogg::XiphComment* comment_;
  TagLib::FLAC::File* flac_;
  TagLib::File* file_;
};

// ---- MP4 item list ----

class Mp4Chosen : public ChosenTag {
 public:
  Mp4Chosen(TagLib::MP4::Tag* tag, TagLib::File* file) : tag_(tag), file_(file) {}

  TagLib::PropertyMap properties() const override { return tag_->properties(); }
  void set_properties(const TagLib::PropertyMap& fields) override { tag_->setProperties(fields); }
  std::vector<TaggedPicture> pictures() const override {
    std::vector<TaggedPicture> out;
    for (const auto& art : covers()) {
      AudioPicture p{mime_of(art.format()), bytes(art.data())};
      // An item whose format has no MIME type in mime_of is identified by its bytes instead.
      if (p.mime_type.empty()) p.mime_type = sniff_image(p.data).value_or(ImageType{}).mime_type;
      // MP4 pictures carry no kind; the first one is the front cover.
      out.push_back({out.empty(), std::move(p)});
    }
    return out;
  }
  // Replaces the first cover and keeps the rest in order, matching pictures(), which treats the
  // first as the front: covers A, B with new picture C become C, B.
  Status set_front_cover(const AudioPicture& picture) override {
    const auto format = format_of(picture.mime_type);
    // The format is checked before anything is changed, so a refused type such as "image/webp"
    // leaves the tag as it was. The MIME type must match one of the four texts in format_of
    // exactly, letter case included.
    if (format == TagLib::MP4::CoverArt::Unknown) return Err(kMp4CoverTypeText);
    TagLib::MP4::CoverArtList list = covers();
    TagLib::MP4::CoverArt art(format, to_bytes(picture.data));
    if (list.isEmpty()) list.append(art);
    else list[0] = art;
    tag_->setItem("covr", TagLib::MP4::Item(list));
    return ok_status();
  }
  void clear() override {
    // Keys are copied out first, since removeItem changes the map being walked. The cover item is
    // in the same map, so pictures go as well.
    std::vector<String> keys;
    for (const auto& [key, item] : tag_->itemMap()) keys.push_back(key);
    for (const auto& key : keys) tag_->removeItem(key);
  }
  bool save() override { return file_->save(); }

 private:
  TagLib::MP4::CoverArtList covers() const {
    // The item is looked up only when present; a tag without covers gives an empty list, which
    // both callers accept.
    return tag_->contains("covr") ? tag_->item("covr").toCoverArtList() : TagLib::MP4::CoverArtList();
  }
  static std::string mime_of(TagLib::MP4::CoverArt::Format f) {
    switch (f) {
      case TagLib::MP4::CoverArt::JPEG: return "image/jpeg";
      case TagLib::MP4::CoverArt::PNG: return "image/png";
      case TagLib::MP4::CoverArt::BMP: return "image/bmp";
      case TagLib::MP4::CoverArt::GIF: return "image/gif";
      default: return "";
    }
  }
  static TagLib::MP4::CoverArt::Format format_of(const std::string& mime) {
    if (mime == "image/jpeg") return TagLib::MP4::CoverArt::JPEG;
    if (mime == "image/png") return TagLib::MP4::CoverArt::PNG;
    if (mime == "image/bmp") return TagLib::MP4::CoverArt::BMP;
    if (mime == "image/gif") return TagLib::MP4::CoverArt::GIF;
    return TagLib::MP4::CoverArt::Unknown;
  }

  TagLib::MP4::Tag* tag_;
  TagLib::File* file_;
};

// ---- APE tag: Monkey's Audio, WavPack ----

class ApeChosen : public ChosenTag {
 public:
  ApeChosen(TagLib::APE::Tag* tag, TagLib::File* file) : tag_(tag), file_(file) {}

  TagLib::PropertyMap properties() const override { return tag_->properties(); }
  void set_properties(const TagLib::PropertyMap& fields) override { tag_->setProperties(fields); }
  std::vector<TaggedPicture> pictures() const override {
    // A picture item holds a file name, a zero byte, then the image.
    std::vector<TaggedPicture> front, others;
    for (const auto& [key, item] : tag_->itemListMap()) {
      if (item.type() != TagLib::APE::Item::Binary || !key.upper().startsWith("COVER ART")) continue;
      ByteVector value = item.binaryData();
      int zero = value.find('\0');
      ByteVector image = zero < 0 ? value : value.mid(static_cast<unsigned>(zero) + 1);
      bool is_front = key.upper() == kFrontKeyUpper;
      (is_front ? front : others).push_back({is_front, make_picture(String(), image)});
    }
    front.insert(front.end(), others.begin(), others.end());
    return front;
  }
  Status set_front_cover(const AudioPicture& picture) override {
    std::string ext = sniff_image(picture.data).value_or(ImageType{}).extension;
    ByteVector value = to_bytes("cover." + (ext.empty() ? std::string("bin") : ext));
    value.append('\0');
    value.append(to_bytes(picture.data));
    tag_->setData(kFrontKey, value);
    return ok_status();
  }
  void clear() override { remove_items(*tag_); }
  bool save() override { return file_->save(); }

 private:
  static constexpr const char* kFrontKey = "Cover Art (Front)";
  static constexpr const char* kFrontKeyUpper = "COVER ART (FRONT)";
  TagLib::APE::Tag* tag_;
  TagLib::File* file_;
};

// ---- ASF tag: WMA ----

// TagLib writes the five texts of the Content Description Object (Title,
// Author, Copyright, Description, Rating) with their closing NUL even when
// empty, and other readers take such a text for an empty attribute. This
// rewrites the object of a saved file with the empty texts left out (length
// 0); the header's size follows. A header that does not parse is left.
void drop_empty_descriptions(TagLib::File& file) {
  // The lengths are given because the bytes contain zeros, which would otherwise end the text
  // early.
  static const ByteVector kHeaderGuid("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16);
  static const ByteVector kDescriptionGuid("\x33\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16);
  file.seek(0);
  const ByteVector head = file.readBlock(30);
  if (head.size() < 30 || head.mid(0, 16) != kHeaderGuid) return;
  const unsigned long long header_size = head.toLongLong(16, false);
  // Walks the objects of the header, the first of which starts at byte 30. The condition leaves
  // room for an object's own 24 bytes, 16 of identifier and 8 of size, and also keeps `header_size
  // - pos` below from wrapping.
  for (unsigned long long pos = 30; pos + 24 <= header_size;) {
    file.seek(static_cast<long>(pos));
    const ByteVector object = file.readBlock(24);
    const unsigned long long size = object.size() < 24 ? 0 : object.toLongLong(16, false);
    // A size of at least 24 guarantees that the walk moves forward, and the upper bound keeps it
    // inside the header. A short read counts as size 0 and ends here too.
    if (size < 24 || size > header_size - pos) return;
    if (object.mid(0, 16) != kDescriptionGuid) {
      pos += size;
      continue;
    }
    const ByteVector body = file.readBlock(static_cast<unsigned long>(size - 24));
    if (body.size() < 10) return;
    ByteVector lengths, texts;
    // The body opens with five two-byte lengths, 10 bytes in all, and the texts follow in the same
    // order.
    unsigned offset = 10;
    bool dropped = false;
    for (unsigned i = 0; i < 5; ++i) {
      const unsigned length = body.toUShort(2 * i, false);
      // Nothing has been written yet, so a length that runs past the body ends the work with the
      // file as saved.
      if (offset + length > body.size()) return;
      ByteVector text = body.mid(offset, length);
      offset += length;
      // A text made of zero bytes alone counts as empty. A title stored as two zero bytes gets
      // length 0 instead of 2; a length that was already 0 is no reason to rewrite.
      if (!text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) { return c == '\0'; })) {
        text.clear();
        dropped = true;
      }
      // A length above 32767 turns negative as a short but keeps the same two bytes, so it is
      // written correctly.
      lengths.append(ByteVector::fromShort(static_cast<short>(text.size()), false));
      texts.append(text);
    }
    if (!dropped || offset != body.size()) return;  // nothing to drop, or bytes this does not know
    ByteVector rebuilt = kDescriptionGuid;
    rebuilt.append(ByteVector::fromLongLong(static_cast<long long>(24 + lengths.size() + texts.size()), false));
    rebuilt.append(lengths);
    rebuilt.append(texts);
    // Cannot wrap, since texts are only ever dropped. With two empty texts of two bytes each, the
    // object and the header both shrink by 4.
    const unsigned long long removed = size - rebuilt.size();
    // Replaces the old object's `size` bytes with the shorter one and moves the rest of the file
    // forward. The header's size field lies before `pos`, so it is still at byte 16 for the write
    // that follows.
    file.insert(rebuilt, static_cast<unsigned long>(pos), static_cast<unsigned long>(size));
    file.seek(16);
    file.writeBlock(ByteVector::fromLongLong(static_cast<long long>(header_size - removed), false));
    return;
  }
}

class AsfChosen : public ChosenTag {
 public:
  AsfChosen(TagLib::ASF::Tag* tag, TagLib::File* file) : tag_(tag), file_(file) {}

  // The track total is the "TotalTracks" attribute, as taggers built on
  // mutagen (beets, Picard) read and write it.
  TagLib::PropertyMap properties() const override {
    TagLib::PropertyMap out = tag_->properties();
    for (const auto& attribute : tag_->attribute(kTotalKey)) {
      const String total = attribute.toString();
      if (!total.isEmpty()) out.replace("TRACKTOTAL", TagLib::StringList(total));
      // Just the first attribute of this name counts, even if its text is empty.
      break;
    }
    return out;
  }
  // Takes the total out before the library sees the fields and stores it itself. TRACKNUMBER 3
  // with TRACKTOTAL 12 passes 3 to the library and writes "12" to TotalTracks; without a total,
  // the attribute is removed so that no old one survives.
  void set_properties(const TagLib::PropertyMap& fields) override {
    TagLib::PropertyMap rest = fields;
    auto total = rest.find("TRACKTOTAL");
    const String total_text = total == rest.end() || total->second.isEmpty() ? String() : total->second.front();
    rest.erase("TRACKTOTAL");
    tag_->setProperties(rest);
    if (total_text.isEmpty()) tag_->removeItem(kTotalKey);
    else tag_->setAttribute(kTotalKey, TagLib::ASF::Attribute(total_text));
  }
  bool track_total_apart() const override { return true; }
  std::vector<TaggedPicture> pictures() const override {
    std::vector<TaggedPicture> out;
    for (const auto& attribute : tag_->attribute(kPictureKey)) {
      TagLib::ASF::Picture p = attribute.toPicture();
      if (!p.isValid()) continue;
      out.push_back({p.type() == TagLib::ASF::Picture::FrontCover, make_picture(p.mimeType(), p.picture())});
    }
    return out;
  }
  // Rebuilds the whole picture attribute: pictures of other kinds are kept in order, and the new
  // front cover goes before them.
  Status set_front_cover(const AudioPicture& picture) override {
    TagLib::ASF::AttributeList kept;
    for (const auto& attribute : tag_->attribute(kPictureKey))
      if (attribute.toPicture().type() != TagLib::ASF::Picture::FrontCover) kept.append(attribute);
    TagLib::ASF::Picture p;
    p.setType(TagLib::ASF::Picture::FrontCover);
    p.setMimeType(utf8(picture.mime_type));
    p.setPicture(to_bytes(picture.data));
    kept.prepend(TagLib::ASF::Attribute(p));
    tag_->setAttribute(kPictureKey, kept);
    return ok_status();
  }
  void clear() override {
    // These five texts are held by the tag apart from its attribute map, so removing the
    // attributes below would not empty them.
    tag_->setTitle(String());
    tag_->setArtist(String());
    tag_->setComment(String());
    tag_->setCopyright(String());
    tag_->setRating(String());
    std::vector<String> keys;
    for (const auto& [key, list] : tag_->attributeListMap()) keys.push_back(key);
    for (const auto& key : keys) tag_->removeItem(key);
  }
  bool save() override {
    if (!file_->save()) return false;
    // Works on the bytes just written, so it must come after a successful save. It reports
    // nothing: a header it leaves alone still counts as saved.
    drop_empty_descriptions(*file_);
    return true;
  }

 private:
  static constexpr const char* kPictureKey = "WM/Picture";
  static constexpr const char* kTotalKey = "TotalTracks";
  TagLib::ASF::Tag* tag_;
  TagLib::File* file_;
};

// ---- containers ----

enum class Container { kMpeg, kFlac, kVorbis, kOpus, kOggFlac, kMp4, kWav, kAiff, kApe, kWavPack, kAsf, kNone };

std::string lower_extension(std::string_view path) {
  std::string ext(path_text::split_name(path.substr(path.rfind('/') + 1)).extension.value_or(""));  // npos + 1 is 0
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

// The codec of an Ogg stream, from the first packet of its first page.
Container ogg_codec(std::string_view head) {
  if (head.size() < 28 || head.substr(0, 4) != "OggS") return Container::kNone;
  // An Ogg page header has 27 fixed bytes, the last of them the number of segments, then one byte
  // per segment. With one segment the packet starts at byte 28, and 36 bytes are needed to compare
  // the longest signature.
  std::size_t start = 27 + static_cast<unsigned char>(head[26]);
  if (head.size() < start + 8) return Container::kNone;
  std::string_view packet = head.substr(start);
  if (packet.substr(0, 7) == "\x01vorbis") return Container::kVorbis;
  if (packet.substr(0, 8) == "OpusHead") return Container::kOpus;
  // The literal is split because F is a hex digit and would be taken into the escape before it.
  if (packet.substr(0, 5) == "\x7f" "FLAC") return Container::kOggFlac;
  return Container::kNone;
}

// The container by the name's extension; `head` gives the file's first
// bytes, asked for only where the extension leaves the codec open.
Container container_of(const std::string& name, const std::function<std::string()>& head) {
  const std::string ext = lower_extension(name);
  if (ext == "mp3") return Container::kMpeg;
  if (ext == "flac") return Container::kFlac;
  // These two extensions are shared by several codecs, so the content decides between them; `head`
  // is not called for other names.
  if (ext == "ogg" || ext == "oga") return ogg_codec(head());
  if (ext == "opus") return Container::kOpus;
  if (ext == "m4a" || ext == "m4b" || ext == "mp4" || ext == "aac") return Container::kMp4;
  if (ext == "wav") return Container::kWav;
  if (ext == "aif" || ext == "aiff" || ext == "aifc") return Container::kAiff;
  if (ext == "ape") return Container::kApe;
  if (ext == "wv") return Container::kWavPack;
  if (ext == "wma" || ext == "asf") return Container::kAsf;
  return Container::kNone;
}

// Enough for ogg_codec to reach its 8 signature bytes behind a page header of up to 93 segments:
// 27 + 93 + 8 = 128.
constexpr std::size_t kHeadBytes = 128;

// One style for all formats, so lengths measured before and after an edit are worked out the same
// way.
constexpr auto kStyle = TagLib::AudioProperties::Fast;

// The library's file does not take ownership of the stream; the caller keeps it alive. Reading of
// audio properties is switched on throughout, because open_over rejects a file without them.
std::unique_ptr<TagLib::File> make_file(Container c, TagLib::IOStream* s) {
  auto* frames = TagLib::ID3v2::FrameFactory::instance();
  switch (c) {
    case Container::kMpeg: return std::make_unique<TagLib::MPEG::File>(s, frames, true, kStyle);
    case Container::kFlac: return std::make_unique<TagLib::FLAC::File>(s, frames, true, kStyle);
    case Container::kVorbis: return std::make_unique<TagLib::Ogg::Vorbis::File>(s, true, kStyle);
    case Container::kOpus: return std::make_unique<TagLib::Ogg::Opus::File>(s, true, kStyle);
    case Container::kOggFlac: return std::make_unique<TagLib::Ogg::FLAC::File>(s, true, kStyle);
    case Container::kMp4: return std::make_unique<TagLib::MP4::File>(s, true, kStyle);
    case Container::kWav: return std::make_unique<TagLib::RIFF::WAV::File>(s, true, kStyle);
    case Container::kAiff: return std::make_unique<TagLib::RIFF::AIFF::File>(s, true, kStyle);
    case Container::kApe: return std::make_unique<TagLib::APE::File>(s, true, kStyle);
    case Container::kWavPack: return std::make_unique<TagLib::WavPack::File>(s, true, kStyle);
    case Container::kAsf: return std::make_unique<TagLib::ASF::File>(s, true, kStyle);
    case Container::kNone: break;
  }
  return nullptr;
}

std::unique_ptr<ChosenTag> chosen_tag(Container c, TagLib::File* file) {
  switch (c) {
    case Container::kMpeg: {
      auto* f = static_cast<TagLib::MPEG::File*>(file);
      const bool ape = f->hasAPETag(), v1 = f->hasID3v1Tag();
      const int kinds = TagLib::MPEG::File::ID3v2 | (ape ? TagLib::MPEG::File::APE : 0) |
                        (v1 ? TagLib::MPEG::File::ID3v1 : 0);
      const auto version = kept_version(f->hasID3v2Tag(), f->ID3v2Tag());
      Mirrors mirrors;
      if (ape) mirrors.push_back(std::make_unique<ApeMirror>(f->APETag()));
      if (v1) mirrors.push_back(std::make_unique<Id3v1Mirror>(f->ID3v1Tag()));
      return std::make_unique<Id3v2Chosen>(f->ID3v2Tag(true), std::move(mirrors), [f, kinds, version] {
        return f->save(kinds, TagLib::File::StripNone, version, TagLib::File::DoNotDuplicate);
      });
    }
    case Container::kWav: {
      auto* f = static_cast<TagLib::RIFF::WAV::File*>(file);
      if (f->ID3v2Tag() == nullptr) return nullptr;
      const bool info = f->hasInfoTag() && f->InfoTag() != nullptr;
      const auto kinds = static_cast<TagLib::RIFF::WAV::File::TagTypes>(
          TagLib::RIFF::WAV::File::ID3v2 | (info ? TagLib::RIFF::WAV::File::Info : 0));
      const auto version = kept_version(f->hasID3v2Tag(), f->ID3v2Tag());
      Mirrors mirrors;
      if (info) mirrors.push_back(std::make_unique<InfoMirror>(f->InfoTag()));
      return std::make_unique<Id3v2Chosen>(f->ID3v2Tag(), std::move(mirrors), [f, kinds, version] {
        return f->save(kinds, TagLib::File::StripNone, version);
      });
    }
    case Container::kAiff: {
      auto* f = static_cast<TagLib::RIFF::AIFF::File*>(file);
      if (f->tag() == nullptr) return nullptr;
      const auto version = kept_version(f->hasID3v2Tag(), f->tag());
      return std::make_unique<Id3v2Chosen>(f->tag(), Mirrors(), [f, version] { return f->save(version); });
    }
    case Container::kFlac: {
      auto* f = static_cast<TagLib::FLAC::File*>(file);
      auto* comment = f->xiphComment(true);
      if (comment == nullptr) return nullptr;
      return std::make_unique<XiphChosen>(comment, f, f);
    }
    case Container::kVorbis:
    case Container::kOpus:
    case Container::kOggFlac: {
      auto* comment = dynamic_cast<TagLib::Ogg::XiphComment*>(file->tag());
      if (comment == nullptr) return nullptr;
      return std::make_unique<XiphChosen>(comment, nullptr, file);
    }
    case Container::kMp4: {
      auto* tag = static_cast<TagLib::MP4::File*>(file)->tag();
      if (tag == nullptr) return nullptr;
      return std::make_unique<Mp4Chosen>(tag, file);
    }
    case Container::kApe: {
      auto* tag = static_cast<TagLib::APE::File*>(file)->APETag(true);
      if (tag == nullptr) return nullptr;
      return std::make_unique<ApeChosen>(tag, file);
    }
    case Container::kWavPack: {
      auto* tag = static_cast<TagLib::WavPack::File*>(file)->APETag(true);
      if (tag == nullptr) return nullptr;
      return std::make_unique<ApeChosen>(tag, file);
    }
    case Container::kAsf: {
      auto* tag = static_cast<TagLib::ASF::File*>(file)->tag();
      if (tag == nullptr) return nullptr;
      return std::make_unique<AsfChosen>(tag, file);
    }
    case Container::kNone: break;
  }
  return nullptr;
}

}  // namespace

// Gives -1 when there is no file or no audio properties, which keeps "unknown" apart from a real
// length of 0.
std::int64_t OpenedAudio::length_ms() const {
  const auto* props = file ? file->audioProperties() : nullptr;
  return props ? props->lengthInMilliseconds() : -1;
}


// Whether an ASF file's header object states a size that the file holds.
// The library's ASF save replaces the header in place by that size without
// checking it; past the end of an in-memory copy it writes outside the copy.
bool asf_header_fits(TagLib::IOStream& stream) {
  constexpr long kSizeAt = 16, kHeaderObjectBytes = 30;
  stream.seek(kSizeAt);
  const ByteVector size = stream.readBlock(8);
  stream.seek(0);
  if (size.size() != 8) return false;
  const auto stated = static_cast<unsigned long long>(size.toLongLong(false));
  return stated >= kHeaderObjectBytes && stated <= static_cast<unsigned long long>(stream.length());
}

namespace {

// A stream for the library's saves that refuses every edit of bytes it does
// not hold: a range to replace or remove that passes its end, a write that
// starts before its start or past its end, and writes that add more than
// kMaxAppendBytes past its end in all (saves insert what they add; a write
// appends only a small trailing tag, an MP3's ID3v1 of 128 bytes). Over such
// a range the in-memory stream would move bytes outside its buffer, or grow
// without end (an MP4 chunk-offset table whose count passes the file is
// written entry by entry onto its end), and the file stream write what the
// file never held. After one refusal it takes no edit at all, so the save
// stops changing the content; a save that asks on and on (a loop that only
// a damaged count bounds) is stopped by RunawaySave.
struct RunawaySave {};

template <class Stream>
class EditStream final : public Stream {
 public:
  using Stream::Stream;
  void writeBlock(const ByteVector& data) override {
    const long at = Stream::tell(), size = Stream::length();
    const long past_end = std::max(0L, at + static_cast<long>(data.size()) - size);
    if (admit(at >= 0 && at <= size && past_end <= kMaxAppendBytes - appended_)) {
      appended_ += past_end;
      Stream::writeBlock(data);
    }
  }
  void insert(const ByteVector& data, unsigned long start, unsigned long replace) override {
    if (admit(holds(start, replace))) Stream::insert(data, start, replace);
  }
  void removeBlock(unsigned long start, unsigned long length) override {
    if (admit(holds(start, length))) Stream::removeBlock(start, length);
  }
  void truncate(long length) override {
    if (admit(length >= 0)) Stream::truncate(length);
  }
  const bool* refused() const { return &refused_; }

 private:
  static constexpr long kMaxAppendBytes = 64 * 1024;
  bool holds(unsigned long start, unsigned long length) {
    const long size = Stream::length();
    return size >= 0 && start <= static_cast<unsigned long>(size) && length <= static_cast<unsigned long>(size) - start;
  }
  bool admit(bool allowed) {
    refused_ = refused_ || !allowed;
    if (refused_ && ++refusals_ > kMaxRefusals) throw RunawaySave{};
    return !refused_;
  }
  static constexpr int kMaxRefusals = 1024;
  long appended_ = 0;
  int refusals_ = 0;
  bool refused_ = false;
};

}  // namespace

Status OpenedAudio::save() {
  bool saved = false;
  try {
    saved = tag->save();
  } catch (const RunawaySave&) {
  }
  if (edit_refused != nullptr && *edit_refused) return Err(kDamagedHeaderText);
  if (!saved) return Err(kSaveFailedText);
  return ok_status();
}

// Opens the library's file over `stream` and finds its chosen tag.
// `budgeted` is the stream when it is a ReadStream with a budget: a read it
// refused makes the file's tags too large, whatever the library made of the
// rest. `edit_refused` is an EditStream's flag.
Result<OpenedAudio> open_over(std::unique_ptr<TagLib::IOStream> stream, Container container,
                              const ReadStream* budgeted = nullptr, const bool* edit_refused = nullptr) {
  return guarded<OpenedAudio>([&]() -> Result<OpenedAudio> {
    if (container == Container::kAsf && !stream->readOnly() && !asf_header_fits(*stream))
      return Err(kDamagedHeaderText);
    OpenedAudio out;
    out.stream = std::move(stream);
    out.edit_refused = edit_refused;
    out.file = make_file(container, out.stream.get());
    if (budgeted != nullptr && budgeted->over_budget()) return Err(kTagsTooLargeText);
    const auto* props = out.file ? out.file->audioProperties() : nullptr;
    if (!out.file || !out.file->isValid() || props == nullptr || props->sampleRate() <= 0) return Err(kInvalidText);
    out.tag = chosen_tag(container, out.file.get());
    if (!out.tag) return Err(kNoTagText);
    return out;
  });
}

Result<OpenedAudio> open_audio(const std::string& path, OpenMode mode, const std::string& named_as) {
  silence_library();
  if (path.find('\0') != std::string::npos) return Err(kNulInPathText);
  auto opened = open_regular_file(path);
  if (!opened) return opened.err();
  const int fd = opened->fd();
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Err(os_error_text(errno));
  const Container container = container_of(named_as, [fd] {
    char head[kHeadBytes];
    ssize_t n = ::pread(fd, head, sizeof head, 0);
    return std::string(head, n > 0 ? static_cast<std::size_t>(n) : 0);
  });
  if (container == Container::kNone) return Err(kUnsupportedText);
  if (mode == OpenMode::kRead) {
    auto stream = std::make_unique<ReadStream>(std::move(*opened), st.st_size, kMaxTagReadBytes);
    const ReadStream* budgeted = stream.get();
    return open_over(std::move(stream), container, budgeted);
  }
  auto writable = std::make_unique<EditStream<TagLib::FileStream>>(path.c_str(), false);
  if (!writable->isOpen() || writable->readOnly()) return Err(os_error_text(EACCES));
  const bool* refused = writable->refused();
  return open_over(std::move(writable), container, nullptr, refused);
}

Result<OpenedAudio> open_audio_in_memory(const std::string& content, const std::string& named_as) {
  silence_library();
  const Container container = container_of(named_as, [&] { return content.substr(0, kHeadBytes); });
  if (container == Container::kNone) return Err(kUnsupportedText);
  using MemoryStream = EditStream<TagLib::ByteVectorStream>;
  auto stream = guarded<std::unique_ptr<MemoryStream>>([&]() -> Result<std::unique_ptr<MemoryStream>> {
    return std::make_unique<MemoryStream>(TagLib::ByteVector(content.data(), static_cast<unsigned>(content.size())));
  });
  if (!stream) return stream.err();
  MemoryStream* memory = stream->get();
  auto opened = open_over(std::move(*stream), container, nullptr, memory->refused());
  if (opened) opened->memory = memory;
  return opened;
}

}  // namespace tsl::media
