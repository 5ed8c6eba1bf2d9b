#include "fs/change_journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

#include "fs/safe_move.h"
#include "fs/staging.h"
#include "lib/ids.h"
#include "lib/os_error.h"

namespace tsl::safe_fs {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kEntrySuffix = ".entry";
constexpr std::string_view kPartSuffix = ".part";
constexpr std::string_view kMagic = "tsl-rename-journal 1";   // a case change's three paths
constexpr std::string_view kMagic2 = "tsl-rename-journal 2";  // kind, path count, paths, marks

std::mutex g_folder_mutex;
std::string g_folder;  // empty: no journal

std::string journal_folder() {
  std::lock_guard lock(g_folder_mutex);
  return g_folder;
}

}  // namespace

std::string absolute_path(const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  return ec ? path : (cwd / path).string();
}

namespace {

int fsync_folder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int err = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return err;
}

int write_all(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// The entry's text: the mark, the kind, the number of paths, then the
// paths, each ended by NUL (the one byte no path holds); marks follow, each
// ended by NUL too.
std::string entry_text(JournalKind kind, const std::vector<std::string>& paths) {
  std::string text(kMagic2);
  text.push_back('\0');
  for (const std::string& field : {std::to_string(static_cast<int>(kind)), std::to_string(paths.size())}) {
    text.append(field);
    text.push_back('\0');
  }
  for (const std::string& p : paths) {
    text.append(p);
    text.push_back('\0');
  }
  return text;
}

// The fields of an entry; a last field without its NUL (a torn mark) is
// dropped.
std::vector<std::string> fields_of(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nul = text.find('\0', pos);
    if (nul == std::string::npos) break;
    parts.emplace_back(text.substr(pos, nul - pos));
    pos = nul + 1;
  }
  return parts;
}

std::optional<JournalRecord> parse_entry(const std::string& text) {
  std::vector<std::string> parts = fields_of(text);
  JournalRecord record;
  if (parts.size() == 4 && parts[0] == kMagic) {
    record.paths.assign(parts.begin() + 1, parts.end());
  } else if (parts.size() >= 3 && parts[0] == kMagic2) {
    int kind = std::atoi(parts[1].c_str());
    std::size_t count = static_cast<std::size_t>(std::atoi(parts[2].c_str()));
    if (kind < 0 || kind > static_cast<int>(JournalKind::kBackup) || parts.size() < 3 + count) return std::nullopt;
    record.kind = static_cast<JournalKind>(kind);
    record.paths.assign(parts.begin() + 3, parts.begin() + 3 + static_cast<std::ptrdiff_t>(count));
    record.marks.assign(parts.begin() + 3 + static_cast<std::ptrdiff_t>(count), parts.end());
  } else {
    return std::nullopt;
  }
  static constexpr std::size_t kPaths[] = {3, 1, 3, 2};
  if (record.paths.size() != kPaths[static_cast<int>(record.kind)]) return std::nullopt;
  for (const std::string& p : record.paths)
    if (p.empty()) return std::nullopt;
  return record;
}

std::string read_all(int fd) {
  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  return text;
}

bool entry_exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool settle_rename(const JournalRecord& record) {
  const std::string &source = record.paths[0], &temporary = record.paths[1], &target = record.paths[2];
  if (!entry_exists(temporary)) return true;  // never moved, or already in place
  const FsCalls& calls = system_calls();
  if (calls.rename(temporary.c_str(), target.c_str(), false) == 0) return true;
  return calls.rename(temporary.c_str(), source.c_str(), false) == 0;
}

// Finishes or undoes one entry, read from `entry`; true when the entry can
// go.
bool recover(const std::string& text, JournalEntry& entry) {
  // A torn entry was never complete, so its first step never ran.
  auto record = parse_entry(text);
  if (!record) return true;
  switch (record->kind) {
    case JournalKind::kRename: return settle_rename(*record);
    case JournalKind::kTemporary: return remove_temporary(record->paths[0]);
    case JournalKind::kMove: return settle_move(*record, entry);
    case JournalKind::kBackup: return settle_backup(*record);
  }
  return false;
}

}  // namespace

// A dead run's entries, settled by a start; friend of JournalEntry, which
// takes over each entry file to append what the settling records.
void recover_folder(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(dir)) {
    std::string_view name = e->d_name;
    if (name.ends_with(kEntrySuffix) || name.ends_with(kPartSuffix)) names.emplace_back(name);
  }
  ::closedir(dir);
  bool removed = false;
  for (const std::string& name : names) {
    std::string path = folder + "/" + name;
    JournalEntry entry;
    entry.fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (entry.fd_ < 0) continue;
    entry.file_ = path;
    // A locked entry belongs to a running instance.
    if (::flock(entry.fd_, LOCK_EX | LOCK_NB) == 0) {
      // A part was never renamed into place: its rename never began.
      bool done = name.ends_with(kPartSuffix) || recover(read_all(entry.fd_), entry);
      if (done) removed = ::unlink(path.c_str()) == 0 || removed;
    }
  }
  if (removed) fsync_folder(folder);
}

Status open_change_journal(const fs::path& data_dir) {
  fs::path folder = data_dir / "rename-journal";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return Err("Failed to create the rename journal folder: " + os_error_text(ec));
  recover_folder(folder.string());
  std::lock_guard lock(g_folder_mutex);
  g_folder = folder.string();
  return ok_status();
}

JournalEntry::~JournalEntry() {
  if (fd_ >= 0) ::close(fd_);
}

JournalEntry::JournalEntry(JournalEntry&& other) noexcept
    : fd_(other.fd_), file_(std::move(other.file_)), temporary_(std::move(other.temporary_)) {
  other.fd_ = -1;
}

JournalEntry& JournalEntry::operator=(JournalEntry&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    file_ = std::move(other.file_);
    temporary_ = std::move(other.temporary_);
    other.fd_ = -1;
  }
  return *this;
}

Result<JournalEntry> JournalEntry::begin(const std::string& source, const std::string& temporary,
                                         const std::string& target) {
  return begin(JournalKind::kRename, {source, temporary, target});
}

Result<JournalEntry> JournalEntry::begin(JournalKind kind, const std::vector<std::string>& paths) {
  JournalEntry entry;
  std::string folder = journal_folder();
  if (folder.empty()) return entry;
  std::string id = new_uuid_v4();
  std::string part = folder + "/" + id + std::string(kPartSuffix);
  std::string file = folder + "/" + id + std::string(kEntrySuffix);
  int fd = ::open(part.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  // A journal folder removed under the running program (its data folder
  // deleted) journals nothing more; the change goes on as without one.
  if (fd < 0 && errno == ENOENT && !entry_exists(folder)) return entry;
  if (fd < 0) return Err("Failed to write the rename journal: " + os_error_text(errno));
  std::vector<std::string> absolute_paths;
  for (const std::string& p : paths) absolute_paths.push_back(absolute_path(p));
  // Only a temporary file's entry may be lost with the file's own data.
  const bool durable = kind != JournalKind::kTemporary;
  int err = ::flock(fd, LOCK_EX) == 0 ? 0 : errno;
  if (err == 0) err = write_all(fd, entry_text(kind, absolute_paths));
  if (err == 0 && durable && ::fsync(fd) != 0) err = errno;
  if (err == 0 && ::rename(part.c_str(), file.c_str()) != 0) err = errno;
  if (err == 0 && durable) err = fsync_folder(folder);
  if (err != 0) {
    ::unlink(part.c_str());
    ::unlink(file.c_str());
    ::close(fd);
    return Err("Failed to write the rename journal: " + os_error_text(err));
  }
  entry.fd_ = fd;
  entry.file_ = std::move(file);
  entry.temporary_ = absolute_paths.size() > 1 ? paths[1] : paths[0];
  return entry;
}

Status JournalEntry::mark(std::initializer_list<std::string_view> records) {
  std::string text;
  for (std::string_view record : records) {
    text.append(record);
    text.push_back('\0');
  }
  return append(text);
}

Status JournalEntry::mark(const std::vector<std::string>& records) {
  std::string text;
  for (const std::string& record : records) {
    text.append(record);
    text.push_back('\0');
  }
  return append(text);
}

Status JournalEntry::append(const std::string& text) {
  if (fd_ < 0) return ok_status();
  int err = write_all(fd_, text);
  if (err == 0 && ::fdatasync(fd_) != 0) err = errno;
  if (err != 0) return Err("Failed to write the rename journal: " + os_error_text(err));
  return ok_status();
}

std::string JournalRecord::last(std::string_view key) const {
  for (auto it = marks.rbegin(); it != marks.rend(); ++it)
    if (it->starts_with(key)) return it->substr(key.size());
  return {};
}

void JournalEntry::clear() {
  if (fd_ < 0) return;
  ::unlink(file_.c_str());
  ::close(fd_);
  fd_ = -1;
}

}  // namespace tsl::safe_fs
