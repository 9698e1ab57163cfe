// Reading a whole file that a user named, or that lies beside one: only a
// regular file (never a FIFO, a device or a folder, which could hang the
// read or never end), at most a given number of bytes, and every failure of
// the system kept with its reason. Nothing here throws.
#ifndef Y3D_FILES_READFILE_H
#define Y3D_FILES_READFILE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace y3d {

enum class eReadStatus {
    kOk,
    kMissing,     // no such file (or a dangling link)
    kNotRegular,  // a folder, FIFO, device or socket
    kTooLarge,    // more than the bytes allowed
    kUnreadable,  // the system refused to open it or failed during the read
};

struct cReadResult {
    eReadStatus status = eReadStatus::kOk;
    // What went wrong, for "PATH: TEXT": "no such file", "is a directory",
    // "not a regular file", "larger than N bytes", "cannot be read: REASON".
    std::string text;
    // The file's size when it is known (also when it was too large).
    std::uint64_t size = 0;
    bool ok() const { return status == eReadStatus::kOk; }
};

struct cReadOptions {
    std::uint64_t maxBytes = UINT64_MAX;
    // false: a symbolic link at the last component of the path is refused as
    // not a regular file.
    bool followLinks = true;
    // true: only the first maxBytes are read, and a larger file is no
    // failure (to look at a file's magic, or to learn that it can be read).
    bool prefixOnly = false;
};

// Reads the file at path (UTF-8) into bytes. The file is opened without
// blocking, so a FIFO is refused instead of waited on.
cReadResult ReadRegularFile(const std::string& path, std::string& bytes, const cReadOptions& options = {});
cReadResult ReadRegularFile(const std::string& path, std::vector<std::uint8_t>& bytes,
                            const cReadOptions& options = {});

// A regular file held open to be read in parts at any offset, so that a
// large file's pieces go straight where they are wanted. It is opened as
// ReadRegularFile opens a file (a FIFO, device or folder refused at once).
class cRegularFile {
public:
    cRegularFile() = default;
    cRegularFile(const cRegularFile&) = delete;
    cRegularFile& operator=(const cRegularFile&) = delete;
    ~cRegularFile();

    cReadResult Open(const std::string& path, const cReadOptions& options = {});
    std::uint64_t Size() const { return size_; }
    // The size bytes at offset, all of them: false when the file cannot be
    // read there or ends before (it was cut meanwhile).
    bool ReadAt(std::uint64_t offset, std::size_t size, void* out) const;

private:
#ifdef _WIN32
    void* file_ = nullptr;  // a FILE*
#else
    int fd_ = -1;
#endif
    std::uint64_t size_ = 0;
};

// A whole regular file to read as it stands, opened as ReadRegularFile opens
// a file. A large file is mapped from the system's cache of the file where
// the system lets it (Linux): no fresh memory to clear and no copy, which for
// a file of tens of megabytes are most of its reading. Anywhere else it is
// read into memory of its own. A mapped file that another program cuts short
// meanwhile faults the reading process: read one only in a process that may
// end so (the importer's).
class cWholeFile {
public:
    cWholeFile() = default;
    cWholeFile(const cWholeFile&) = delete;
    cWholeFile& operator=(const cWholeFile&) = delete;
    ~cWholeFile();

    cReadResult Read(const std::string& path, const cReadOptions& options = {});
    std::string_view Bytes() const { return mapped_ != nullptr ? std::string_view(mapped_, size_) : read_; }

private:
    std::string read_;
    const char* mapped_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace y3d

#endif
