#include "export/SaveFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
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

}  // namespace

#ifdef Y3D_SAVE_FAULTS
void SetSaveFaultsForTesting(const cSaveFaults& faults) { gFaults = faults; }
#endif

const char* ActiveTemporaryFile() { return gActive.load() ? gActiveTemporary : nullptr; }

bool cSaveFile::Open(const char* target) {
    Discard();
    if (target == nullptr || *target == '\0') return false;
    target_ = target;
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = TemporaryName(target_, attempt, this);
        SetActive(candidate);
#ifdef _WIN32
        HANDLE h = CreateFileW(SystemPath(candidate).c_str(), kTemporaryAccess, kTemporaryShare, nullptr,
                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE && !MarkForDeletion(h, true)) {
            ::CloseHandle(h);
            DeleteFileW(SystemPath(candidate).c_str());
            ClearActive();
            break;
        }
        if (h != INVALID_HANDLE_VALUE) {
            handle_ = reinterpret_cast<std::intptr_t>(h);
            temporary_ = candidate;
            written_ = 0;
            return true;
        }
        const bool taken = GetLastError() == ERROR_FILE_EXISTS;
#else
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            handle_ = fd;
            temporary_ = candidate;
            written_ = 0;
            return true;
        }
        const bool taken = errno == EEXIST;
#endif
        ClearActive();
        if (!taken) break;
    }
    target_.clear();
    return false;
}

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
    return WriteAll(data, size) && !faulted;
}

bool cSaveFile::WriteAll(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
#ifdef _WIN32
        DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        DWORD done = 0;
        if (!WriteFile(reinterpret_cast<HANDLE>(handle_), data, chunk, &done, nullptr) || done == 0) return false;
#else
        ssize_t done = ::write(static_cast<int>(handle_), data, size);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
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

bool cSaveFile::Commit(bool replaceExisting) {
    static_cast<void>(replaceExisting);
    if (handle_ == -1) return false;
#ifdef _WIN32
    bool ok = FlushFileBuffers(reinterpret_cast<HANDLE>(handle_)) != 0 && !gFaults.failFlush &&
              MarkForDeletion(reinterpret_cast<HANDLE>(handle_), false);
#else
    bool ok = ::fsync(static_cast<int>(handle_)) == 0 && !gFaults.failFlush;
#endif
    ok = CloseHandle() && ok && !gFaults.failClose;
    if (ok && !gFaults.failMove) {
#ifdef _WIN32
        // A plain rename never replaces an existing file on Windows.
        ok = MoveFileExW(SystemPath(temporary_).c_str(), SystemPath(target_).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
        ok = std::rename(temporary_.c_str(), target_.c_str()) == 0;
#endif
    } else {
        ok = false;
    }
    if (!ok) {
        Discard();
        return false;
    }
    ClearActive();
    temporary_.clear();
    target_.clear();
    return true;
}

void cSaveFile::Discard() {
    CloseHandle();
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
}
