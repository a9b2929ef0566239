#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <opencv2/core.hpp>

#include "platform/temporary_files.h"

namespace wb {

enum class ColourMode { colour, grey };

// The pixels a file is written from: 8 bits, other depths saturated.
cv::Mat storedPixels(const cv::Mat& image);
// The pixels the tools take of an image decoded at any depth, by the one rule
// every load follows: 8 bits (16 bits shifted to their high byte, floating
// point scaled from 0..1, other depths saturated), then 3 channels (BGR) in
// colour and 1 in grey, converted by cvtColor. An 8-bit image of the mode's
// channels is handed on as it is.
cv::Mat toolPixels(const cv::Mat& decoded, ColourMode mode);
// The pixels in the mode a load asks for, as a load of a recalled file gives
// them (grey from colour and back by cvtColor), in a buffer of their own.
cv::Mat inMode(const cv::Mat& pixels, ColourMode mode);
// What a load in that mode gives of the image once it is saved into a file of
// that extension (".jpg"), without the file; empty when the format cannot
// hold it.
cv::Mat throughFile(const cv::Mat& image, const std::string& extension, ColourMode mode);

// A load, with what keeps its image from being the file's whole picture.
struct LoadedImage {
    // 8-bit, 3 channels (BGR) or 1 channel; empty when nothing could be decoded.
    cv::Mat image;
    // Set when the decoder warned that pixels are missing or wrong (a file
    // cut off, a checksum of pixel data that does not match, a chunk too
    // short): image holds what it could decode, if anything.
    bool damaged = false;
    // Why, in a few words: the system's reason ("no such file", "permission
    // denied", "is a folder"), "not an image this program can read (...)", or
    // what the decoder said about a damaged file. Empty for a sound image.
    std::string problem;
    // Exactly the pixels written in this run (see ImageFiles), not a decoding.
    bool recalled = false;
    // What the decoder said about the file's metadata only (a colour profile,
    // a text chunk, bytes after the image), of a whole image that is not
    // damaged; empty when it said nothing.
    std::string note;
};

// The system's reason for a failed file operation, in a few words.
std::string fileErrorText(int error);

// The formats this program reads and writes, by their usual extension:
// "bmp, jpg, ..., png, ...".
const std::string& imageFormats();

// Image files addressed by name, relative to one folder (the current one for
// the real program, a temporary one in tests) or absolute.
//
// A file that this object wrote and that nobody has changed since loads as
// the pixels it was given, not as their decoding: a JPEG result handed from
// one tool to the next stays exactly what the tool computed. The file itself
// is written as always and stays the truth; once it is replaced, rewritten,
// touched or deleted, loads read it from disk again. Safe to use from several
// threads at once.
class ImageFiles {
public:
    enum class Recall {
        ownWrites,  // loads of a file this object wrote give the written pixels
        none,       // every load decodes the file: what is on disk (tests; a command that reads back nothing)
    };

    // Where the pixels of a load came from.
    enum class Origin {
        recalled,  // exactly as written in this run (through inMode)
        decoded,   // the file's decoding
    };

    // What tells one version of a file from another.
    struct FileIdentity {
        dev_t device;
        ino_t inode;
        off_t size;
        timespec modified;
        timespec changed;
        bool operator==(const FileIdentity& other) const;
    };

    // The version of a file that a load read, and how: a later load of the
    // file gives the same image while the file is still that version.
    struct Version {
        ColourMode mode;
        FileIdentity identity;
        std::string sha256;  // of the bytes the image was made from
        bool recalled;       // the written pixels, not the bytes' decoding
    };

    explicit ImageFiles(std::filesystem::path folder = ".", Recall recall = Recall::ownWrites);

    // 8-bit, 3 channels (BGR) or 1 channel; empty when the file cannot be read
    // as an image.
    cv::Mat load(const std::string& name, ColourMode mode) const { return read(name, mode).image; }
    // The same load, and why it is not the whole picture when it is not.
    LoadedImage read(const std::string& name, ColourMode mode) const;
    bool isReadableImage(const std::string& name) const { return !load(name, ColourMode::colour).empty(); }
    // The same load from one reading of the file's bytes, and the version
    // they are of; none when nothing could be loaded, or when the file
    // changed during the load or so shortly before it that a change since
    // could not be told by the file's times.
    LoadedImage read(const std::string& name, ColourMode mode, std::optional<Version>& version) const;
    // True when a load of the file in that mode would give now exactly the
    // image the load of that version gave: the file is that version still,
    // to its times, its bytes and whether its pixels are recalled. Checked
    // in one reading of the bytes, without decoding them.
    bool isCurrent(const std::string& name, ColourMode mode, const Version& version) const;

    // Encodes by the name's extension (depths other than 8 bits converted with
    // saturation) into a temporary file beside the target, then renames it
    // over the target: a failed save leaves the old file as it was. A recipe
    // text goes into the file's text field (JPEG, PNG; other formats have
    // none and are written without it); the pixels are the same either way.
    // A file written over keeps its permission bits, and its owner and
    // group where the user may set them; a name that is a symbolic link
    // stays one, and the file it leads to is written. Another hard link to
    // the old file keeps the old file.
    bool save(const std::string& name, const cv::Mat& image, std::string_view recipeText = {}) const {
        return !write(name, image, recipeText);
    }
    // The same save, and why it failed when it did (the disk full, the
    // folder not writable, no format for the extension); the partial file is
    // removed then.
    std::optional<std::string> write(const std::string& name, const cv::Mat& image,
                                     std::string_view recipeText = {}) const;

    // The recipe text stored in the file, as it was given to save, read
    // without decoding the pixels; none when the file carries none.
    std::optional<std::string> recipeText(const std::string& name) const;
    // ".jpg" or ".png" when the file is one by its bytes, whatever its name.
    std::optional<std::string> textFieldFormat(const std::string& name) const;
    // Lower-case hexadecimal of the file's bytes; none when it cannot be read.
    std::optional<std::string> sha256(const std::string& name) const;
    // The same and the count of the bytes it was taken of, from one reading.
    struct Digest {
        std::string sha256;
        std::uintmax_t size;
    };
    std::optional<Digest> digest(const std::string& name) const;

    // True when the file was there and is gone.
    bool remove(const std::string& name) const;

    std::filesystem::path resolve(const std::string& name) const;

    // The temporary files of the writes under way.
    const TemporaryFiles& temporaryFiles() const { return temporaries_; }

private:
    static FileIdentity identityOf(const struct stat& status);

    struct WrittenImage {
        std::filesystem::path path;
        FileIdentity identity;
        // Timestamps can be coarser than two writes are apart: the bytes
        // are checked too before the pixels stand in for them.
        std::string sha256;
        cv::Mat pixels;  // 8-bit, 1 or 3 channels, shared with no caller
    };

    // The pixels written as that version of the file, when the SHA-256 of its
    // bytes (taken only once an entry is found) is still the written one.
    cv::Mat recall(const FileIdentity& identity,
                   const std::function<std::optional<std::string>()>& sha256OfBytes) const;
    bool remembers(const FileIdentity& identity) const;
    void remember(const std::filesystem::path& path, const FileIdentity& identity, std::string sha256,
                  const cv::Mat& pixels) const;
    // Forgets the written images whose files are no longer as written.
    void forgetChangedLocked() const;

    std::filesystem::path folder_;
    Recall recall_;
    mutable std::mutex mutex_;
    // At most one for each path written, usually one or two in all.
    mutable std::vector<WrittenImage> written_;
    TemporaryFiles temporaries_;
};

}  // namespace wb
