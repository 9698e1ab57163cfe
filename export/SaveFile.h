// Saving a model file so that it is never seen half written.
//
// The bytes go to a new temporary file beside the target, under a name that
// no other process uses. Only Commit, once everything was written, flushed
// and closed without error, moves it over the target in one step. Any other
// end (Discard, the destructor, a failure in Commit) removes the temporary
// file and leaves whatever stood at the target untouched.
#ifndef Y3D_EXPORT_SAVEFILE_H
#define Y3D_EXPORT_SAVEFILE_H

#include <cstdint>
#include <string>

#include "export/Output.h"

class cSaveFile : public cByteSink {
public:
    cSaveFile() = default;
    ~cSaveFile() override { Discard(); }
    cSaveFile(const cSaveFile&) = delete;
    cSaveFile& operator=(const cSaveFile&) = delete;

    // Creates the temporary file beside target; false when that cannot be done.
    bool Open(const char* target);
    bool Write(const std::uint8_t* data, std::size_t size) override;
    // Flushes, closes and moves the temporary file over the target. On failure
    // the temporary file is removed and the target is as it was.
    // replaceExisting false asks that a file standing at the target be kept;
    // the move does not yet look at it and replaces as before.
    bool Commit(bool replaceExisting = true);
    // Closes and removes the temporary file, if any.
    void Discard();

    const std::string& TemporaryPath() const { return temporary_; }

private:
    bool CloseHandle();
    bool WriteAll(const std::uint8_t* data, std::size_t size);

    std::string target_;
    std::string temporary_;
    std::intptr_t handle_ = -1;
    std::uint64_t written_ = 0;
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
};
#ifdef Y3D_SAVE_FAULTS
void SetSaveFaultsForTesting(const cSaveFaults& faults);
#endif

// The temporary file being written right now, or null; for a signal handler
// that must remove it. The text stays valid until the save ends.
const char* ActiveTemporaryFile();

#endif
