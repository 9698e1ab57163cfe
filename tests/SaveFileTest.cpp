// What a save does to whatever stands at its target: the move that never
// replaces without being asked, symbolic links, read-only files and the
// permission bits of a replaced file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Scratch.h"
#include "export/SaveFile.h"

namespace {

namespace fs = std::filesystem;
using cFailure = cSaveFile::cFailure;

using y3d::testing::cScratch;
using y3d::testing::ExpectOnly;
using y3d::testing::Read;

// The stream is a temporary, so it is flushed and closed when the statement ends, and the text is
// on disk before the next line of a test runs. A file already there is emptied first but keeps its
// permission bits.
void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Saves text to target; returns whether the save completed.
bool Save(cSaveFile& file, const std::string& target, const std::string& text, bool replace) {
    // The first step that fails ends the save, and the cSaveFile stays with the caller, who reads
    // the reason from Failure() and SystemError().
    if (!file.Open(target.c_str())) return false;
    if (!file.Write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())) return false;
    return file.Commit(replace);
}

// The steps are called one by one here, not through Save, because the other file has to appear
// between Write and Commit.
TEST(SaveFile, WithoutReplaceTheMoveNeverReplacesEvenAFileThatAppearedMeanwhile) {
    const cScratch dir("save");
    const std::string out = dir.Path("out.y3d");
    cSaveFile file;
    ASSERT_TRUE(file.Open(out.c_str()));
    const std::string text = "new";
    ASSERT_TRUE(file.Write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    Write(out, "theirs");  // another program made the file while we wrote
    EXPECT_FALSE(file.Commit(false));
    EXPECT_EQ(file.Failure(), cFailure::kExists);
    EXPECT_EQ(Read(out), "theirs");
    // The cSaveFile is still alive here, so the temporary file has to be gone once Commit has
    // refused, not only after the destructor.
    ExpectOnly(dir, {"out.y3d"});

    cSaveFile second;
    EXPECT_TRUE(Save(second, dir.Path("fresh.y3d"), "new", false));
    EXPECT_EQ(Read(dir.Path("fresh.y3d")), "new");
    cSaveFile third;
    // The target that was refused above is accepted now, so the flag alone makes the difference.
    EXPECT_TRUE(Save(third, out, "replaced", true));
    EXPECT_EQ(Read(out), "replaced");
    ExpectOnly(dir, {"fresh.y3d", "out.y3d"});
}

TEST(SaveFile, ANewFileIsNotSeenBeforeItsCommitAndAFileThatAppearedIsReplacedOnlyWithReplace) {
    const cScratch dir("save");
    const std::string text = "new";
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replace" : "no replace");
        const std::string out = dir.Path(replace ? "replaced.y3d" : "kept.y3d");
        cSaveFile file;
        ASSERT_TRUE(file.Open(out.c_str()));
        ASSERT_TRUE(file.Write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        // is_empty counts hidden names too, so even a temporary file with a leading dot would fail
        // this check while the save is open.
        EXPECT_TRUE(fs::is_empty(dir.Path(""))) << "the bytes so far stand in the folder";
        Write(out, "theirs");  // made by another program while we wrote
        // 0640 differs from the 0644 a new file gets under the common umask 022, so the check
        // below can tell a mode taken over from a default one.
        ASSERT_EQ(chmod(out.c_str(), 0640), 0);
        EXPECT_EQ(file.Commit(replace), replace);
        EXPECT_EQ(Read(out), replace ? text : "theirs");
        struct stat st {};
        ASSERT_EQ(stat(out.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
        // With the target gone, anything left in the folder must come from the save. The next pass
        // also needs an empty folder for its own check before the commit.
        ASSERT_EQ(unlink(out.c_str()), 0);
        EXPECT_TRUE(fs::is_empty(dir.Path(""))) << "a temporary file stayed";
    }
    // Given up before the commit: nothing stays.
    {
        // The inner scope ends without Commit or Discard, so the destructor alone has to clean up
        // before the folder is checked.
        cSaveFile file;
        ASSERT_TRUE(file.Open(dir.Path("given-up.y3d").c_str()));
        ASSERT_TRUE(file.Write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
    EXPECT_TRUE(fs::is_empty(dir.Path("")));
}

TEST(SaveFile, SymbolicLinksCountAsExistingAndStayLinksWhenReplaced) {
    const cScratch dir("save");
    fs::create_directory(dir.Path("elsewhere"));
    const std::string real = dir.Path("elsewhere/real.y3d");
    Write(real, "old");
    // Relative link targets are resolved from the folder that holds the link, not from the current
    // directory. chain.y3d leads to link.y3d and that to elsewhere/real.y3d.
    fs::create_symlink("elsewhere/real.y3d", dir.Path("link.y3d"));
    fs::create_symlink("elsewhere/missing.y3d", dir.Path("dangling.y3d"));
    fs::create_symlink("link.y3d", dir.Path("chain.y3d"));
    // The two links point at each other, so following them never ends and the system answers
    // ELOOP.
    fs::create_symlink("loop2.y3d", dir.Path("loop1.y3d"));
    fs::create_symlink("loop1.y3d", dir.Path("loop2.y3d"));

    // A dangling link has no file behind it, yet the name is taken, so it must be refused like the
    // other one and nothing may be created at its far end.
    for (const char* name : {"link.y3d", "dangling.y3d"}) {
        SCOPED_TRACE(name);
        cSaveFile file;
        EXPECT_FALSE(Save(file, dir.Path(name), "new", false));
        EXPECT_EQ(file.Failure(), cFailure::kExists);
        EXPECT_TRUE(fs::is_symlink(dir.Path(name)));
    }
    EXPECT_EQ(Read(real), "old");
    EXPECT_FALSE(fs::exists(dir.Path("elsewhere/missing.y3d")));

    cSaveFile viaLink;
    // The new bytes must land in the file at the end of the chain. Replacing the first name
    // instead would turn chain.y3d into a regular file and leave real.y3d old.
    EXPECT_TRUE(Save(viaLink, dir.Path("chain.y3d"), "through two links", true));
    EXPECT_EQ(Read(real), "through two links");
    cSaveFile viaDangling;
    EXPECT_TRUE(Save(viaDangling, dir.Path("dangling.y3d"), "made", true));
    EXPECT_EQ(Read(dir.Path("elsewhere/missing.y3d")), "made");
    for (const char* name : {"link.y3d", "dangling.y3d", "chain.y3d"}) EXPECT_TRUE(fs::is_symlink(dir.Path(name)));

    cSaveFile loop;
    EXPECT_FALSE(Save(loop, dir.Path("loop1.y3d"), "x", true));
    EXPECT_EQ(loop.Failure(), cFailure::kSystem);
    EXPECT_EQ(loop.SystemError(), ELOOP);
    ExpectOnly(dir, {"elsewhere", "link.y3d", "dangling.y3d", "chain.y3d", "loop1.y3d", "loop2.y3d"});
}

TEST(SaveFile, ReadOnlyFileIsNeverReplacedAndAReplacedFileKeepsItsMode) {
    const cScratch dir("save");
    const std::string readOnly = dir.Path("ro.y3d");
    Write(readOnly, "keep");
    chmod(readOnly.c_str(), 0444);
    // With replace false the file both exists and is read-only, and the expected reason is
    // kReadOnly, so that check takes precedence over kExists.
    for (bool replace : {false, true}) {
        cSaveFile file;
        EXPECT_FALSE(Save(file, readOnly, "new", replace));
        EXPECT_EQ(file.Failure(), cFailure::kReadOnly);
    }
    EXPECT_EQ(Read(readOnly), "keep");

    // A file made read-only after the save began is still kept.
    const std::string later = dir.Path("later.y3d");
    Write(later, "keep");
    cSaveFile file;
    // Open succeeds because the file is still writable at this point, so Commit has to look at the
    // mode again. No bytes are written, so a wrong commit would show as an empty file.
    ASSERT_TRUE(file.Open(later.c_str()));
    chmod(later.c_str(), 0400);
    EXPECT_FALSE(file.Commit(true));
    EXPECT_EQ(file.Failure(), cFailure::kReadOnly);
    EXPECT_EQ(Read(later), "keep");

    const std::string secret = dir.Path("secret.y3d");
    Write(secret, "old");
    chmod(secret.c_str(), 0600);
    // This replace is a cSaveFile, not the flag of the loop above.
    cSaveFile replace;
    EXPECT_TRUE(Save(replace, secret, "new", true));
    struct stat st;
    ASSERT_EQ(stat(secret.c_str(), &st), 0);
    // The mask 07777 takes in the setuid, setgid and sticky bits as well, so none of them may have
    // appeared.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(Read(secret), "new");

    // Owner and group are kept where the user may set them (root may).
    if (geteuid() == 0) {
        const std::string owned = dir.Path("owned.y3d");
        Write(owned, "old");
        // The ids need no matching accounts. A new file made by root would normally belong to
        // root, so these values show that the owner and group were carried over.
        ASSERT_EQ(chown(owned.c_str(), 1234, 2345), 0);
        chmod(owned.c_str(), 0640);
        cSaveFile file2;
        EXPECT_TRUE(Save(file2, owned, "new", true));
        ASSERT_EQ(stat(owned.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 2345u);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
    }
    std::vector<std::string> expected = {"ro.y3d", "later.y3d", "secret.y3d"};
    if (geteuid() == 0) expected.push_back("owned.y3d");
    ExpectOnly(dir, expected);
}

TEST(SaveFile, NothingButARegularFileIsReplacedEvenWithReplace) {
    const cScratch dir("save");
    // Opening a FIFO for writing normally waits for a reader, so a save that simply opened its
    // target could hang here.
    ASSERT_EQ(mkfifo(dir.Path("fifo").c_str(), 0644), 0);
    // A link to a regular file may be saved through, so the refusal here depends on what stands at
    // the end of the link, a device.
    ASSERT_EQ(symlink("/dev/null", dir.Path("null.y3d").c_str()), 0);
    ASSERT_TRUE(fs::create_directory(dir.Path("folder.y3d")));
    for (const char* name : {"fifo", "null.y3d", "folder.y3d"}) {
        SCOPED_TRACE(name);
        cSaveFile file;
        EXPECT_FALSE(Save(file, dir.Path(name), "new", true));
        EXPECT_EQ(file.Failure(), cFailure::kNotRegular);
    }
    // A FIFO made at the target while the bytes were written.
    cSaveFile late;
    ASSERT_TRUE(late.Open(dir.Path("late.y3d").c_str()));
    ASSERT_TRUE(late.Write(reinterpret_cast<const std::uint8_t*>("new"), 3));
    // Open found nothing at this name, so only a second look during Commit can notice the FIFO.
    ASSERT_EQ(mkfifo(dir.Path("late.y3d").c_str(), 0644), 0);
    EXPECT_FALSE(late.Commit(true));
    EXPECT_EQ(late.Failure(), cFailure::kNotRegular);
    struct stat st;
    // lstat does not follow links, so the entry itself is shown to be still the FIFO.
    ASSERT_EQ(lstat(dir.Path("late.y3d").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ExpectOnly(dir, {"fifo", "null.y3d", "folder.y3d", "late.y3d"});
}

TEST(SaveFile, FailuresCarryTheSystemsReason) {
    const cScratch dir("save");
    cSaveFile missing;
    EXPECT_FALSE(missing.Open(dir.Path("no/such/out.y3d").c_str()));
    EXPECT_EQ(missing.Failure(), cFailure::kSystem);
    EXPECT_EQ(missing.SystemError(), ENOENT);

    cSaveFaults faults;
    faults.failAtByte = 2;
    // The call names no cSaveFile, so the fault would reach later saves too; the defaults are put
    // back right after this one. The fault is set at byte 2 of a six-byte text.
    SetSaveFaultsForTesting(faults);
    cSaveFile full;
    EXPECT_FALSE(Save(full, dir.Path("full.y3d"), "abcdef", true));
    SetSaveFaultsForTesting(cSaveFaults());
    EXPECT_EQ(full.Failure(), cFailure::kSystem);
    EXPECT_EQ(full.SystemError(), ENOSPC);
    // The object outlives the folder check below, so it is told to clean up now instead of in its
    // destructor.
    full.Discard();
    ExpectOnly(dir, {});
}

}  // namespace
