#include "platform/image_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <sstream>
#include <string_view>
#include <system_error>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/decoder_warnings.h"
#include "platform/image_metadata.h"

namespace wb {

namespace fs = std::filesystem;

namespace {

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

std::size_t hashOf(std::string_view bytes) { return std::hash<std::string_view>{}(bytes); }

// The hash of the file's bytes, when it holds exactly size of them.
std::optional<std::size_t> hashOfFile(const fs::path& path, off_t size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    // One byte more than expected tells a file that has grown.
    std::string bytes(static_cast<std::size_t>(size) + 1, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t read = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (read < 0 && errno == EINTR) continue;
        if (read <= 0) break;
        got += static_cast<std::size_t>(read);
    }
    ::close(fd);
    if (got != static_cast<std::size_t>(size)) return std::nullopt;
    return hashOf({bytes.data(), got});
}

// The field of the files' metadata that holds the recipe.
constexpr std::string_view recipeKey = "workbench-recipe";

int decodeFlags(ColourMode mode) { return mode == ColourMode::colour ? cv::IMREAD_COLOR : cv::IMREAD_GRAYSCALE; }

// The file's bytes in pieces, in order, for as long as take asks for more;
// false when it cannot be read. Only a regular file: a pipe would keep the
// reader waiting, a device never end.
template <class Take>
bool readPieces(const fs::path& path, Take take) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return false;
    }
    std::vector<char> buffer(1 << 16);
    bool complete = true;
    for (;;) {
        const ssize_t read = ::read(fd, buffer.data(), buffer.size());
        if (read < 0 && errno == EINTR) continue;
        if (read < 0) complete = false;
        if (read <= 0 || !take(std::string_view(buffer.data(), static_cast<std::size_t>(read)))) break;
    }
    ::close(fd);
    return complete;
}

std::optional<std::string> contentsOf(const fs::path& path) {
    std::string bytes;
    if (!readPieces(path, [&](std::string_view piece) {
            bytes += piece;
            return true;
        })) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

// The formats OpenCV writes, which it reads as well.
const std::string& imageFormats() {
    static const std::string formats = [] {
        std::string names;
        for (const char* extension : {"bmp", "jpg", "jp2", "png", "webp", "pbm", "pgm", "ppm", "pnm", "pam", "pfm",
                                      "sr", "tif", "exr", "hdr"}) {
            if (cv::haveImageWriter(std::string("x.") + extension))
                names += (names.empty() ? "" : ", ") + std::string(extension);
        }
        return names;
    }();
    return formats;
}

namespace {

// The decoder's lines as one: "libpng warning: iCCP: ..." gives "iCCP: ...".
std::string decoderSaid(const std::string& text) {
    std::string said;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        for (const std::string_view head : {"libpng warning: ", "libpng error: "}) {
            if (line.rfind(head, 0) == 0) line.erase(0, head.size());
        }
        if (line.empty() || said.find(line) != std::string::npos) continue;
        said += (said.empty() ? "" : "; ") + line;
    }
    return said;
}

LoadedImage decode(const fs::path& path, ColourMode mode) {
    LoadedImage loaded;
    const CapturedDecoderWarnings warnings;
    try {
        loaded.image = cv::imread(path.string(), decodeFlags(mode));
    } catch (const cv::Exception&) {
        // A decoder that gives up (a header claiming more pixels than OpenCV
        // allows, a broken stream) has read no image.
        loaded.image.release();
    }
    if (!warnings.text().empty()) {
        loaded.damaged = true;
        loaded.problem = decoderSaid(warnings.text());
    } else if (loaded.image.empty()) {
        loaded.problem = "not an image this program can read (it reads " + imageFormats() + ")";
    }
    return loaded;
}

// The pixels encoded by the extension's format, or why they cannot be.
std::optional<std::string> encode(const std::string& extension, const cv::Mat& pixels, std::vector<uchar>& encoded) {
    try {
        if (!cv::imencode(extension, pixels, encoded)) return "the " + extension + " encoder cannot write this image";
    } catch (const cv::Exception&) {
        return "no image format is known by the extension '" + extension + "'";
    }
    return std::nullopt;
}

// errno when not all of the bytes went to (or came from) offset.
template <class Transfer, class Byte>
int transferAll(Transfer transfer, int fd, Byte* bytes, std::size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t done = transfer(fd, bytes, size, offset);
        if (done < 0 && errno == EINTR) continue;
        if (done < 0) return errno;
        if (done == 0) return EIO;
        bytes += done;
        size -= static_cast<std::size_t>(done);
        offset += done;
    }
    return 0;
}

int readAllAt(int fd, char* bytes, std::size_t size, off_t offset) {
    return transferAll(::pread, fd, bytes, size, offset);
}
int writeAllAt(int fd, const char* bytes, std::size_t size, off_t offset) {
    return transferAll(::pwrite, fd, bytes, size, offset);
}

// The text's field put into the encoded file open as fd, in its place: the
// bytes after the place move on by the field's size, a piece at a time from
// the end, so that the file is never held whole. errno when it fails.
int insertTextField(int fd, std::string_view key, std::string_view text) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return errno;
    const off_t size = status.st_size;
    std::string head;
    TextFieldPlace place;
    constexpr std::size_t piece = 1 << 16;
    while (place.kind == TextFieldPlace::Kind::unknown && static_cast<off_t>(head.size()) < size) {
        const std::size_t more = std::min(piece, static_cast<std::size_t>(size) - head.size());
        head.resize(head.size() + more);
        const auto from = static_cast<off_t>(head.size() - more);
        if (const int error = readAllAt(fd, head.data() + from, more, from)) return error;
        place = textFieldPlace(head);
    }
    const std::vector<unsigned char> field = textField(head, key, text);
    if (place.kind != TextFieldPlace::Kind::at || field.empty()) return 0;
    const auto offset = static_cast<off_t>(place.offset);
    const auto shift = static_cast<off_t>(field.size());
    std::vector<char> buffer(piece);
    for (off_t end = size; end > offset;) {
        const auto count = static_cast<std::size_t>(std::min<off_t>(static_cast<off_t>(piece), end - offset));
        end -= static_cast<off_t>(count);
        if (const int error = readAllAt(fd, buffer.data(), count, end)) return error;
        if (const int error = writeAllAt(fd, buffer.data(), count, end + shift)) return error;
    }
    return writeAllAt(fd, reinterpret_cast<const char*>(field.data()), field.size(), offset);
}

// What a failed encoder left in errno when it was the file that failed.
bool writeFailure(int error) { return error == ENOSPC || error == EDQUOT || error == EIO || error == EFBIG; }

// The pixels encoded by the extension's format straight into the file (open
// as fd too), then the recipe's field put in: no encoded copy is held in
// memory. Why it failed, if it did.
std::optional<std::string> encodeInto(const fs::path& file, int fd, const std::string& extension, const cv::Mat& pixels,
                                      std::string_view recipeText) {
    errno = 0;
    bool written = false;
    try {
        written = cv::imwrite(file.string(), pixels);
    } catch (const cv::Exception&) {
        written = false;
    }
    if (!written) {
        if (writeFailure(errno)) return fileErrorText(errno);
        return "the " + extension + " encoder cannot write this image";
    }
    if (const int error = insertTextField(fd, recipeKey, recipeText)) return fileErrorText(error);
    return std::nullopt;
}

}  // namespace

cv::Mat storedPixels(const cv::Mat& image) {
    cv::Mat pixels;
    image.convertTo(pixels, CV_8U);
    return pixels;
}

cv::Mat inMode(const cv::Mat& pixels, ColourMode mode) {
    cv::Mat image;
    if (mode == ColourMode::grey && pixels.channels() == 3) {
        cv::cvtColor(pixels, image, cv::COLOR_BGR2GRAY);
    } else if (mode == ColourMode::colour && pixels.channels() == 1) {
        cv::cvtColor(pixels, image, cv::COLOR_GRAY2BGR);
    } else {
        image = pixels.clone();
    }
    return image;
}

cv::Mat throughFile(const cv::Mat& image, const std::string& extension, ColourMode mode) {
    if (image.empty()) return {};
    std::vector<uchar> encoded;
    if (encode(extension, storedPixels(image), encoded)) return {};
    // Its own encoding decodes without a warning.
    const CapturedDecoderWarnings warnings;
    try {
        return cv::imdecode(encoded, decodeFlags(mode));
    } catch (const cv::Exception&) {
        return {};
    }
}

std::string fileErrorText(int error) {
    switch (error) {
    case ENOENT: return "no such file";
    case EACCES:
    case EPERM: return "permission denied";
    case EISDIR: return "is a folder";
    case ENOTDIR: return "a part of its path is no folder";
    case ENOSPC: return "the disk is full";
    case EDQUOT: return "the disk quota is used up";
    case EROFS: return "the file system is read-only";
    default: break;
    }
    std::string text = std::generic_category().message(error);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

bool ImageFiles::FileIdentity::operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode && size == other.size && sameTime(modified, other.modified) &&
           sameTime(changed, other.changed);
}

ImageFiles::FileIdentity ImageFiles::identityOf(const struct stat& status) {
    return {status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
}

ImageFiles::ImageFiles(fs::path folder, Recall recall) : folder_(std::move(folder)), recall_(recall) {}

fs::path ImageFiles::resolve(const std::string& name) const {
    const fs::path path(name);
    return path.is_absolute() ? path : folder_ / path;
}

LoadedImage ImageFiles::read(const std::string& name, ColourMode mode) const {
    if (name.empty()) return {{}, false, fileErrorText(ENOENT)};
    const fs::path path = resolve(name);
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return {{}, false, fileErrorText(errno)};
    if (S_ISDIR(status.st_mode)) return {{}, false, fileErrorText(EISDIR)};
    // A pipe or a device would keep the decoder waiting, or never end.
    if (!S_ISREG(status.st_mode)) return {{}, false, "not a regular file"};
    if (recall_ == Recall::ownWrites) {
        if (const cv::Mat pixels = recall(path, identityOf(status)); !pixels.empty()) {
            return {inMode(pixels, mode), false, "", true};
        }
    }
    // The decoder does not say why it cannot open a file; the system does.
    if (::access(path.c_str(), R_OK) != 0) return {{}, false, fileErrorText(errno)};
    return decode(path, mode);
}

std::optional<std::string> ImageFiles::recipeText(const std::string& name) const {
    const std::optional<std::string> bytes = contentsOf(resolve(name));
    if (!bytes) return std::nullopt;
    return embeddedText(*bytes, recipeKey);
}

std::optional<std::string> ImageFiles::textFieldFormat(const std::string& name) const {
    std::string head;
    // The format is in the first bytes.
    const bool readable = readPieces(resolve(name), [&](std::string_view piece) {
        head += piece.substr(0, 8 - head.size());
        return head.size() < 8;
    });
    if (!readable) return std::nullopt;
    return wb::textFieldFormat(head);
}

std::optional<std::string> ImageFiles::sha256(const std::string& name) const {
    Sha256 hash;
    if (!readPieces(resolve(name), [&](std::string_view piece) {
            hash.add(piece);
            return true;
        })) {
        return std::nullopt;
    }
    return hash.hexDigest();
}

cv::Mat ImageFiles::recall(const fs::path& path, const FileIdentity& identity) const {
    WrittenImage found;
    {
        const std::lock_guard lock(mutex_);
        forgetChangedLocked();
        const auto entry = std::find_if(written_.begin(), written_.end(),
                                        [&](const WrittenImage& image) { return image.identity == identity; });
        if (entry == written_.end()) return {};
        found = *entry;
    }
    if (hashOfFile(path, identity.size) == found.contentHash) return found.pixels;
    const std::lock_guard lock(mutex_);
    std::erase_if(written_, [&](const WrittenImage& image) { return image.identity == identity; });
    return {};
}

void ImageFiles::remember(const fs::path& path, const FileIdentity& identity, std::size_t contentHash,
                          const cv::Mat& pixels) const {
    const std::lock_guard lock(mutex_);
    written_.push_back({path, identity, contentHash, pixels});
    // Also drops this one at once when another save took the name meanwhile.
    forgetChangedLocked();
}

void ImageFiles::forgetChangedLocked() const {
    std::erase_if(written_, [](const WrittenImage& image) {
        struct stat status {};
        return ::stat(image.path.c_str(), &status) != 0 || !(identityOf(status) == image.identity);
    });
}

std::optional<std::string> ImageFiles::write(const std::string& name, const cv::Mat& image,
                                             std::string_view recipeText) const {
    if (image.empty()) return "there is no image to write";
    const fs::path target = resolve(name);
    const std::string extension = target.extension().string();
    if (!cv::haveImageWriter(target.string())) return "no image format is known by the extension '" + extension + "'";
    // What the encoder would make of another depth anyway; these are the
    // pixels the file is written from. Only pixels to be recalled need a
    // buffer the caller cannot reuse: an 8-bit image is written as it is.
    const cv::Mat pixels = recall_ == Recall::ownWrites || image.depth() != CV_8U ? storedPixels(image) : image;
    // The encoder names its format by the file's extension.
    fs::path temporary = target;
    temporary += ".part" + std::to_string(getpid()) + "." + std::to_string(gettid()) + extension;
    const int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return fileErrorText(errno);
    std::optional<std::string> problem = encodeInto(temporary, fd, extension, pixels, recipeText);
    // A file system may report a full disk only when the file is closed.
    if (::close(fd) != 0 && !problem) problem = fileErrorText(errno);
    if (!problem && ::rename(temporary.c_str(), target.c_str()) != 0) problem = fileErrorText(errno);
    if (problem) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return problem;
    }
    // After the rename, which may change the file's times. Should someone
    // else's file have taken the name meanwhile, its bytes are not these.
    struct stat status {};
    if (recall_ == Recall::ownWrites && (pixels.channels() == 1 || pixels.channels() == 3) &&
        ::stat(target.c_str(), &status) == 0) {
        if (const std::optional<std::size_t> hash = hashOfFile(target, status.st_size)) {
            remember(target, identityOf(status), *hash, pixels);
        }
    }
    return std::nullopt;
}

bool ImageFiles::remove(const std::string& name) const {
    std::error_code error;
    const bool removed = fs::remove(resolve(name), error) && !error;
    const std::lock_guard lock(mutex_);
    forgetChangedLocked();
    return removed;
}

}  // namespace wb
