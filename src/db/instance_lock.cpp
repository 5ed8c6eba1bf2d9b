/*
 * Wraps one file descriptor in flock calls: open obtains it, the three lock methods change the
 * lock held through it, and the destructor closes it.
 */
#include "db/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace tsl::db {

std::shared_ptr<InstanceLock> InstanceLock::open(const std::filesystem::path& data_dir) {
  const std::string path = (data_dir / kInstanceLockFileName).string();
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);  // a lock needs no write right
  if (fd < 0) return nullptr;
  return std::shared_ptr<InstanceLock>(new InstanceLock(fd));
}

InstanceLock::~InstanceLock() { ::close(fd_); }

namespace {

bool lock(int fd, int operation) {
  int rc;
  do {
    // A signal can interrupt a waiting flock, so EINTR alone is retried; with LOCK_NB a
    // conflicting lock elsewhere fails at once and gives false.
    rc = ::flock(fd, operation);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

}  // namespace

bool InstanceLock::try_exclusive() { return lock(fd_, LOCK_EX | LOCK_NB); }
bool InstanceLock::share_waiting() { return lock(fd_, LOCK_SH); }
void InstanceLock::release() { lock(fd_, LOCK_UN); }

}  // namespace tsl::db
