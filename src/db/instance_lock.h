// The data folder's instance lock: an advisory lock (flock) on the file
// tsl.db.lock beside tsl.db.
//
//   auto lock = InstanceLock::open(dir);   // none when the file cannot be had
//   if (lock->try_exclusive()) { ...migrate, reset...; lock->share(); }
//   else lock->share_waiting();            // waits out one that migrates
//
// Every running instance holds it shared for its life (the kernel lets it go
// when the process ends, however it ends); only an instance that holds it
// alone changes the schema or resets the file. Locks of two objects conflict
// even within one process. The file itself is never removed.
#pragma once

#include <filesystem>
#include <memory>

namespace tsl::db {

inline constexpr const char* kInstanceLockFileName = "tsl.db.lock";

class InstanceLock {
 public:
  // Opens (creating when missing) the lock file of `data_dir`; null when it
  // can be neither opened nor created (a folder the user may not write).
  static std::shared_ptr<InstanceLock> open(const std::filesystem::path& data_dir);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Takes the lock alone if no other holder has it, without waiting.
  bool try_exclusive();
  // Holds it shared, waiting while another holds it alone. From exclusive,
  // this gives it up for a moment (another may take it alone in between).
  bool share_waiting();
  // Lets it go.
  void release();

 private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace tsl::db
