// Saving a model file so that it is never seen half written.
//
// The bytes go to a new temporary file beside the target: where the system
// can, a file without a name (which nothing can see, and which goes with the
// process however it ends), else under a name that no other process uses. Only Commit, once everything was written, flushed
// and closed without error, moves it to the target in one step. Any other
// end (Discard, the destructor, a failure in Commit) removes the temporary
// file and leaves whatever stood at the target untouched.
//
// What stands at the target:
// - Without replace, the move never replaces anything, not even a file that
//   appeared while the bytes were written: it is a move that fails when the
//   target exists. A symbolic link counts as existing, dangling or not.
// - With replace, an existing file is replaced in one step. A symbolic link
//   stays a link: the file it points to is replaced (or made, when the link
//   dangles), with the temporary file beside that file.
// - A read-only file (no write permission bit) is never replaced.
// - Nothing but a regular file is ever replaced, replace or not: a folder, a
//   device, a FIFO or a socket at the target (or where a link at it points)
//   refuses the save, so --force can never turn /dev/null or a pipe into a
//   regular file.
// - A replaced file keeps its permission bits, and its owner and group where
//   the user may set them; a new file gets the usual mode of a new file.
#ifndef Y3D_EXPORT_SAVEFILE_H
#define Y3D_EXPORT_SAVEFILE_H

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "export/Output.h"

class cSaveFile : public cByteSink {
public:
    cSaveFile() = default;
    ~cSaveFile() override { Discard(); }
    cSaveFile(const cSaveFile&) = delete;
    cSaveFile& operator=(const cSaveFile&) = delete;

    // Why the last Open or Commit failed.
    enum class cFailure {
        kNone,
        kExists,  // the target exists and replace was not asked for
        kReadOnly,  // the target is a read-only file
        kNotRegular,  // something other than a regular file stands at the target
        kSystem,  // the system refused: SystemError() has its code
    };

    // Creates the temporary file beside the file that target names (through
    // symbolic links); false when that cannot be done or the target is a
    // read-only file. With missing, the caller has just found nothing at
    // target, not even a link, and it is not looked at again.
    bool Open(const char* target, bool missing = false);
    bool Write(const std::uint8_t* data, std::size_t size) override;
    // Flushes, closes and moves the temporary file to the target, replacing
    // an existing one only when replace is true. On failure the temporary
    // file is removed and the target is as it was.
    bool Commit(bool replace);
    // Closes and removes the temporary file, if any.
    void Discard();

    // Commit in steps, for files saved together (cSaveFileSet). Prepare does
    // everything Commit does before the move (false: as Commit fails, the
    // temporary file removed). Place moves the file to the target as Commit
    // would, but a file it replaces is kept aside; Restore then takes the new
    // file away again and puts back what stood there, and Finish drops the
    // file kept aside. Signals are not held here: the set holds them.
    bool Prepare(bool replace);
    bool Place();
    void Restore();
    void Finish();

    cFailure Failure() const { return failure_; }
    // The system's error code, as an errno code on every system, of a
    // kSystem failure or of the first failed write; 0 when none.
    int SystemError() const { return systemError_; }

    const std::string& TemporaryPath() const { return temporary_; }

private:
    bool CloseHandle();
    bool WriteAll(const std::uint8_t* data, std::size_t size);
    bool Fail(cFailure failure, int systemError);
    bool KeepOldFileAttributes();
    bool Move(bool replace);
    bool MoveKeepingOld();
    void StartWriteBack();
    bool OpenUnnamed();
    bool LinkUnnamed(const std::string& path);
    bool NameUnnamed();
    bool PlaceUnnamed(bool replace);

    std::string target_;  // as given
    std::string final_;  // the file the target names, through symbolic links
    std::string temporary_;
    std::intptr_t handle_ = -1;
    // The temporary file has no name yet: handle_ is all there is of it.
    // Taking the folder's lock once (the link that names it) instead of
    // twice (the creation and the move) matters to a batch whose exports
    // all write into one folder.
    bool unnamed_ = false;
    std::uint64_t written_ = 0;
    std::uint64_t writtenBack_ = 0;  // the bytes whose writing to the disk has been started
    cFailure failure_ = cFailure::kNone;
    int systemError_ = 0;
    // Between Prepare and Finish: the replace asked for, where the new file
    // stands once placed, and the replaced file kept aside (empty: none).
    bool replace_ = false;
    bool prepared_ = false;
    std::string placed_;
    std::string keptAside_;
};

// Several files that appear together or not at all (a scene and the files
// beside it): each is written to a temporary file of its own as cSaveFile
// writes one, and once every one of them is complete they are moved into
// place one after another. When one cannot be placed, those placed before it
// are taken away again and each file they replaced is put back: afterwards
// either every new file stands, or none does and nothing that stood before
// has changed. Each target follows cSaveFile's rules (no replace without
// replace, links kept as links, never over a read-only file or anything but
// a regular file). The interrupt signals are held from the first temporary
// file to the last move, as Commit holds them for its move.
class cSaveFileSet {
public:
    // A file to write at target.
    void Add(std::string target, std::string bytes);
    // Writes and places every file added; false with FailedTarget, Failure
    // and SystemError saying which one could not be written and why.
    bool Commit(bool replace);

    const std::string& FailedTarget() const { return failedTarget_; }
    cSaveFile::cFailure Failure() const { return failure_; }
    int SystemError() const { return systemError_; }
    // After Commit: the targets now in place, in the order they were added.
    const std::vector<std::string>& Written() const { return written_; }

private:
    struct cEntry {
        std::string target;
        std::string bytes;
    };
    bool Fail(const std::string& target, const cSaveFile& file);
    std::vector<cEntry> entries_;
    std::vector<std::string> written_;
    std::string failedTarget_;
    cSaveFile::cFailure failure_ = cSaveFile::cFailure::kNone;
    int systemError_ = 0;
};

// Fault points for tests: each makes one step of a save fail as a full disk
// or a vanished directory would. All off by default; they can be set only in
// the tests' build of the save (Y3D_SAVE_FAULTS).
struct cSaveFaults {
    std::int64_t failAtByte = -1;  // a write that reaches this offset fails there
    bool failFlush = false;
    bool failClose = false;
    bool failMove = false;
    // Called once, from inside the write that reaches this offset, when the
    // bytes before it are in the temporary file: lets a test interrupt or
    // race a save at a chosen point.
    std::int64_t pauseAtByte = -1;
    void (*pause)() = nullptr;
    // Calls pause once in Commit, when everything is written and closed and
    // the signals are held (see HoldSignalsDuringCommit), before the move.
    bool pauseBeforeMove = false;
    // Calls pause once in Commit right after a successful move, the signals
    // still held.
    bool pauseAfterMove = false;
};
#ifdef Y3D_SAVE_FAULTS
void SetSaveFaultsForTesting(const cSaveFaults& faults);
#endif

// For a program that ends by its interrupt signals (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT; on Windows the console's events): once a save's file is complete,
// Commit holds them before the move and, when the move succeeded, keeps them
// held, so that the program keeps what goes with the file (its textures),
// reports it and exits 0, and an interrupt that came meanwhile dies with it.
// An interrupt before that point finds the temporary file to remove and the
// old file as it was; so the exit status always tells whether the file was
// replaced. When the move fails, the interrupts come through again. On
// Linux the signals are blocked; on Windows, where a console event's handler
// runs on a thread of its own, the handler calls WaitOutCommit first.
void HoldSignalsDuringCommit(bool hold);

#ifndef _WIN32
// The interrupt signals that end such a program and that a commit holds.
inline constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
#endif

// Lets the interrupts held by a successful commit come through again: a
// program that goes on to further saves (a batch's worker, after each
// model) calls it once what goes with the file is kept.
void EndCommitHold();

#ifdef _WIN32
// For the handler of a console event: returns once no commit is under way
// or held, and from then on keeps any from beginning.
void WaitOutCommit();
#endif

// The temporary file being written right now, or null; for a signal handler
// that must remove it. The text stays valid until the save ends.
const char* ActiveTemporaryFile();

#endif
