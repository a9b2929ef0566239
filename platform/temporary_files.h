#pragma once

#include <sys/types.h>

#include <filesystem>
#include <mutex>
#include <vector>

namespace wb {

// The temporary files that writes make beside their targets, known for as
// long as they exist, so that a command ended by a signal can remove them
// (see InterruptionCleanup). Safe to use from several threads at once.
class TemporaryFiles {
public:
    // Creates (or truncates) path for writing, never through a symbolic link
    // someone put in its place; the descriptor, or -errno.
    int create(const std::filesystem::path& path, mode_t mode) const;
    // Renames path over target; 0, or errno (path is then still there).
    int keep(const std::filesystem::path& path, const std::filesystem::path& target) const;
    // Removes path, which is given up.
    void discard(const std::filesystem::path& path) const;

    // Removes every one there is and leaves the others waiting for good: the
    // process ends right after, and nothing may make or rename one any more.
    void removeAllForGood() const;

private:
    void forgetLocked(const std::filesystem::path& path) const;

    // Held from before a file is made until it is known, and from before it
    // is renamed until it is forgotten: the cleanup finds every file there
    // is, and none that became a result.
    mutable std::mutex mutex_;
    mutable std::vector<std::filesystem::path> paths_;
};

}  // namespace wb
