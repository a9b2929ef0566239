#include "platform/image_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <optional>
#include <sstream>
#include <string_view>
#include <system_error>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/decoder_warnings.h"
#include "platform/image_headers.h"
#include "platform/image_metadata.h"
#include "platform/png_writer.h"

namespace wb {

namespace fs = std::filesystem;

namespace {

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// The field of the files' metadata that holds the recipe.
constexpr std::string_view recipeKey = "workbench-recipe";

int decodeFlags(ColourMode mode) { return mode == ColourMode::colour ? cv::IMREAD_COLOR : cv::IMREAD_GRAYSCALE; }

// A regular file open for reading while this lives: a pipe would keep the
// reader waiting, a device never end.
class OpenedFile : public ByteSource {
public:
    explicit OpenedFile(const fs::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
        if (fd_ >= 0 && (::fstat(fd_, &status_) != 0 || !S_ISREG(status_.st_mode))) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~OpenedFile() override {
        if (fd_ >= 0) ::close(fd_);
    }
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // Its status when it was opened.
    const struct stat& status() const { return status_; }
    // Its status now; none when the system cannot tell.
    std::optional<struct stat> statusNow() const {
        struct stat status {};
        if (::fstat(fd_, &status) != 0) return std::nullopt;
        return status;
    }
    // The name the library opens this very file by, whatever takes its own
    // name meanwhile.
    std::string nameInProcess() const { return "/proc/self/fd/" + std::to_string(fd_); }

    // Its bytes in pieces, in order from its start, for as long as take asks
    // for more; false when they cannot be read. Once only.
    template <class Take>
    bool readPieces(Take take) const {
        std::vector<char> buffer(1 << 16);
        for (;;) {
            const ssize_t read = ::read(fd_, buffer.data(), buffer.size());
            if (read < 0 && errno == EINTR) continue;
            if (read < 0) return false;
            if (read == 0 || !take(std::string_view(buffer.data(), static_cast<std::size_t>(read)))) return true;
        }
    }
    // Its size when it was opened.
    std::size_t size() const override { return static_cast<std::size_t>(status_.st_size); }
    std::optional<std::size_t> read(std::size_t offset, char* into, std::size_t size) const override {
        std::size_t got = 0;
        while (got < size) {
            const ssize_t read = ::pread(fd_, into + got, size - got, static_cast<off_t>(offset + got));
            if (read < 0 && errno == EINTR) continue;
            if (read < 0) return std::nullopt;
            if (read == 0) break;
            got += static_cast<std::size_t>(read);
        }
        return got;
    }

private:
    int fd_;
    struct stat status_ {};
};

// The file's bytes in pieces, in order, for as long as take asks for more;
// false when it cannot be read.
template <class Take>
bool readPieces(const fs::path& path, Take take) {
    const OpenedFile file(path);
    return file.isOpen() && file.readPieces(take);
}

// The SHA-256 and the size of the file's bytes, read from its start.
std::optional<ImageFiles::Digest> digestOf(const OpenedFile& file) {
    Sha256 hash;
    std::uintmax_t size = 0;
    if (!file.readPieces([&](std::string_view piece) {
            hash.add(piece);
            size += piece.size();
            return true;
        })) {
        return std::nullopt;
    }
    return ImageFiles::Digest{hash.hexDigest(), size};
}

// The SHA-256 of the file's bytes, when it holds exactly size of them.
std::optional<std::string> sha256OfFile(const fs::path& path, off_t size) {
    const OpenedFile file(path);
    if (!file.isOpen()) return std::nullopt;
    std::optional<ImageFiles::Digest> taken = digestOf(file);
    if (!taken || taken->size != static_cast<std::uintmax_t>(size)) return std::nullopt;
    return std::move(taken->sha256);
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

// A decoder's warning about what surrounds the pixels, which are whole: a
// colour profile, a text chunk or its checksum, bytes after the image.
bool aboutMetadataOnly(std::string_view said) {
    // "iCCP: known incorrect sRGB profile", "tEXt: CRC error": a PNG chunk
    // whose type starts in lower case is ancillary, and none such holds pixels.
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (said.size() > 5 && said[0] >= 'a' && said[0] <= 'z' && std::all_of(said.begin(), said.begin() + 4, letter) &&
        said.substr(4, 2) == ": ") {
        return true;
    }
    // Data after the last row, in a PNG's pixel chunks.
    if (said == "IDAT: Extra compressed data" || said == "IDAT: Too much image data") return true;
    // Bytes between a JPEG's segments, skipped; only before a restart marker
    // (0xd0 to 0xd7) are they the rest of pixel data that was not understood.
    constexpr std::string_view extraneous = " extraneous bytes before marker 0x";
    if (said.starts_with("Corrupt JPEG data: ") && said.size() > extraneous.size() + 2 &&
        said.substr(said.size() - extraneous.size() - 2, extraneous.size()) == extraneous) {
        const std::string_view marker = said.substr(said.size() - 2);
        return !(marker[0] == 'd' && marker[1] >= '0' && marker[1] <= '7');
    }
    return said.starts_with("Warning: unknown JFIF revision number") ||
           said.starts_with("Warning: thumbnail image size does not match data length");
}

// What the decoder said, each line once, without libpng's heads ("libpng
// warning: iCCP: ..." gives "iCCP: ..."): about the pixels, and about the
// metadata only.
struct DecoderSaid {
    std::string damage;
    std::string notes;
};

DecoderSaid decoderSaid(const std::string& text) {
    DecoderSaid said;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // An error stopped the decoder, whatever it was about.
        const bool error = line.starts_with("libpng error: ");
        for (const std::string_view head : {"libpng warning: ", "libpng error: "}) {
            if (line.starts_with(head)) line.erase(0, head.size());
        }
        std::string& kind = !error && aboutMetadataOnly(line) ? said.notes : said.damage;
        if (line.empty() || kind.find(line) != std::string::npos) continue;
        kind += (kind.empty() ? "" : "; ") + line;
    }
    return said;
}

// The first bytes of the file, which say how deep its samples may be.
std::string headOf(const fs::path& path) {
    std::string head;
    readPieces(path, [&](std::string_view piece) {
        head += piece.substr(0, headerBytes - head.size());
        return head.size() < headerBytes;
    });
    return head;
}

// Decoded by the one rule of toolPixels. A file that may hold deeper samples
// is decoded as it is stored and converted here: the library's own 8-bit
// loads of such files differ by format (PFM and OpenEXR left unscaled, HDR
// and PFM in colour when grey is asked, float TIFF misread) and break on
// some. An 8-bit file keeps the library's load in the mode, whose grey may
// come from the decoder itself (a JPEG's luma, a PAM's own weights).
template <class Decode>
cv::Mat decodedForTools(std::string_view head, ColourMode mode, Decode decode) {
    if (!mayHoldDeeperSamples(head)) return toolPixels(decode(decodeFlags(mode)), mode);
    const cv::Mat stored = decode(cv::IMREAD_ANYDEPTH | cv::IMREAD_ANYCOLOR);
    if (stored.depth() == CV_8U && stored.channels() != (mode == ColourMode::colour ? 3 : 1)) {
        return toolPixels(decode(decodeFlags(mode)), mode);
    }
    return toolPixels(stored, mode);
}

// Why a decoder gave up before decoding, when it was the image's size: a
// header claiming more pixels than OpenCV allows, or more memory than there
// is. None for any other reason.
std::optional<std::string> tooLargeToDecode(const cv::Exception& error, std::string_view head) {
    if (error.code != cv::Error::StsNoMem && error.func != "validateInputImageSize") return std::nullopt;
    const std::optional<ClaimedSize> size = claimedSize(head);
    if (!size) return "an image too large to decode";
    return "an image too large to decode (" + std::to_string(size->width) + " x " + std::to_string(size->height) +
           " pixels)";
}

LoadedImage unreadable(std::string problem) {
    LoadedImage loaded;
    loaded.problem = std::move(problem);
    return loaded;
}

LoadedImage decode(const fs::path& path, ColourMode mode) {
    LoadedImage loaded;
    const std::string head = headOf(path);
    const CapturedDecoderWarnings warnings;
    std::optional<std::string> tooLarge;
    try {
        loaded.image = decodedForTools(head, mode, [&](int flags) { return cv::imread(path.string(), flags); });
    } catch (const cv::Exception& error) {
        // A decoder that gives up (a broken stream) has read no image.
        loaded.image.release();
        tooLarge = tooLargeToDecode(error, head);
    }
    const DecoderSaid said = decoderSaid(warnings.text());
    if (!said.damage.empty()) {
        loaded.damaged = true;
        loaded.problem = said.notes.empty() ? said.damage : said.damage + "; " + said.notes;
    } else if (!loaded.image.empty()) {
        loaded.note = said.notes;
    } else if (!said.notes.empty()) {
        // Nothing decoded, yet nothing said about the pixels: their loss is
        // the damage, and the notes are what there is to say about it.
        loaded.damaged = true;
        loaded.problem = said.notes;
    } else {
        loaded.problem = tooLarge.value_or("not an image this program can read (it reads " + imageFormats() + ")");
    }
    return loaded;
}

// The 8-bit pixels as the extension's format takes them: OpenEXR and PFM
// hold floating point only (written from 0..1, which a load scales back), a
// PPM colour only, a PGM or PBM grey only. The library's Sun raster encoder
// writes a grey image with a palette its own decoder misreads (most values
// come back wrong), so grey goes into it as colour, which loads back to the
// same grey.
cv::Mat inFormatsTerms(const std::string& extension, const cv::Mat& pixels) {
    cv::Mat converted;
    if (extension == ".exr" || extension == ".pfm") {
        pixels.convertTo(converted, CV_32F, 1.0 / 255.0);
    } else if ((extension == ".ppm" || extension == ".sr" || extension == ".ras") && pixels.channels() == 1) {
        cv::cvtColor(pixels, converted, cv::COLOR_GRAY2BGR);
    } else if ((extension == ".pgm" || extension == ".pbm") && pixels.channels() == 3) {
        cv::cvtColor(pixels, converted, cv::COLOR_BGR2GRAY);
    } else {
        return pixels;
    }
    return converted;
}

std::string cannotEncode(const std::string& extension) {
    return "the " + extension + " encoder cannot write this image";
}

// The pixels encoded by the extension's format, or why they cannot be.
std::optional<std::string> encode(const std::string& extension, const cv::Mat& pixels, std::vector<uchar>& encoded) {
    const std::string cannot = cannotEncode(extension);
    if (!cv::haveImageWriter("x" + extension)) return "no image format is known by the extension '" + extension + "'";
    // The library's JPEG 2000 default is a lossy rate that loses up to a
    // hundred levels on a fine texture; its highest rate keeps every pixel.
    const std::string format = cv::toLowerCase(extension);
    std::vector<int> settings;
    if (format == ".jp2") settings = {cv::IMWRITE_JPEG2000_COMPRESSION_X1000, 1000};
    try {
        const cv::Mat stored = inFormatsTerms(format, pixels);
        // Room for the whole image and more, which the system gives only as it
        // is written into: the encoder never grows the buffer, which would
        // hold the bytes twice (and more) while it does. The encoder clears
        // the buffer but keeps its room.
        encoded.reserve(stored.total() * stored.elemSize() + (std::size_t{1} << 16));
        if (!cv::imencode(extension, stored, encoded, settings)) return cannot;
    } catch (const cv::Exception&) {
        return cannot;
    }
    return std::nullopt;
}

// errno when not all was written.
int writeAll(int fd, const uchar* next, std::size_t left) {
    while (left > 0) {
        const ssize_t written = ::write(fd, next, left);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return errno;
        if (written == 0) return EIO;
        next += written;
        left -= static_cast<std::size_t>(written);
    }
    return 0;
}

// Bytes on their way into a file, and into its SHA-256 when one is taken,
// gathered into pieces the system writes well: libpng hands on each chunk's
// length, data (8 KiB at most) and checksum apart.
class FileOutput {
public:
    FileOutput(int fd, std::optional<Sha256>& hash) : fd_(fd), hash_(hash) {}

    // 0, or errno when not all was written.
    int add(const uchar* bytes, std::size_t size) noexcept {
        if (size > capacity - used_) {
            if (const int error = flush()) return error;
            if (size > capacity) return pass(bytes, size);
        }
        // Not before it is needed: a file encoded whole goes out as it is.
        if (buffer_.empty()) {
            try {
                buffer_.resize(capacity);
            } catch (const std::bad_alloc&) {
                return ENOMEM;
            }
        }
        std::copy(bytes, bytes + size, buffer_.data() + used_);
        used_ += size;
        return 0;
    }
    int flush() noexcept {
        const int error = pass(buffer_.data(), used_);
        used_ = 0;
        return error;
    }
    PngSink sink() {
        return {[](void* self, const unsigned char* bytes, std::size_t size) noexcept {
                    return static_cast<FileOutput*>(self)->add(bytes, size);
                },
                this};
    }

private:
    int pass(const uchar* bytes, std::size_t size) noexcept {
        try {
            if (hash_) hash_->add({reinterpret_cast<const char*>(bytes), size});
        } catch (const std::exception&) {
            return EIO;
        }
        return writeAll(fd_, bytes, size);
    }

    static constexpr std::size_t capacity = std::size_t{1} << 18;
    int fd_;
    std::optional<Sha256>& hash_;
    std::vector<uchar> buffer_;
    std::size_t used_ = 0;
};

// The format written as it is encoded, never whole in memory.
bool streamedAsPng(const std::string& extension, const cv::Mat& pixels) {
    return cv::toLowerCase(extension) == ".png" &&
           (pixels.channels() == 1 || pixels.channels() == 3 || pixels.channels() == 4);
}

// The file a name leads to: the name itself, or the end of its chain of
// symbolic links, which may not exist yet; none for a chain without end, as
// the system counts one.
std::optional<fs::path> throughLinks(fs::path path) {
    for (int link = 0; link < 40; ++link) {
        std::error_code error;
        if (!fs::is_symlink(path, error)) return path;
        const fs::path next = fs::read_symlink(path, error);
        if (error) return path;
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return std::nullopt;
}

// A file rewritten is no more open to others than it was: its owner and
// group where the user may set them (root any, others a group of theirs),
// its permission bits in any case, less the group's when the group could not
// be kept, as another group would then have them.
void keepOwnerAndMode(int fd, const struct stat& old) {
    mode_t mode = old.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO);
    if (::fchown(fd, old.st_uid, old.st_gid) != 0 && ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
        mode &= ~static_cast<mode_t>(S_IRWXG);
    }
    // On the file just made by this process, which may always set its mode.
    ::fchmod(fd, mode);
}

}  // namespace

cv::Mat storedPixels(const cv::Mat& image) {
    cv::Mat pixels;
    image.convertTo(pixels, CV_8U);
    return pixels;
}

namespace {

// The high byte of every sample, as a 16-bit file's 8-bit load gives it.
cv::Mat highBytes(const cv::Mat& deep) {
    cv::Mat eight(deep.size(), CV_MAKETYPE(CV_8U, deep.channels()));
    const int width = deep.cols * deep.channels();
    for (int y = 0; y < deep.rows; ++y) {
        const auto* from = deep.ptr<std::uint16_t>(y);
        uchar* to = eight.ptr<uchar>(y);
        for (int x = 0; x < width; ++x) to[x] = static_cast<uchar>(from[x] >> 8);
    }
    return eight;
}

cv::Mat eightBits(const cv::Mat& decoded) {
    cv::Mat eight;
    switch (decoded.depth()) {
    case CV_8U: return decoded;
    case CV_16U: return highBytes(decoded);
    case CV_16F:
    case CV_32F:
    case CV_64F: decoded.convertTo(eight, CV_8U, 255.0); return eight;
    default: decoded.convertTo(eight, CV_8U); return eight;
    }
}

}  // namespace

cv::Mat toolPixels(const cv::Mat& decoded, ColourMode mode) {
    if (decoded.empty()) return {};
    const cv::Mat eight = eightBits(decoded);
    const int channels = eight.channels();
    if (channels == (mode == ColourMode::colour ? 3 : 1)) return eight;
    cv::Mat pixels;
    if (channels == 3 || channels == 4) {
        cv::cvtColor(eight, pixels,
                     mode == ColourMode::colour ? cv::COLOR_BGRA2BGR
                     : channels == 3            ? cv::COLOR_BGR2GRAY
                                                : cv::COLOR_BGRA2GRAY);
        return pixels;
    }
    // Grey, or grey and alpha: the first channel is the picture.
    cv::Mat grey = eight;
    if (channels != 1) cv::extractChannel(eight, grey, 0);
    if (mode == ColourMode::grey) return grey;
    cv::cvtColor(grey, pixels, cv::COLOR_GRAY2BGR);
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
        const std::string_view head(reinterpret_cast<const char*>(encoded.data()),
                                    std::min(encoded.size(), headerBytes));
        return decodedForTools(head, mode, [&](int flags) { return cv::imdecode(encoded, flags); });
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
    if (name.empty()) return unreadable(fileErrorText(ENOENT));
    const fs::path path = resolve(name);
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return unreadable(fileErrorText(errno));
    if (S_ISDIR(status.st_mode)) return unreadable(fileErrorText(EISDIR));
    // A pipe or a device would keep the decoder waiting, or never end.
    if (!S_ISREG(status.st_mode)) return unreadable("not a regular file");
    if (recall_ == Recall::ownWrites) {
        const FileIdentity identity = identityOf(status);
        if (const cv::Mat pixels = recall(identity, [&] { return sha256OfFile(path, identity.size); });
            !pixels.empty()) {
            LoadedImage loaded;
            loaded.image = inMode(pixels, mode);
            loaded.recalled = true;
            return loaded;
        }
    }
    // The decoder does not say why it cannot open a file; the system does.
    if (::access(path.c_str(), R_OK) != 0) return unreadable(fileErrorText(errno));
    return decode(path, mode);
}

LoadedImage ImageFiles::read(const std::string& name, ColourMode mode, std::optional<Version>& version) const {
    version.reset();
    // Whatever changes the file from now on gives it a later change time
    // than this, as coarse as the file system's own times.
    timespec before{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &before);
    const OpenedFile file(resolve(name));
    std::optional<Digest> taken = file.isOpen() ? digestOf(file) : std::nullopt;
    // What cannot be read whole a plain load tells the reason of.
    if (!taken) return read(name, mode);
    const FileIdentity identity = identityOf(file.status());
    const std::string sha256 = std::move(taken->sha256);
    LoadedImage loaded;
    if (recall_ == Recall::ownWrites) {
        if (const cv::Mat pixels = recall(identity, [&] { return sha256; }); !pixels.empty()) {
            loaded.image = inMode(pixels, mode);
            loaded.recalled = true;
        }
    }
    // Decoded as every load decodes (the library decodes a file and the same
    // bytes in memory apart, a damaged one differently), from the file whose
    // bytes were hashed.
    if (!loaded.recalled) loaded = decode(file.nameInProcess(), mode);
    // The bytes hashed are those decoded when the file has not changed
    // meanwhile: it has the same times, and had changed last before this
    // load began, so that a change since would show in them.
    const std::optional<struct stat> now = file.statusNow();
    const bool settled = identity.changed.tv_sec < before.tv_sec ||
                         (identity.changed.tv_sec == before.tv_sec && identity.changed.tv_nsec < before.tv_nsec);
    if (!loaded.image.empty() && now && identityOf(*now) == identity && settled) {
        version = Version{mode, identity, sha256, loaded.recalled};
    }
    return loaded;
}

bool ImageFiles::isCurrent(const std::string& name, ColourMode mode, const Version& version) const {
    if (mode != version.mode) return false;
    const OpenedFile file(resolve(name));
    // Most changes show in the times or the size, before a byte is read.
    if (!file.isOpen() || !(identityOf(file.status()) == version.identity)) return false;
    // A load would recall pixels written as this very version, or no longer.
    if (recall_ == Recall::ownWrites && remembers(version.identity) != version.recalled) return false;
    // Times may be coarser than two writes are apart, or set back.
    const std::optional<Digest> taken = digestOf(file);
    return taken && taken->sha256 == version.sha256;
}

std::optional<std::string> ImageFiles::recipeText(const std::string& name) const {
    const OpenedFile file(resolve(name));
    if (!file.isOpen()) return std::nullopt;
    return embeddedText(file, recipeKey);
}

std::optional<std::string> ImageFiles::textFieldFormat(const std::string& name) const {
    // The format is in the first bytes.
    const OpenedFile file(resolve(name));
    char head[8];
    const std::optional<std::size_t> got = file.isOpen() ? file.read(0, head, sizeof head) : std::nullopt;
    if (!got) return std::nullopt;
    return wb::textFieldFormat({head, *got});
}

std::optional<std::string> ImageFiles::sha256(const std::string& name) const {
    std::optional<Digest> taken = digest(name);
    if (!taken) return std::nullopt;
    return std::move(taken->sha256);
}

std::optional<ImageFiles::Digest> ImageFiles::digest(const std::string& name) const {
    const OpenedFile file(resolve(name));
    if (!file.isOpen()) return std::nullopt;
    return digestOf(file);
}

cv::Mat ImageFiles::recall(const FileIdentity& identity,
                           const std::function<std::optional<std::string>()>& sha256OfBytes) const {
    WrittenImage found;
    {
        const std::lock_guard lock(mutex_);
        forgetChangedLocked();
        const auto entry = std::find_if(written_.begin(), written_.end(),
                                        [&](const WrittenImage& image) { return image.identity == identity; });
        if (entry == written_.end()) return {};
        found = *entry;
    }
    if (sha256OfBytes() == found.sha256) return found.pixels;
    const std::lock_guard lock(mutex_);
    std::erase_if(written_, [&](const WrittenImage& image) { return image.identity == identity; });
    return {};
}

bool ImageFiles::remembers(const FileIdentity& identity) const {
    const std::lock_guard lock(mutex_);
    forgetChangedLocked();
    return std::any_of(written_.begin(), written_.end(),
                       [&](const WrittenImage& image) { return image.identity == identity; });
}

void ImageFiles::remember(const fs::path& path, const FileIdentity& identity, std::string sha256,
                          const cv::Mat& pixels) const {
    const std::lock_guard lock(mutex_);
    written_.push_back({path, identity, std::move(sha256), pixels});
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
    // What the encoder would make of another depth anyway; these are the
    // pixels the file is written from. Only pixels to be recalled need a
    // buffer the caller cannot reuse: an 8-bit image is written as it is.
    const cv::Mat pixels = recall_ == Recall::ownWrites || image.depth() != CV_8U ? storedPixels(image) : image;
    const std::string extension = target.extension().string();
    const bool streamed = streamedAsPng(extension, pixels);
    // Other formats are encoded whole before the file is opened.
    std::vector<uchar> encoded;
    if (!streamed) {
        std::vector<uchar> plain;
        if (std::optional<std::string> problem = encode(extension, pixels, plain)) return problem;
        // Put in within the encoded bytes' own room: no second copy of them.
        encoded = withEmbeddedText(std::move(plain), recipeKey, recipeText);
    }
    const std::optional<fs::path> file = throughLinks(target);
    if (!file) return fileErrorText(ELOOP);
    fs::path temporary = *file;
    temporary += ".part" + std::to_string(getpid()) + "." + std::to_string(gettid());
    struct stat old {};
    const bool replacing = ::stat(file->c_str(), &old) == 0 && S_ISREG(old.st_mode);
    // Open to nobody else until it has the old file's owner and mode.
    const int fd = temporaries_.create(temporary, replacing ? S_IRUSR | S_IWUSR : 0666);
    if (fd < 0) return fileErrorText(-fd);
    if (replacing) keepOwnerAndMode(fd, old);
    // Only pixels to be recalled need the hash that tells their file
    // unchanged, and only grey and colour ones are.
    std::optional<Sha256> hash;
    if (recall_ == Recall::ownWrites && (pixels.channels() == 1 || pixels.channels() == 3)) hash.emplace();
    int error = 0;
    {
        FileOutput output(fd, hash);
        error = streamed ? writePng(pixels, recipeKey, recipeText, output.sink())
                         : output.add(encoded.data(), encoded.size());
        if (error == 0) error = output.flush();
    }
    // A file system may report a full disk only when the file is closed.
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0) error = temporaries_.keep(temporary, *file);
    if (error != 0) {
        temporaries_.discard(temporary);
        if (error == pngEncoderFailed) return cannotEncode(extension);
        return fileErrorText(error);
    }
    // After the rename, which may change the file's times. Should someone
    // else's file have taken the name meanwhile, its bytes are not these.
    struct stat status {};
    if (hash && ::stat(target.c_str(), &status) == 0) {
        remember(target, identityOf(status), hash->hexDigest(), pixels);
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
