/*
 * Turns a path into bytes in two steps: a platform-specific OpenRegular checks and opens the file,
 * then a read loop, positioned reads or a memory mapping delivers the content. Every public entry
 * goes through OpenRegular, so the same refusals and size limit hold for whole reads and for files
 * held open. On POSIX the descriptor it hands out changes owner: ReadOpened closes it on every
 * path, while cRegularFile keeps it until its destructor. Failures travel back as a cReadResult
 * with a status and a text.
 */
#include "files/ReadFile.h"

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <system_error>

#ifdef _WIN32
#include <sys/stat.h>

#include "platform/Utf8Path.h"
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace y3d {
namespace {

std::string Reason(int error) {
    return error != 0 ? std::generic_category().message(error) : std::string("the system refuses it");
}

// size stays 0 unless the caller knows how big the file is, which here is only the too-large case.
cReadResult Failure(eReadStatus status, std::string text, std::uint64_t size = 0) {
    cReadResult result;
    result.status = status;
    result.text = std::move(text);
    result.size = size;
    return result;
}

cReadResult Unreadable(int error) { return Failure(eReadStatus::kUnreadable, "cannot be read: " + Reason(error)); }

#ifdef _WIN32
// Opens a regular file for reading, its size in size. Windows has no FIFOs a
// path can name; a link is followed as the system does.
cReadResult OpenRegular(const std::string& path, const cReadOptions& options, std::FILE*& file, std::uint64_t& size) {
    struct _stat64 info;
    // The check goes by path, before anything is opened, so a folder or an oversized file costs no
    // handle.
    if (_wstat64(PathFromUtf8(path).c_str(), &info) != 0)
        return errno == ENOENT ? Failure(eReadStatus::kMissing, "no such file") : Unreadable(errno);
    if ((info.st_mode & _S_IFMT) == _S_IFDIR) return Failure(eReadStatus::kNotRegular, "is a directory");
    if ((info.st_mode & _S_IFMT) != _S_IFREG) return Failure(eReadStatus::kNotRegular, "not a regular file");
    size = static_cast<std::uint64_t>(info.st_size);
    if (size > options.maxBytes && !options.prefixOnly)
        return Failure(eReadStatus::kTooLarge, "larger than " + std::to_string(options.maxBytes) + " bytes", size);
    file = _wfopen(PathFromUtf8(path).c_str(), L"rb");
    if (file == nullptr) return Unreadable(errno);
    return cReadResult{};
}
#else
// Opens a regular file for blocking reads, its size in size; refuses a FIFO
// at once (opened without blocking, then looked at).
cReadResult OpenRegular(const std::string& path, const cReadOptions& options, int& fd, std::uint64_t& size) {
    // O_CLOEXEC keeps the descriptor out of programs started by exec, and O_NOCTTY stops a
    // terminal named by the path from becoming the controlling one.
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    if (!options.followLinks) flags |= O_NOFOLLOW;
    // A FIFO opened without blocking opens at once; fstat then refuses it.
    fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        // Kept at once, since building the texts below may change errno.
        const int error = errno;
        if (error == ENOENT) return Failure(eReadStatus::kMissing, "no such file");
        // ELOOP is what O_NOFOLLOW gives for a link. When links are followed it means too many of
        // them in the path, which falls through to the unreadable case.
        if (error == ELOOP && !options.followLinks) return Failure(eReadStatus::kNotRegular, "is a symbolic link");
        if (error == ENXIO) return Failure(eReadStatus::kNotRegular, "not a regular file");
        return Unreadable(error);
    }
    struct stat info;
    // Starts as ok and collects any refusal, so that the descriptor is closed in one place below.
    cReadResult refused;
    if (::fstat(fd, &info) != 0) {
        refused = Unreadable(errno);
    } else if (!S_ISREG(info.st_mode)) {
        refused = Failure(eReadStatus::kNotRegular, S_ISDIR(info.st_mode) ? "is a directory" : "not a regular file");
    } else {
        size = static_cast<std::uint64_t>(info.st_size);
        if (size > options.maxBytes && !options.prefixOnly)
            refused = Failure(eReadStatus::kTooLarge, "larger than " + std::to_string(options.maxBytes) + " bytes", size);
    }
    if (!refused.ok()) {
        ::close(fd);
        // cRegularFile passes its own fd_ here; without the reset its destructor would close the
        // number a second time.
        fd = -1;
        return refused;
    }
    // Back to blocking reads: a regular file never waits, and a file system
    // that answers EAGAIN to a non-blocking read is not an error.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return cReadResult{};
}
#endif

#ifndef _WIN32
// Reads a file OpenRegular opened, of the size it gave, and closes it.
template <typename Bytes>
cReadResult ReadOpened(int fd, std::uint64_t size, Bytes& bytes, const cReadOptions& options) {
    bytes.clear();
    // One byte more than the size, to see the end; a file that grew since
    // fstat is read on, up to one byte past the limit.
    const std::uint64_t cap =
        options.maxBytes == UINT64_MAX || options.prefixOnly ? options.maxBytes : options.maxBytes + 1;
    // A file of 10 bytes with a limit of 100 gets an 11-byte buffer: the first read can bring 10,
    // the next returns 0, and the end is seen without growing. If the file has grown and fills the
    // 11, the buffer becomes 11 * 2 + 65536 = 65558 bytes, but never more than cap.
    bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size + 1, cap)));
    std::size_t got = 0;
    for (;;) {
        if (got == bytes.size()) {
            // A prefix read stops here with exactly maxBytes. Otherwise cap is one past the limit,
            // so a full buffer means too large.
            if (bytes.size() >= cap) break;
            bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(cap, bytes.size() * 2 + 65536)));
        }
        const ssize_t n = ::read(fd, reinterpret_cast<char*>(bytes.data()) + got, bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved before close, which may set errno itself.
            const int error = errno;
            ::close(fd);
            bytes.clear();
            return Unreadable(error);
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    // With a limit of 100, a file that grew to 150 is read to 101 bytes and refused. The size
    // reported is then those 101, not the file's full length.
    if (got > options.maxBytes) {
        ::close(fd);
        bytes.clear();
        return Failure(eReadStatus::kTooLarge, "larger than " + std::to_string(options.maxBytes) + " bytes", got);
    }
    ::close(fd);
    bytes.resize(got);
    cReadResult result;
    result.size = got;
    return result;
}
#endif

// Serves both std::string and byte vectors. The buffer is emptied first, so a file that fails to
// open leaves no old content in it.
template <typename Bytes>
cReadResult ReadInto(const std::string& path, Bytes& bytes, const cReadOptions& options) {
    bytes.clear();
    std::uint64_t size = 0;
#ifdef _WIN32
    std::FILE* file = nullptr;
    if (cReadResult opened = OpenRegular(path, options, file, size); !opened.ok()) return opened;
    bytes.resize(static_cast<std::size_t>(options.prefixOnly ? std::min(size, options.maxBytes) : size));
    const std::size_t got = !bytes.empty() ? std::fread(bytes.data(), 1, bytes.size(), file) : 0;
    const bool failed = std::ferror(file) != 0;
    const int error = errno;
    // A file that grew meanwhile: the rest is more than the size allowed, or read on.
    char extra;
    // Tries one byte past the expected size: success means the file grew. A prefix read skips
    // this, because more data is normal there.
    const bool more = !failed && !options.prefixOnly && got == bytes.size() && std::fread(&extra, 1, 1, file) == 1;
    std::fclose(file);
    if (failed) return bytes.clear(), Unreadable(error);
    if (more) return bytes.clear(), Failure(eReadStatus::kUnreadable, "cannot be read: it changed while it was read");
    bytes.resize(got);
    cReadResult result;
    result.size = got;
    return result;
#else
    int fd = -1;
    if (cReadResult opened = OpenRegular(path, options, fd, size); !opened.ok()) return opened;
    return ReadOpened(fd, size, bytes, options);
#endif
}

}  // namespace

cRegularFile::~cRegularFile() {
#ifdef _WIN32
    if (file_ != nullptr) std::fclose(static_cast<std::FILE*>(file_));
#else
    if (fd_ >= 0) ::close(fd_);
#endif
}

// The size is copied into the result even on failure, so a too-large file still reports how big it
// is.
cReadResult cRegularFile::Open(const std::string& path, const cReadOptions& options) {
#ifdef _WIN32
    std::FILE* file = nullptr;
    cReadResult opened = OpenRegular(path, options, file, size_);
    file_ = file;
#else
    cReadResult opened = OpenRegular(path, options, fd_, size_);
#endif
    opened.size = size_;
    return opened;
}

// On false, out may already hold part of the data. A size of 0 succeeds without touching the file.
bool cRegularFile::ReadAt(std::uint64_t offset, std::size_t size, void* out) const {
    char* to = static_cast<char*>(out);
#ifdef _WIN32
    std::FILE* file = static_cast<std::FILE*>(file_);
    return size == 0 || (file != nullptr && _fseeki64(file, static_cast<long long>(offset), SEEK_SET) == 0 &&
                         std::fread(to, 1, size, file) == size);
#else
    // pread may return less than asked: if 100 bytes at offset 50 bring 60, the next turn asks for
    // 40 at offset 110. A return of 0 is the end of the file, so the request cannot be met.
    while (size > 0) {
        const ssize_t n = fd_ >= 0 ? ::pread(fd_, to, size, static_cast<off_t>(offset)) : -1;
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        to += n;
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return true;
#endif
}

cWholeFile::~cWholeFile() {
#ifndef _WIN32
    if (mapped_ != nullptr) ::munmap(const_cast<char*>(mapped_), size_);
#endif
}

// Each call drops the previous mapping, so views taken from Bytes() earlier must no longer be
// used.
cReadResult cWholeFile::Read(const std::string& path, const cReadOptions& options) {
#ifndef _WIN32
    if (mapped_ != nullptr) ::munmap(const_cast<char*>(mapped_), size_);
    // Reset before any return below, or the destructor would unmap the same range again.
    mapped_ = nullptr;
    size_ = 0;
    if (options.prefixOnly) return ReadInto(path, read_, options);
    int fd = -1;
    std::uint64_t size = 0;
    if (cReadResult opened = OpenRegular(path, options, fd, size); !opened.ok()) return opened;
    // Below this a read costs less than setting up and taking down a mapping.
    constexpr std::uint64_t kMapFrom = std::uint64_t{1} << 20;
    void* map = size >= kMapFrom && size <= SIZE_MAX
                    ? ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0)
                    : MAP_FAILED;
    // Small files and failed mappings both land here, and ReadOpened takes over the still open
    // descriptor. A mapping, once made, outlives its descriptor, which is why that can be closed
    // next.
    if (map == MAP_FAILED) return ReadOpened(fd, size, read_, options);
    ::close(fd);
    read_.clear();
    mapped_ = static_cast<const char*>(map);
    size_ = static_cast<std::size_t>(size);
    cReadResult result;
    result.size = size;
    return result;
#else
    return ReadInto(path, read_, options);
#endif
}

cReadResult ReadRegularFile(const std::string& path, std::string& bytes, const cReadOptions& options) {
    return ReadInto(path, bytes, options);
}

cReadResult ReadRegularFile(const std::string& path, std::vector<std::uint8_t>& bytes, const cReadOptions& options) {
    return ReadInto(path, bytes, options);
}

}  // namespace y3d
