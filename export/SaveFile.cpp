#include "export/SaveFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>  // renameat2
#endif

namespace {

#ifdef Y3D_SAVE_FAULTS
cSaveFaults gFaults;
#else
// Outside the tests no fault is ever set: each check below is constant and
// compiled away.
constexpr cSaveFaults gFaults{};
#endif

// A copy of the temporary path that a signal handler may read: written before
// the file exists, cleared after it is gone.
char gActiveTemporary[4096];
std::atomic<bool> gActive{false};

std::atomic<unsigned> gSequence{0};

bool gHoldSignals = false;

// The interrupts held for a move when the program asks for it
// (HoldSignalsDuringCommit): the signals blocked, or on Windows the lock that
// a console event's handler waits for (WaitOutCommit), since that handler
// runs on a thread of its own whenever the event comes. Taken before the
// move, let go when it fails, kept when it succeeded until EndCommitHold.
bool gCommitHeld = false;  // a successful move keeps it
#ifdef _WIN32
SRWLOCK gCommitLock = SRWLOCK_INIT;
#else
sigset_t gMaskBeforeHold;
#endif

// The interrupts come through again.
void LetInterruptsThrough() {
#ifdef _WIN32
    ReleaseSRWLockExclusive(&gCommitLock);
#else
    pthread_sigmask(SIG_SETMASK, &gMaskBeforeHold, nullptr);
#endif
}

class cCommitHold {
public:
    cCommitHold() {
        if (!gHoldSignals || gCommitHeld) return;  // held already by the move before
#ifdef _WIN32
        AcquireSRWLockExclusive(&gCommitLock);
#else
        sigset_t interrupts;
        sigemptyset(&interrupts);
        for (int signal : kInterruptSignals) sigaddset(&interrupts, signal);
        pthread_sigmask(SIG_BLOCK, &interrupts, &gMaskBeforeHold);
#endif
        taken_ = true;
    }
    cCommitHold(const cCommitHold&) = delete;
    cCommitHold& operator=(const cCommitHold&) = delete;
    // The move failed: the interrupts come through again.
    void LetGo() {
        if (!taken_) return;
        taken_ = false;
        LetInterruptsThrough();
    }
    // The move succeeded: held until EndCommitHold.
    void Keep() {
        if (taken_) gCommitHeld = true;
        taken_ = false;
    }
    ~cCommitHold() { LetGo(); }

private:
    bool taken_ = false;
};

void SetActive(const std::string& path) {
    if (path.size() >= sizeof gActiveTemporary) return;
    std::memcpy(gActiveTemporary, path.c_str(), path.size() + 1);
    gActive.store(true);
}

void ClearActive() { gActive.store(false); }

std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.find_last_of(
#ifdef _WIN32
        "\\/:"
#else
        "/"
#endif
    );
    if (slash == std::string::npos) return std::string();
    return path.substr(0, slash + 1);
}

unsigned long ProcessId() {
#ifdef _WIN32
    return GetCurrentProcessId();
#else
    return static_cast<unsigned long>(getpid());
#endif
}

#ifdef _WIN32
// The path for the system's file calls, in their wide form: the temporary
// name is longer than the target's, so a target near the limit of MAX_PATH
// characters gets a temporary path beyond it, which only the wide calls take,
// in the "\\?\" form of an absolute path. That form is taken literally, so
// its separators must be backslashes. Empty when the text does not convert.
// The plug-in's paths come from the ANSI save dialog, in the system's code
// page; y3d.exe's paths are UTF-8, as it makes them from the wide command line.
#ifdef Y3D_WINDOWS_CONVERTER
constexpr UINT kPathCodePage = CP_UTF8;
#else
constexpr UINT kPathCodePage = CP_ACP;
#endif
std::wstring SystemPath(const std::string& path) {
    const int size = MultiByteToWideChar(kPathCodePage, 0, path.c_str(), -1, nullptr, 0);
    if (size <= 0) return std::wstring();
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(kPathCodePage, 0, path.c_str(), -1, wide.data(), size);
    wide.resize(static_cast<std::size_t>(size) - 1);
    if (wide.size() < MAX_PATH) return wide;
    for (wchar_t& c : wide)
        if (c == L'/') c = L'\\';
    if (wide.rfind(L"\\\\?\\", 0) == 0) return wide;
    if (wide.size() > 2 && wide[1] == L':' && wide[2] == L'\\') return L"\\\\?\\" + wide;
    if (wide.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + wide.substr(2);
    return wide;
}
#endif

#ifdef _WIN32
#ifdef Y3D_WINDOWS_CONVERTER
// y3d.exe marks its temporary file for deletion from the moment it exists,
// so that the system removes it however the process ends (Ctrl-C, a closed
// console, a batch that is ended); Commit takes the mark off just before the
// move. The mark needs the right to delete, and lets the console handler
// delete the file while it is open.
constexpr DWORD kTemporaryAccess = GENERIC_WRITE | DELETE;
constexpr DWORD kTemporaryShare = FILE_SHARE_DELETE;
bool MarkForDeletion(HANDLE file, bool deleted) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = deleted ? TRUE : FALSE;
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}
#else
constexpr DWORD kTemporaryAccess = GENERIC_WRITE;
constexpr DWORD kTemporaryShare = 0;
bool MarkForDeletion(HANDLE, bool) { return true; }
#endif
#endif

// A hidden name beside the target that no other save uses: the process, a
// sequence number within it, and the address of this save as a tie-breaker.
std::string TemporaryName(const std::string& target, unsigned attempt, const void* self) {
    char name[96];
    std::snprintf(name, sizeof name, ".y3d-%lu-%u-%u-%lx.tmp", ProcessId(), gSequence.fetch_add(1), attempt,
                  static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(self) & 0xffffffu));
    return DirectoryOf(target) + name;
}

#ifndef _WIN32
// The file that path names: symbolic links followed to what they point to,
// also when that does not exist (a dangling link names the file it would
// make). found tells whether something that is no link stands there, and
// st is then what it is: one look at each name, which matters where many
// saves share a folder (each look at a missing name takes the folder's
// lock on some file systems). False for a loop or a chain too long to follow.
bool ResolveLinks(const std::string& path, std::string& resolved, bool& found, struct stat& st) {
    std::string current = path;
    for (int hop = 0; hop < 40; ++hop) {
        found = ::lstat(current.c_str(), &st) == 0;
        if (!found || !S_ISLNK(st.st_mode)) {
            resolved = current;
            return true;
        }
        char link[4096];
        const ssize_t n = ::readlink(current.c_str(), link, sizeof link);
        if (n <= 0 || static_cast<std::size_t>(n) >= sizeof link) {
            // Not readable as a link after all: what stat says of the name.
            found = ::stat(current.c_str(), &st) == 0;
            resolved = current;
            return true;
        }
        const std::string to(link, static_cast<std::size_t>(n));
        current = to[0] == '/' ? to : DirectoryOf(current) + to;
    }
    return false;
}
#endif

// The last error as an errno code, on Windows too: the command line tells
// it with strerror.
int LastSystemError() {
#ifdef _WIN32
    switch (GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME: return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION: return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_WRITE_PROTECT: return EROFS;
        case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
        default: return EIO;
    }
#else
    return errno;
#endif
}

}  // namespace

#ifdef Y3D_SAVE_FAULTS
void SetSaveFaultsForTesting(const cSaveFaults& faults) { gFaults = faults; }
#endif

void HoldSignalsDuringCommit(bool hold) { gHoldSignals = hold; }

void EndCommitHold() {
    if (!gCommitHeld) return;
    gCommitHeld = false;
    LetInterruptsThrough();
}

#ifdef _WIN32
void WaitOutCommit() { AcquireSRWLockExclusive(&gCommitLock); }
#endif

const char* ActiveTemporaryFile() { return gActive.load() ? gActiveTemporary : nullptr; }

bool cSaveFile::Fail(cFailure failure, int systemError) {
    failure_ = failure;
    systemError_ = systemError;
    return false;
}

bool cSaveFile::Open(const char* target, bool missing) {
    Discard();
    failure_ = cFailure::kNone;
    systemError_ = 0;
    if (target == nullptr || *target == '\0') return Fail(cFailure::kSystem, ENOENT);
    target_ = target;
#ifdef _WIN32
    (void)missing;
    final_ = target_;
    const DWORD attributes = GetFileAttributesW(SystemPath(final_).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        target_.clear();
        return Fail(cFailure::kNotRegular, 0);
    }
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        target_.clear();
        return Fail(cFailure::kReadOnly, 0);
    }
#else
    struct stat st;
    bool found = false;
    if (missing) {
        final_ = target_;
    } else if (!ResolveLinks(target_, final_, found, st)) {
        target_.clear();
        return Fail(cFailure::kSystem, ELOOP);
    }
    // A device, FIFO, socket or folder is never replaced: a move over it
    // would turn it into a regular file (or fail late, after the writing).
    if (found && !S_ISREG(st.st_mode)) {
        target_.clear();
        return Fail(cFailure::kNotRegular, 0);
    }
    if (found && ((st.st_mode & 0222) == 0 || (::access(final_.c_str(), W_OK) != 0 && errno == EACCES))) {
        target_.clear();
        return Fail(cFailure::kReadOnly, 0);
    }
#endif
#ifndef _WIN32
    if (!found && OpenUnnamed()) return true;
#endif
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = TemporaryName(final_, attempt, this);
        SetActive(candidate);
#ifdef _WIN32
        HANDLE h = CreateFileW(SystemPath(candidate).c_str(), kTemporaryAccess, kTemporaryShare, nullptr,
                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE && !MarkForDeletion(h, true)) {
            const int error = LastSystemError();
            ::CloseHandle(h);
            DeleteFileW(SystemPath(candidate).c_str());
            ClearActive();
            target_.clear();
            return Fail(cFailure::kSystem, error);
        }
        if (h != INVALID_HANDLE_VALUE) {
            handle_ = reinterpret_cast<std::intptr_t>(h);
            temporary_ = candidate;
            written_ = writtenBack_ = 0;
            return true;
        }
        const int error = LastSystemError();
        const bool taken = error == EEXIST;
#else
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            handle_ = fd;
            temporary_ = candidate;
            written_ = writtenBack_ = 0;
            return true;
        }
        const int error = errno;
        const bool taken = error == EEXIST;
#endif
        ClearActive();
        if (!taken) {
            target_.clear();
            return Fail(cFailure::kSystem, error);
        }
    }
    target_.clear();
    return Fail(cFailure::kSystem, EEXIST);
}

#ifndef _WIN32
// A file without a name in the folder of final_, for a target where nothing
// stands yet; false (nothing made) where the file system or the system cannot
// make one or could not name it later.
bool cSaveFile::OpenUnnamed() {
#if defined(O_TMPFILE)
    const std::string folder = DirectoryOf(final_);
    // It is named by its descriptor, or where the system wants a privilege
    // for that, through /proc/self/fd: without /proc it could never be.
    static const bool named = ::access("/proc/self/fd", F_OK) == 0;
    if (!named) return false;
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    handle_ = fd;
    unnamed_ = true;
    written_ = writtenBack_ = 0;
    return true;
#else
    return false;
#endif
}

// Gives the unnamed file the name path, only where nothing stands (a link
// included); errno set when not.
bool cSaveFile::LinkUnnamed(const std::string& path) {
    const int fd = static_cast<int>(handle_);
    // Once refused for want of the privilege, never asked again.
    static std::atomic<bool> byDescriptor{true};
    if (byDescriptor.load()) {
        if (::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return true;
        if (errno != EPERM && errno != EACCES && errno != ENOENT) return false;
        if (errno != ENOENT) byDescriptor.store(false);
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Gives the unnamed file a temporary name beside final_ and closes it: it is
// then a temporary file like any other.
bool cSaveFile::NameUnnamed() {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = TemporaryName(final_, attempt, this);
        SetActive(candidate);
        if (LinkUnnamed(candidate)) {
            temporary_ = std::move(candidate);
            unnamed_ = false;
            if (!CloseHandle()) return Fail(cFailure::kSystem, errno);
            return true;
        }
        const int error = errno;
        ClearActive();
        if (error != EEXIST) return Fail(cFailure::kSystem, error);
    }
    return Fail(cFailure::kSystem, EEXIST);
}

// The move of an unnamed file: a name made where none is. Without replace
// the target's own name (anything there, a link included, refuses it); with
// replace the file the target names, and when a file appeared there
// meanwhile, the unnamed file is named and moved over it as any other.
bool cSaveFile::PlaceUnnamed(bool replace) {
    const std::string& at = replace ? final_ : target_;
    if (LinkUnnamed(at)) {
        if (CloseHandle()) return true;
        const int error = errno;
        ::unlink(at.c_str());
        return Fail(cFailure::kSystem, error);
    }
    if (errno != EEXIST) return Fail(cFailure::kSystem, errno);
    if (!replace) return Fail(cFailure::kExists, EEXIST);
    // The attributes of the file that appeared, taken while the file is open.
    if (!KeepOldFileAttributes() || !NameUnnamed()) return false;
    return Move(true);
}
#endif

bool cSaveFile::Write(const std::uint8_t* data, std::size_t size) {
    if (handle_ == -1) return false;
    bool faulted = false;
    if (gFaults.failAtByte >= 0 && written_ + size > static_cast<std::uint64_t>(gFaults.failAtByte)) {
        size = static_cast<std::size_t>(static_cast<std::uint64_t>(gFaults.failAtByte) - written_);
        faulted = true;
    }
    if (gFaults.pause != nullptr && gFaults.pauseAtByte >= 0) {
        const auto at = static_cast<std::uint64_t>(gFaults.pauseAtByte);
        if (written_ <= at && written_ + size > at) {
            const auto head = static_cast<std::size_t>(at - written_);
            if (!WriteAll(data, head)) return false;
            gFaults.pause();
            data += head;
            size -= head;
        }
    }
    if (!WriteAll(data, size)) return false;
    if (faulted) return Fail(cFailure::kSystem, ENOSPC);
    StartWriteBack();
    return true;
}

// Asks the system to start writing what has reached the file so far to the
// disk, without waiting, once each kWriteBackStep bytes: the flush at the end
// then waits only for the last of it, where it would wait for the whole file.
void cSaveFile::StartWriteBack() {
#if defined(__linux__) && defined(SYNC_FILE_RANGE_WRITE)
    constexpr std::uint64_t kWriteBackStep = std::uint64_t{1} << 20;
    if (written_ - writtenBack_ < kWriteBackStep) return;
    (void)::sync_file_range(static_cast<int>(handle_), static_cast<off_t>(writtenBack_),
                            static_cast<off_t>(written_ - writtenBack_), SYNC_FILE_RANGE_WRITE);
    writtenBack_ = written_;
#endif
}

bool cSaveFile::WriteAll(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
#ifdef _WIN32
        DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        DWORD done = 0;
        if (!WriteFile(reinterpret_cast<HANDLE>(handle_), data, chunk, &done, nullptr) || done == 0)
            return Fail(cFailure::kSystem, LastSystemError());
#else
        ssize_t done = ::write(static_cast<int>(handle_), data, size);
        if (done < 0 && errno == EINTR) continue;
        if (done < 0) return Fail(cFailure::kSystem, errno);
        if (done == 0) return Fail(cFailure::kSystem, ENOSPC);
#endif
        data += done;
        size -= static_cast<std::size_t>(done);
        written_ += static_cast<std::uint64_t>(done);
    }
    return true;
}

bool cSaveFile::CloseHandle() {
    if (handle_ == -1) return true;
#ifdef _WIN32
    const bool ok = ::CloseHandle(reinterpret_cast<HANDLE>(handle_)) != 0;
#else
    const bool ok = ::close(static_cast<int>(handle_)) == 0;
#endif
    handle_ = -1;
    return ok;
}

// Gives the temporary file the permission bits, owner and group of the file
// it is about to replace; refuses when that file has become read-only.
bool cSaveFile::KeepOldFileAttributes() {
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesW(SystemPath(final_).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        return Fail(cFailure::kReadOnly, 0);
    return true;
#else
    struct stat old;
    if (::stat(final_.c_str(), &old) != 0) return true;
    if (!S_ISREG(old.st_mode)) return Fail(cFailure::kNotRegular, 0);
    if ((old.st_mode & 0222) == 0) return Fail(cFailure::kReadOnly, 0);
    const int fd = static_cast<int>(handle_);
    struct stat now;
    if (::fstat(fd, &now) == 0 && (now.st_uid != old.st_uid || now.st_gid != old.st_gid)) {
        // Only root may give a file away; anyone may set a group they are in.
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) (void)!::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
    // After the owner: changing it clears the set-user and set-group bits.
    if (::fchmod(fd, old.st_mode & 07777) != 0) return Fail(cFailure::kSystem, errno);
    return true;
#endif
}

bool cSaveFile::Move(bool replace) {
    if (gFaults.failMove) return Fail(cFailure::kSystem, EIO);
#ifndef _WIN32
    if (unnamed_) return PlaceUnnamed(replace);
#endif
#ifdef _WIN32
    // Without MOVEFILE_REPLACE_EXISTING the move fails on an existing file.
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (MoveFileExW(SystemPath(temporary_).c_str(), SystemPath(final_).c_str(), flags) != 0) return true;
    const int error = LastSystemError();
    if (!replace && error == EEXIST) return Fail(cFailure::kExists, error);
    return Fail(cFailure::kSystem, error);
#else
    if (replace) {
        if (std::rename(temporary_.c_str(), final_.c_str()) == 0) return true;
        return Fail(cFailure::kSystem, errno);
    }
    // Anything at the target, a link included, is there to stay: the move
    // itself refuses to replace it.
    if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return Fail(cFailure::kExists, EEXIST);
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return Fail(cFailure::kSystem, errno);
    // A file system without that move: a second name made only where none
    // is, then the temporary name taken away.
    if (::link(temporary_.c_str(), target_.c_str()) != 0)
        return Fail(errno == EEXIST ? cFailure::kExists : cFailure::kSystem, errno);
    ::unlink(temporary_.c_str());
    return true;
#endif
}

bool cSaveFile::Prepare(bool replace) {
    prepared_ = false;
    if (handle_ == -1) return false;
    bool ok = !replace || KeepOldFileAttributes();
#ifdef _WIN32
    // The temporary file stops being deleted on close only once it is complete.
    if (ok && (FlushFileBuffers(reinterpret_cast<HANDLE>(handle_)) == 0 || gFaults.failFlush ||
               !MarkForDeletion(reinterpret_cast<HANDLE>(handle_), false)))
        ok = Fail(cFailure::kSystem, gFaults.failFlush ? EIO : LastSystemError());
#else
    if (ok && (::fsync(static_cast<int>(handle_)) != 0 || gFaults.failFlush))
        ok = Fail(cFailure::kSystem, gFaults.failFlush ? EIO : errno);
#endif
    // An unnamed file stays open until it is named.
    const bool closed = (unnamed_ || CloseHandle()) && !gFaults.failClose;
    if (ok && !closed) ok = Fail(cFailure::kSystem, gFaults.failClose ? EIO : LastSystemError());
    if (!ok) {
        Discard();
        return false;
    }
    replace_ = replace;
    prepared_ = true;
    return true;
}

bool cSaveFile::Commit(bool replace) {
    if (!Prepare(replace)) return false;
    prepared_ = false;
    cCommitHold hold;
    if (gFaults.pauseBeforeMove && gFaults.pause != nullptr) gFaults.pause();
    if (!Move(replace)) {
        Discard();
        return false;
    }
    hold.Keep();
    if (gFaults.pauseAfterMove && gFaults.pause != nullptr) gFaults.pause();
    ClearActive();
    temporary_.clear();
    target_.clear();
    final_.clear();
    return true;
}

// The move of a replacing Place: the new file goes where final_ is, and what
// stood there is kept aside for Restore (swapped with the temporary file in
// one step where the file system can; else moved to a name of its own first).
bool cSaveFile::MoveKeepingOld() {
    if (gFaults.failMove) return Fail(cFailure::kSystem, EIO);
#ifdef _WIN32
    const std::wstring to = SystemPath(final_);
    if (MoveFileExW(SystemPath(temporary_).c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0) {
        placed_ = final_;
        temporary_.clear();
        return true;
    }
    int error = LastSystemError();
    if (error != EEXIST) return Fail(cFailure::kSystem, error);
    const std::string aside = TemporaryName(final_, 0, this);
    if (MoveFileExW(to.c_str(), SystemPath(aside).c_str(), MOVEFILE_WRITE_THROUGH) == 0)
        return Fail(cFailure::kSystem, LastSystemError());
    if (MoveFileExW(SystemPath(temporary_).c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) == 0) {
        error = LastSystemError();
        MoveFileExW(SystemPath(aside).c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH);
        return Fail(cFailure::kSystem, error);
    }
    keptAside_ = aside;
    placed_ = final_;
    temporary_.clear();
    return true;
#else
    // Nothing there yet: a move that makes the file, as without replace.
    if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, final_.c_str(), RENAME_NOREPLACE) == 0) {
        placed_ = final_;
        temporary_.clear();
        return true;
    }
    if (errno != EEXIST && errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return Fail(cFailure::kSystem, errno);
    if (errno != EEXIST) {
        if (::link(temporary_.c_str(), final_.c_str()) == 0) {
            ::unlink(temporary_.c_str());
            placed_ = final_;
            temporary_.clear();
            return true;
        }
        if (errno != EEXIST) return Fail(cFailure::kSystem, errno);
    }
    struct stat st;
    if (::lstat(final_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return Fail(cFailure::kNotRegular, 0);
    // A file stands there: the two swap names, so the old one waits under the
    // temporary name.
    if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, final_.c_str(), RENAME_EXCHANGE) == 0) {
        keptAside_ = temporary_;
        placed_ = final_;
        temporary_.clear();
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return Fail(cFailure::kSystem, errno);
    const std::string aside = TemporaryName(final_, 0, this);
    if (::link(final_.c_str(), aside.c_str()) != 0) return Fail(cFailure::kSystem, errno);
    if (std::rename(temporary_.c_str(), final_.c_str()) != 0) {
        const int error = errno;
        ::unlink(aside.c_str());
        return Fail(cFailure::kSystem, error);
    }
    keptAside_ = aside;
    placed_ = final_;
    temporary_.clear();
    return true;
#endif
}

bool cSaveFile::Place() {
    if (!prepared_) return false;
    prepared_ = false;
    bool ok = false;
#ifndef _WIN32
    // A set's files are moved by name, so that each can be taken back.
    if (unnamed_ && !NameUnnamed()) {
        Discard();
        return false;
    }
#endif
    if (replace_) {
        ok = MoveKeepingOld();
    } else {
        ok = Move(false);
        if (ok) {
            placed_ = target_;
            temporary_.clear();
        }
    }
    if (!ok) {
        Discard();
        return false;
    }
    return true;
}

void cSaveFile::Restore() {
#ifdef _WIN32
    if (!keptAside_.empty())
        MoveFileExW(SystemPath(keptAside_).c_str(), SystemPath(placed_).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    else if (!placed_.empty())
        DeleteFileW(SystemPath(placed_).c_str());
#else
    if (!keptAside_.empty()) std::rename(keptAside_.c_str(), placed_.c_str());
    else if (!placed_.empty()) ::unlink(placed_.c_str());
#endif
    keptAside_.clear();
    placed_.clear();
    Discard();
    ClearActive();
}

void cSaveFile::Finish() {
    if (!keptAside_.empty()) {
#ifdef _WIN32
        DeleteFileW(SystemPath(keptAside_).c_str());
#else
        ::unlink(keptAside_.c_str());
#endif
    }
    keptAside_.clear();
    placed_.clear();
    Discard();
    ClearActive();
}

void cSaveFileSet::Add(std::string target, std::string bytes) {
    entries_.push_back({std::move(target), std::move(bytes)});
}

bool cSaveFileSet::Fail(const std::string& target, const cSaveFile& file) {
    failedTarget_ = target;
    failure_ = file.Failure() == cSaveFile::cFailure::kNone ? cSaveFile::cFailure::kSystem : file.Failure();
    systemError_ = file.SystemError();
    return false;
}

bool cSaveFileSet::Commit(bool replace) {
    written_.clear();
    failedTarget_.clear();
    failure_ = cSaveFile::cFailure::kNone;
    systemError_ = 0;
    // Several temporary files stand at once, and the signal handler knows
    // only one: the interrupts wait until every file is placed or taken away.
    cCommitHold hold;  // let go on every way out but success
    // Without replace, a target that exists (a link included) refuses the set
    // before any temporary file is made, also where a link at it points; the
    // moves refuse one that appears later.
    if (!replace)
        for (const cEntry& entry : entries_) {
#ifdef _WIN32
            const bool exists = GetFileAttributesW(SystemPath(entry.target).c_str()) != INVALID_FILE_ATTRIBUTES;
#else
            struct stat st;
            const bool exists = ::lstat(entry.target.c_str(), &st) == 0;
#endif
            if (exists) {
                failedTarget_ = entry.target;
                failure_ = cSaveFile::cFailure::kExists;
                systemError_ = EEXIST;
                return false;
            }
        }
    std::vector<std::unique_ptr<cSaveFile>> files;
    bool ok = true;
    for (const cEntry& entry : entries_) {
        files.push_back(std::make_unique<cSaveFile>());
        cSaveFile& file = *files.back();
        if (!file.Open(entry.target.c_str()) ||
            !file.Write(reinterpret_cast<const std::uint8_t*>(entry.bytes.data()), entry.bytes.size()) ||
            !file.Prepare(replace)) {
            ok = Fail(entry.target, file);
            break;
        }
    }
    if (ok && gFaults.pauseBeforeMove && gFaults.pause != nullptr) gFaults.pause();
    std::size_t placed = 0;
    while (ok && placed < files.size()) {
        if (files[placed]->Place()) ++placed;
        else ok = Fail(entries_[placed].target, *files[placed]);
    }
    if (!ok) {
        // Placed files go again, newest first, so that each old file returns.
        while (placed > 0) files[--placed]->Restore();
        files.clear();  // the temporary files not placed are removed
        return false;
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        files[i]->Finish();
        written_.push_back(entries_[i].target);
    }
    hold.Keep();
    return true;
}

void cSaveFile::Discard() {
    CloseHandle();  // an unnamed file is gone with it
    unnamed_ = false;
    if (!temporary_.empty()) {
#ifdef _WIN32
        DeleteFileW(SystemPath(temporary_).c_str());
#else
        std::remove(temporary_.c_str());
#endif
        ClearActive();
        temporary_.clear();
    }
    target_.clear();
    final_.clear();
}
