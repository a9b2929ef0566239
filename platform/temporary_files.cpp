/*
 * Each path is listed from a successful create until keep renames it or discard unlinks it, so
 * removeAllForGood unlinks just what is still listed.
 */
#include "platform/temporary_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace wb {

int TemporaryFiles::create(const std::filesystem::path& path, mode_t mode) const {
    const std::lock_guard lock(mutex_);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) return -errno;
    paths_.push_back(path);
    return fd;
}

int TemporaryFiles::keep(const std::filesystem::path& path, const std::filesystem::path& target) const {
    const std::lock_guard lock(mutex_);
    // On failure the path stays listed, so a later discard or the final cleanup still removes it.
    if (::rename(path.c_str(), target.c_str()) != 0) return errno;
    forgetLocked(path);
    return 0;
}

void TemporaryFiles::discard(const std::filesystem::path& path) const {
    const std::lock_guard lock(mutex_);
    ::unlink(path.c_str());
    // Forgotten even if unlink failed.
    forgetLocked(path);
}

void TemporaryFiles::removeAllForGood() const {
    // Never unlocked: a write that is under way waits here until the process ends.
    mutex_.lock();
    for (const std::filesystem::path& path : paths_) ::unlink(path.c_str());
    paths_.clear();
}

// The caller must already hold mutex_, which is not recursive; a path not listed is ignored.
void TemporaryFiles::forgetLocked(const std::filesystem::path& path) const {
    const auto found = std::find(paths_.begin(), paths_.end(), path);
    if (found != paths_.end()) paths_.erase(found);
}

}  // namespace wb
