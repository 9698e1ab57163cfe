#include "cli/TextureFiles.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <windows.h>
#endif

#include "export/AsciiCase.h"
#include "export/FileFormat.h"
#include "export/SaveFile.h"
#include "files/ImageFiles.h"
#include "files/ReadFile.h"
#include "platform/Utf8Path.h"

namespace fs = std::filesystem;

namespace y3d {
namespace {

std::string Quote(const std::string& text) { return "\"" + text + "\""; }

std::string MaterialLabel(const cMaterialDescription& material) { return "material " + Quote(material.name); }

// A path as one text per file, for comparing: absolute, links in its folders
// resolved, letter case aside (some file systems ignore it).
std::string Identity(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::absolute(PathFromUtf8(path), ec);
    if (ec) p = PathFromUtf8(path);
    const fs::path canonical = fs::weakly_canonical(p, ec);
    return LowerAscii(Utf8FromPath((ec ? p : canonical).lexically_normal()));
}

bool SameFile(const std::string& a, const std::string& b) {
    if (Identity(a) == Identity(b)) return true;
    std::error_code ec;
    return fs::equivalent(PathFromUtf8(a), PathFromUtf8(b), ec) && !ec;
}

bool IsProtected(const std::string& path, const std::vector<std::string>& protectedPaths) {
    for (const std::string& p : protectedPaths)
        if (!p.empty() && SameFile(path, p)) return true;
    return false;
}

// What the game looks for: the last component of a texture path without its extension.
std::string GameBaseName(const std::string& path) {
    std::string last = path;
    const std::size_t slash = last.find_last_of("/\\");
    if (slash != std::string::npos) last = last.substr(slash + 1);
    const std::size_t dot = last.rfind('.');
    if (dot != std::string::npos && dot > 0) last.resize(dot);
    return last;
}

bool Inside(const fs::path& file, const fs::path& folder) {
    auto f = file.begin();
    for (auto d = folder.begin(); d != folder.end(); ++d, ++f) {
        if (d->empty() && std::next(d) == folder.end()) break;  // a trailing separator
        if (f == file.end() || *f != *d) return false;
    }
    return true;
}

// The file beside the model that a texture path names: the path itself
// below the model's folder, else its file name in that folder (for a name
// without extension, NAME.png, NAME.jpg, ... there). Empty
// when neither is a file there; why goes to reason.
fs::path FindBeside(const fs::path& modelDir_, const std::string& texture, std::string& reason) {
    std::error_code ec;
    const fs::path folder = fs::weakly_canonical(modelDir_, ec);
    std::vector<fs::path> candidates;
    const fs::path given = PathFromUtf8(texture);
    if (!given.has_root_path() && !given.has_root_name()) candidates.push_back(modelDir_ / given);
    std::string last = texture;
    if (const std::size_t slash = last.find_last_of("/\\"); slash != std::string::npos) last = last.substr(slash + 1);
    if (!last.empty() && last != "." && last != "..") candidates.push_back(modelDir_ / PathFromUtf8(last));
    // A base name alone, as the game takes it: an image of that name in any kind.
    if (!last.empty() && last.find('.') == std::string::npos)
        for (const char* extension : {"png", "jpg", "jpeg", "tga", "bmp", "dds", "gif", "tif", "webp"})
            candidates.push_back(modelDir_ / PathFromUtf8(last + "." + extension));
    reason = "no such file beside the model";
    for (const fs::path& candidate : candidates) {
        const fs::path resolved = fs::weakly_canonical(candidate, ec);
        if (ec || !fs::exists(fs::symlink_status(resolved, ec))) continue;
        if (!Inside(resolved, folder)) {
            reason = Utf8FromPath(candidate) + " leads out of the model's folder";
            continue;
        }
        reason.clear();
        return resolved;
    }
    return fs::path();
}

class cPlanner {
public:
    cPlanner(const cTexturePlan& plan, cModelDescription& model, std::vector<std::string>& warnings,
             std::vector<cTextureFile>* files)
        : plan_(plan), model_(model), warnings_(warnings), files_(files) {
        protected_ = plan.protectedPaths;
        protected_.push_back(plan.model);
        std::error_code ec;
        modelDir_ = fs::absolute(PathFromUtf8(plan.model), ec).parent_path();
    }

    void Run(const std::vector<cEmbeddedTexture>& embedded) {
        std::vector<bool> hasImage(model_.materials.size(), false);
        for (const cEmbeddedTexture& texture : embedded)
            for (int m : texture.materials)
                if (m >= 0 && static_cast<std::size_t>(m) < model_.materials.size())
                    hasImage[static_cast<std::size_t>(m)] = true;
        if (plan_.dir.empty()) {
            for (std::size_t m = 0; m < model_.materials.size(); ++m)
                if (hasImage[m] && !plan_.embeddedToldByCaller)
                    warnings_.push_back(MaterialLabel(model_.materials[m]) +
                                        " has its texture embedded in the file; the host model names texture files "
                                        "only, so it has none (--textures DIR writes it out)");
        } else {
            for (const cEmbeddedTexture& texture : embedded) PlaceEmbedded(texture);
            // Only the embedded ones: the caller looks for the others itself.
            const bool all = !plan_.embeddedOnly;
            for (std::size_t m = 0; all && m < model_.materials.size(); ++m)
                if (!hasImage[m] && !model_.materials[m].diffuseTexture.empty()) PlaceExternal(model_.materials[m]);
            if (all && plan_.defaultTexture.empty())
                for (std::size_t m = 0; m < model_.materials.size(); ++m)
                    if (!hasImage[m] && model_.materials[m].diffuseTexture.empty()) PlaceColour(model_.materials[m]);
        }
        if (!plan_.defaultTexture.empty())
            for (std::size_t m = 0; m < model_.materials.size(); ++m)
                if (!hasImage[m] && model_.materials[m].diffuseTexture.empty())
                    model_.materials[m].diffuseTexture = plan_.defaultTexture;
    }

private:
    // A base name of its own in DIR for wanted (already safe): numbered
    // "_2", "_3", ... while another texture of this model has it, or while
    // DIR/NAME.EXT would be a protected file.
    std::string Claim(const std::string& wanted, const std::string& extension) {
        for (unsigned n = 1;; ++n) {
            std::string name = wanted;
            if (n > 1) {
                const std::string suffix = "_" + std::to_string(n);
                if (name.size() + suffix.size() > kMaxTextureFileBase) name.resize(kMaxTextureFileBase - suffix.size());
                name += suffix;
            }
            if (claimed_.count(LowerAscii(name)) != 0) continue;
            if (IsProtected(PathIn(name, extension), protected_)) {
                warnings_.push_back("the texture file " + Quote(name + "." + extension) +
                                    " would take the place of a file this command reads or writes; it is named "
                                    "otherwise");
                continue;
            }
            claimed_.insert(LowerAscii(name));
            return name;
        }
    }

    std::string PathIn(const std::string& name, const std::string& extension) const {
        return Utf8FromPath(PathFromUtf8(plan_.dir) / PathFromUtf8(name + "." + extension));
    }

    // The texture path a material gets for DIR/NAME.EXT: that path, or
    // NAME.EXT alone where it would not fit the host's field (the game looks
    // for the base name only).
    std::string Named(const std::string& path, const std::string& name, const std::string& extension) const {
        return path.size() <= kMaxTexturePathBytes ? path : name + "." + extension;
    }

    std::string SafeName(const std::string& wanted, const std::string& fallback, const std::string& what) {
        bool changed = false;
        const std::string name = SafeFileBaseName(wanted, fallback, changed);
        if (changed)
            warnings_.push_back(what + " " + Quote(wanted) + " is not a safe file name; its texture file is named " +
                                Quote(name));
        return name;
    }

    void PlaceEmbedded(const cEmbeddedTexture& texture) {
        std::string label = "the embedded image " + Quote(texture.name);
        if (!texture.materials.empty() && static_cast<std::size_t>(texture.materials[0]) < model_.materials.size())
            label += " of " + MaterialLabel(model_.materials[static_cast<std::size_t>(texture.materials[0])]);
        const std::string base = SafeName(texture.name, "texture", "the embedded image name");
        const std::string extension = ImageExtensionOf(texture.bytes);
        std::string named;
        if (extension.empty()) {
            // Not written: bytes of no known kind are no texture the game loads,
            // and a file of a made-up kind could be mistaken for another.
            const std::string name = Claim(base, "");
            warnings_.push_back(label + " is no image y3d knows (" + KnownImageKinds() +
                                "), so it is not written; the game will look for " + Quote(name));
            named = name;
        } else {
            const std::string name = Claim(base, extension);
            const std::string path = PathIn(name, extension);
            named = Named(path, name, extension);
            if (files_ != nullptr) files_->push_back({path, texture.bytes, std::string()});
        }
        for (int m : texture.materials)
            if (m >= 0 && static_cast<std::size_t>(m) < model_.materials.size())
                model_.materials[static_cast<std::size_t>(m)].diffuseTexture = named;
    }

    void PlaceExternal(cMaterialDescription& material) {
        const std::string texture = material.diffuseTexture;
        const std::string gameName = GameBaseName(texture);
        if (auto done = copied_.find(texture); done != copied_.end()) {
            material.diffuseTexture = done->second;
            return;
        }
        std::string reason;
        const fs::path source = FindBeside(modelDir_, texture, reason);
        std::string bytes;
        if (!source.empty()) {
            cReadOptions read;
            read.maxBytes = kMaxTextureFileBytes;
            read.followLinks = false;  // the path is resolved already
            const cReadResult result = ReadRegularFile(Utf8FromPath(source), bytes, read);
            if (!result.ok()) reason = Utf8FromPath(source) + ": " + result.text;
        }
        const bool read = !source.empty() && reason.empty();
        const std::string extension = read ? ImageExtensionOf(bytes) : std::string();
        if (read && extension.empty()) reason = Utf8FromPath(source) + " is no image y3d knows (" + KnownImageKinds() + ")";
        if (extension.empty()) {
            warnings_.push_back(MaterialLabel(material) + ": its texture " + Quote(texture) + " is not copied (" +
                                reason + "); the game will look for " + Quote(gameName));
            copied_[texture] = texture;  // said once for all its materials
            return;
        }
        const std::string sourceText = Utf8FromPath(source);
        protected_.push_back(sourceText);
        const std::string base = SafeName(gameName, "texture", "the texture name");
        const std::string name = Claim(base, extension);
        const std::string path = PathIn(name, extension);
        const std::string named = Named(path, name, extension);
        copied_[texture] = named;
        material.diffuseTexture = named;
        // DIR is the model's folder and the file is there already: nothing to copy.
        if (SameFile(path, sourceText)) return;
        if (files_ != nullptr) files_->push_back({path, std::move(bytes), sourceText});
    }

    void PlaceColour(cMaterialDescription& material) {
        const std::string base = SafeName(material.name, "material", "the material name");
        const std::string name = Claim(base, "png");
        const std::string path = PathIn(name, "png");
        material.diffuseTexture = Named(path, name, "png");
        if (files_ != nullptr) files_->push_back({path, ColourImagePng(material.diffuse), std::string()});
    }

    const cTexturePlan& plan_;
    cModelDescription& model_;
    std::vector<std::string>& warnings_;
    std::vector<cTextureFile>* files_;
    std::vector<std::string> protected_;
    fs::path modelDir_;
    std::set<std::string> claimed_;
    std::map<std::string, std::string> copied_;  // texture path as given: the texture path it now has
};

// The texture files made by writers not yet kept or taken back, for the
// signal handler: fixed buffers, as a handler may not allocate.
constexpr int kMaxSignalFiles = 256;
constexpr std::size_t kMaxSignalPath = 1024;
char gMadeFiles[kMaxSignalFiles][kMaxSignalPath];
std::atomic<int> gMadeCount{0};
#ifdef _WIN32
// The console event's handler runs on a thread of its own while the export
// goes on: a writer holds this from before a file's move until it is noted
// (cInterruptsHeld), and the handler takes it for good before it removes them.
SRWLOCK gMadeFilesLock = SRWLOCK_INIT;
#endif

void NoteMadeFile(const std::string& path) {
    const int n = gMadeCount.load();
    if (n >= kMaxSignalFiles || path.size() >= kMaxSignalPath) return;
    std::memcpy(gMadeFiles[n], path.c_str(), path.size() + 1);
    gMadeCount.store(n + 1);
}

// The whole of a ledger's file, locked for one holder at a time: flock on
// Linux; on Windows LockFileEx over every byte it can ever have, which also
// keeps every other handle from reading or writing it meanwhile.
#ifdef _WIN32
bool LockWhole(HANDLE file) {
    OVERLAPPED at{};
    return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &at) != 0;
}

void UnlockWhole(HANDLE file) {
    OVERLAPPED at{};
    UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &at);
}

// Appends text at the end of the file, whose lock the caller holds.
void AppendLocked(HANDLE file, const std::string& text) {
    LARGE_INTEGER zero{};
    if (!SetFilePointerEx(file, zero, nullptr, FILE_END)) return;
    const char* at = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        DWORD n = 0;
        if (!WriteFile(file, at, static_cast<DWORD>(left), &n, nullptr) || n == 0) return;
        at += n;
        left -= n;
    }
}
#endif

// The batch's note of the texture files its models wrote: lines of
// "+\tIDENTITY\tMODEL" when written, "-\tIDENTITY" when taken back, and
// "=\tINDEX" (written by the batch) when the model of that place in the
// batch has ended. The file is locked while a model reads it and writes its
// textures, so two models never both take one name.
class cLedger {
public:
    explicit cLedger(const std::string& path) {
        if (path.empty()) return;
#ifndef _WIN32
        fd_ = open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
        if (fd_ >= 0) flock(fd_, LOCK_EX);
#else
        // The batch holds the file to be deleted when it closes it: every
        // other handle must share the deletion.
        file_ = CreateFileW(PathFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file_ != INVALID_HANDLE_VALUE && !LockWhole(file_)) {
            CloseHandle(file_);
            file_ = INVALID_HANDLE_VALUE;
        }
#endif
    }
    ~cLedger() {
#ifndef _WIN32
        if (fd_ >= 0) close(fd_);  // and the lock with it
#else
        if (file_ != INVALID_HANDLE_VALUE) {
            UnlockWhole(file_);  // at once: a lock left to the closing goes when the system gets to it
            CloseHandle(file_);
        }
#endif
    }
#ifndef _WIN32
    bool Open() const { return fd_ >= 0; }
#else
    bool Open() const { return file_ != INVALID_HANDLE_VALUE; }
#endif

    // Whether every model before the index-th of the batch has ended.
    bool EndedBefore(int index) {
        if (!read_) Read();
        for (int i = 0; i < index; ++i)
            if (ended_.count(i) == 0) return false;
        return true;
    }

    // The model of the batch that wrote the file, or empty.
    std::string WriterOf(const std::string& identity) {
        if (!read_) Read();
        auto found = writers_.find(identity);
        return found == writers_.end() ? std::string() : found->second;
    }

    void Note(char what, const std::string& identity, const std::string& model) {
        if (!Open()) return;
        std::string line = std::string(1, what) + "\t" + identity + (what == '+' ? "\t" + model : std::string()) + "\n";
#ifndef _WIN32
        const char* at = line.data();
        std::size_t left = line.size();
        while (left > 0) {
            const ssize_t n = write(fd_, at, left);
            if (n <= 0) return;
            at += n;
            left -= static_cast<std::size_t>(n);
        }
#else
        AppendLocked(file_, line);
#endif
        if (what == '+') writers_[identity] = model;
        else writers_.erase(identity);
    }

private:
    void Read() {
        read_ = true;
        std::string text;
        char buffer[4096];
#ifndef _WIN32
        lseek(fd_, 0, SEEK_SET);
        for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
#else
        LARGE_INTEGER zero{};
        if (!Open() || !SetFilePointerEx(file_, zero, nullptr, FILE_BEGIN)) return;
        for (DWORD n = 0; ReadFile(file_, buffer, sizeof buffer, &n, nullptr) && n > 0;) text.append(buffer, n);
#endif
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(start, end - start);
            start = end + 1;
            if (line.size() < 3 || line[1] != '\t') continue;
            const std::size_t tab = line.find('\t', 2);
            const std::string identity = line.substr(2, tab == std::string::npos ? std::string::npos : tab - 2);
            if (line[0] == '+' && tab != std::string::npos) writers_[identity] = line.substr(tab + 1);
            if (line[0] == '-') writers_.erase(identity);
            if (line[0] == '=') ended_.insert(std::atoi(identity.c_str()));
        }
    }

#ifndef _WIN32
    int fd_ = -1;
#else
    HANDLE file_ = INVALID_HANDLE_VALUE;
#endif
    bool read_ = false;
    std::map<std::string, std::string> writers_;
    std::set<int> ended_;
};

// What names one file: on Linux its device and inode; on Windows the serial
// number of its volume and its file index, as one path has many spellings
// there (letter case, short names, both separators). The link itself, not
// what it leads to.
bool FileIdentity(const std::string& path, std::uint64_t& device, std::uint64_t& inode) {
#ifndef _WIN32
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) return false;
    device = static_cast<std::uint64_t>(info.st_dev);
    inode = static_cast<std::uint64_t>(info.st_ino);
    return true;
#else
    device = inode = 0;
    HANDLE file = CreateFileW(PathFromUtf8(path).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    if (!known) return false;
    device = info.dwVolumeSerialNumber;
    inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
#endif
}

// The name of a file in the batch's ledger: its path as one text on Linux
// (Identity); on Windows its volume and file index (FileIdentity), read once
// the file is there, else its path.
std::string LedgerName(const std::string& path) {
#ifdef _WIN32
    std::uint64_t device = 0, inode = 0;
    if (FileIdentity(path, device, inode)) return std::to_string(device) + ":" + std::to_string(inode);
#endif
    return Identity(path);
}

// Holds SIGINT, SIGTERM, SIGHUP and SIGQUIT from construction until Release
// (or the end), then puts back the signal mask as it was before. On Windows,
// holds gMadeFilesLock, which the console event's handler waits for.
class cInterruptsHeld {
public:
    cInterruptsHeld() {
#ifndef _WIN32
        sigset_t interrupts;
        sigemptyset(&interrupts);
        for (int signal : kInterruptSignals) sigaddset(&interrupts, signal);
        held_ = pthread_sigmask(SIG_BLOCK, &interrupts, &before_) == 0;
#else
        AcquireSRWLockExclusive(&gMadeFilesLock);
        held_ = true;
#endif
    }
    ~cInterruptsHeld() { Release(); }
    void Release() {
#ifndef _WIN32
        if (held_) pthread_sigmask(SIG_SETMASK, &before_, nullptr);
#else
        if (held_) ReleaseSRWLockExclusive(&gMadeFilesLock);
#endif
        held_ = false;
    }

private:
    bool held_ = false;
#ifndef _WIN32
    sigset_t before_;
#endif
};

bool SaveBytes(const std::string& path, const std::string& bytes, bool replace, std::string& error) {
    cSaveFile file;
    if (!file.Open(path.c_str())) {
        error = path + ": cannot create the file there" +
                (file.SystemError() != 0 ? ": " + std::string(std::strerror(file.SystemError())) : std::string());
        return false;
    }
    if (!file.Write(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()) || !file.Commit(replace)) {
        switch (file.Failure()) {
            case cSaveFile::cFailure::kExists: error = path + ": appeared meanwhile; use --force to replace it"; break;
            case cSaveFile::cFailure::kReadOnly: error = path + " is read-only"; break;
            default:
                error = path + ": couldn't write the file" +
                        (file.SystemError() != 0 ? ": " + std::string(std::strerror(file.SystemError())) : std::string());
        }
        return false;
    }
    return true;
}

}  // namespace

cTextureWriter::~cTextureWriter() { Undo(); }

bool cTextureWriter::Write(const std::vector<cTextureFile>& files, const cTextureWriteOptions& options,
                           std::string& error) {
    ledger_ = options.ledger;
    // In a batch, the models write their textures in the batch's order, each
    // once the ones before it have ended: of two models that give one name
    // different images, the later one always fails, however many run at once.
    std::unique_ptr<cLedger> held = std::make_unique<cLedger>(options.ledger);
    if (!files.empty() && options.batchIndex > 0)
        while (held->Open() && !held->EndedBefore(options.batchIndex)) {
            held.reset();
#ifndef _WIN32
            usleep(10000);
#else
            Sleep(10);
#endif
            held = std::make_unique<cLedger>(options.ledger);
        }
    cLedger& ledger = *held;
    std::vector<std::string> protectedPaths = options.protectedPaths;
    for (const cTextureFile& file : files)
        if (!file.source.empty()) protectedPaths.push_back(file.source);
    const auto fail = [&](std::string text) {
        error = std::move(text);
        for (const cWritten& made : written_)
            if (ledger.Open()) ledger.Note('-', made.identity, std::string());
        UndoFiles();
        return false;
    };
    for (const cTextureFile& file : files) {
        std::error_code ec;
        const fs::path target = PathFromUtf8(file.path);
        const fs::path parent = target.parent_path();
        if (!parent.empty()) fs::create_directories(parent, ec);
        if (!parent.empty() && !fs::is_directory(parent, ec))
            return fail(Utf8FromPath(parent) + ": not a folder, and cannot be made one");
        if (IsProtected(file.path, protectedPaths))
            return fail(file.path + ": the model, the file written or a file read is there; not replaced by a texture");
        const fs::file_status status = fs::symlink_status(target, ec);
        bool replace = false;
        cWritten made;
        made.path = file.path;
        if (status.type() == fs::file_type::symlink)
            return fail(file.path + ": is a symbolic link; a texture is never written through one, even with --force");
        if (fs::exists(status)) {
            if (status.type() != fs::file_type::regular)
                return fail(file.path + ": not a regular file; a texture never replaces it, even with --force");
            std::string old;
            cReadOptions read;
            read.maxBytes = kMaxTextureFileBytes;
            read.followLinks = false;
            const cReadResult result = ReadRegularFile(file.path, old, read);
            const std::string writer = ledger.Open() ? ledger.WriterOf(LedgerName(file.path)) : std::string();
            if (result.ok() && old == file.bytes) {
                // Delivered already (an earlier run, or a model before this
                // one with the same image): the name is this image's for the
                // rest of the batch, as if this model had written it, so
                // that no later model of the batch gives it another image.
                // Nothing was written, so a failure takes nothing back.
                if (ledger.Open() && writer.empty()) ledger.Note('+', LedgerName(file.path), options.model);
                continue;
            }
            if (!writer.empty() && writer != options.model)
                return fail(file.path + ": the model " + Quote(writer) +
                            " of this batch wrote another image under this name; give one of the images another "
                            "name");
            if (!options.force) return fail(file.path + ": already exists with other contents; use --force to replace it");
            if (!result.ok()) return fail(file.path + ": " + result.text + "; not replaced");
            replace = true;
            made.created = false;
            made.before = std::move(old);
        }
        // The interrupt signals wait from before the move until the file is
        // noted for the signal handler, which then removes it; and they are
        // let through again afterwards, though the save holds them once its
        // file is in place: a texture's file is not the end of the export.
        cInterruptsHeld held;
        const bool saved = SaveBytes(file.path, file.bytes, replace, error);
        if (saved) {
            FileIdentity(file.path, made.device, made.inode);
            if (made.created) NoteMadeFile(file.path);
            EndCommitHold();
        }
        held.Release();
        if (!saved) return fail(error);
        made.identity = LedgerName(file.path);
        if (ledger.Open()) ledger.Note('+', made.identity, options.model);
        written_.push_back(std::move(made));
    }
    return true;
}

void cTextureWriter::Undo() {
    if (!written_.empty() && !ledger_.empty()) {
        cLedger ledger(ledger_);
        for (const cWritten& file : written_) ledger.Note('-', file.identity, std::string());
    }
    UndoFiles();
}

void cTextureWriter::UndoFiles() {
    for (auto at = written_.rbegin(); at != written_.rend(); ++at) {
        std::uint64_t device = 0, inode = 0;
        // Only the file this writer made: not one put there since.
        if (!FileIdentity(at->path, device, inode) || device != at->device || inode != at->inode) continue;
        std::string ignored;
        if (at->created) {
            std::error_code ec;
            fs::remove(PathFromUtf8(at->path), ec);
        } else {
            SaveBytes(at->path, at->before, true, ignored);
        }
    }
    written_.clear();
#ifdef _WIN32
    cInterruptsHeld held;  // not while the console event's handler removes them
#endif
    gMadeCount.store(0);
}

void cTextureWriter::Keep() {
    written_.clear();
#ifdef _WIN32
    cInterruptsHeld held;  // not while the console event's handler removes them
#endif
    gMadeCount.store(0);
}

bool ReadImageBesideModel(const std::string& model, const std::string& texture, std::string& bytes,
                          std::string& extension, std::string& reason) {
    std::error_code ec;
    const fs::path source = FindBeside(fs::absolute(PathFromUtf8(model), ec).parent_path(), texture, reason);
    if (source.empty()) return false;
    cReadOptions read;
    read.maxBytes = kMaxTextureFileBytes;
    read.followLinks = false;  // the path is resolved already
    const cReadResult result = ReadRegularFile(Utf8FromPath(source), bytes, read);
    if (!result.ok()) return reason = Utf8FromPath(source) + ": " + result.text, false;
    extension = ImageExtensionOf(bytes);
    if (extension.empty())
        return reason = Utf8FromPath(source) + " is no image y3d knows (" + KnownImageKinds() + ")", false;
    return true;
}

#ifndef _WIN32
void NoteBatchModelEnded(int ledgerFile, int index) {
    if (ledgerFile < 0) return;
    flock(ledgerFile, LOCK_EX);
    const std::string line = "=\t" + std::to_string(index) + "\n";
    if (lseek(ledgerFile, 0, SEEK_END) >= 0) {
        const ssize_t n = write(ledgerFile, line.data(), line.size());
        (void)n;
    }
    flock(ledgerFile, LOCK_UN);
}
#else
void NoteBatchModelEnded(void* ledgerFile, int index) {
    if (ledgerFile == nullptr || ledgerFile == INVALID_HANDLE_VALUE || !LockWhole(ledgerFile)) return;
    AppendLocked(ledgerFile, "=\t" + std::to_string(index) + "\n");
    UnlockWhole(ledgerFile);
}
#endif

void RemoveTextureFilesOnSignal() {
#ifndef _WIN32
    const int n = gMadeCount.load();
    for (int i = 0; i < n; ++i) unlink(gMadeFiles[i]);
    gMadeCount.store(0);
#else
    // A texture being saved is let finish and noted first, for a while: a
    // save that never ends (a stalled disk) does not keep the program from
    // ending. The lock is not given back: no texture is written after this.
    for (int waited = 0; waited < 500 && TryAcquireSRWLockExclusive(&gMadeFilesLock) == 0; ++waited) Sleep(10);
    const int n = gMadeCount.load();
    wchar_t path[kMaxSignalPath];
    for (int i = 0; i < n; ++i)
        if (MultiByteToWideChar(CP_UTF8, 0, gMadeFiles[i], -1, path, static_cast<int>(kMaxSignalPath)) > 0)
            DeleteFileW(path);
    gMadeCount.store(0);
#endif
}

void PlanTextures(const cTexturePlan& plan, const std::vector<cEmbeddedTexture>& embedded,
                  cModelDescription& model, std::vector<std::string>& warnings, std::vector<cTextureFile>* files) {
    cPlanner(plan, model, warnings, files).Run(embedded);
}

}  // namespace y3d
