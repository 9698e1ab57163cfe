// ReadRegularFile, cRegularFile and cWholeFile: what they read, what they
// refuse and in which words.
#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Scratch.h"
#include "files/ReadFile.h"

namespace {

namespace fs = std::filesystem;
using y3d::cReadOptions;
using y3d::cReadResult;
using y3d::eReadStatus;
using y3d::ReadRegularFile;

class ReadFile : public y3d::testing::cScratchTest {
protected:
    ReadFile() : cScratchTest("readfile") {}
};

TEST_F(ReadFile, EachKindOfPathGivesItsStatusAndText) {
    // The length is given because the text holds a zero byte, where a plain C string would end: 5
    // + 1 + 5 + 1 = 12 bytes.
    const std::string bytes("model\0bytes\xff", 12);
    Write("model.y3d", bytes);
    Write("ten.bin", "0123456789");
    Write("empty.bin", "");
    // Large enough to be mapped where the whole file is read as it stands.
    std::string large(std::size_t{2} << 20 | 3, '\0');
    // i * 7 alone repeats every 256 bytes, so all 4096-byte pages would look alike; adding i /
    // 4096 shifts each page by one. Byte 0 is 0, byte 4096 is 1, and a page read from the wrong
    // place shows.
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 + i / 4096);
    Write("large.bin", large);
    fs::create_directory(Path("folder"));
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    fs::create_symlink(Path("model.y3d"), Path("link.y3d"));
    fs::create_symlink(Path("gone.y3d"), Path("dangling.y3d"));
    fs::create_symlink(Path("folder"), Path("folder-link"));

    cReadOptions noLinks;
    noLinks.followLinks = false;
    // Limits of nine and ten bytes around the ten bytes of ten.bin: a file of exactly maxBytes is
    // read, one byte more is refused.
    cReadOptions nine;
    nine.maxBytes = 9;
    cReadOptions ten;
    ten.maxBytes = 10;
    const struct Case {
        std::string path;
        cReadOptions options;
        eReadStatus status;
        std::string text;
        std::string bytes;
    } cases[] = {
        {Path("model.y3d"), {}, eReadStatus::kOk, "", bytes},
        {Path("empty.bin"), {}, eReadStatus::kOk, "", ""},
        {Path("missing.y3d"), {}, eReadStatus::kMissing, "no such file", ""},
        {Path("dangling.y3d"), {}, eReadStatus::kMissing, "no such file", ""},
        {Path("folder"), {}, eReadStatus::kNotRegular, "is a directory", ""},
        {Path("folder-link"), {}, eReadStatus::kNotRegular, "is a directory", ""},
        // Nobody writes to it: opened without blocking, it is refused at once.
        {Path("fifo"), {}, eReadStatus::kNotRegular, "not a regular file", ""},
        {"/dev/null", {}, eReadStatus::kNotRegular, "not a regular file", ""},
        {Path("link.y3d"), {}, eReadStatus::kOk, "", bytes},
        {Path("link.y3d"), noLinks, eReadStatus::kNotRegular, "is a symbolic link", ""},
        {Path("model.y3d"), noLinks, eReadStatus::kOk, "", bytes},
        {Path("ten.bin"), ten, eReadStatus::kOk, "", "0123456789"},
        {Path("ten.bin"), nine, eReadStatus::kTooLarge, "larger than 9 bytes", ""},
        {Path("large.bin"), {}, eReadStatus::kOk, "", large},
        {Path("large.bin"), ten, eReadStatus::kTooLarge, "larger than 10 bytes", ""},
        // A regular file by its mode whose read fails: the system's reason.
        {"/proc/self/mem", {}, eReadStatus::kUnreadable, "cannot be read: Input/output error", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Filled beforehand, so that a refused read is seen to leave the output empty and not with
        // its old content.
        std::string text = "left over";
        const cReadResult r = ReadRegularFile(c.path, text, c.options);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.ok(), c.status == eReadStatus::kOk);
        EXPECT_EQ(r.text, c.text);
        EXPECT_EQ(text, c.bytes);
        if (r.ok()) {
            EXPECT_EQ(r.size, c.bytes.size());
        }

        // The same expectations for the overload that fills a byte vector, again starting from old
        // content of another length.
        std::vector<std::uint8_t> vector(3, 7);
        const cReadResult v = ReadRegularFile(c.path, vector, c.options);
        EXPECT_EQ(v.status, c.status);
        EXPECT_EQ(v.text, c.text);
        EXPECT_EQ(std::string(vector.begin(), vector.end()), c.bytes);

        y3d::cWholeFile whole;
        const cReadResult w = whole.Read(c.path, c.options);
        EXPECT_EQ(w.status, c.status);
        EXPECT_EQ(w.text, c.text);
        EXPECT_EQ(whole.Bytes(), c.bytes);
        if (w.ok()) {
            EXPECT_EQ(w.size, c.bytes.size());
        }

        // Held open to be read in parts: refused alike; a file whose read
        // fails opens, and its parts cannot be read.
        y3d::cRegularFile file;
        const cReadResult o = file.Open(c.path, c.options);
        // Opening /proc/self/mem succeeds and only reading it fails. Open therefore reports kOk
        // here, where the three whole-file reads above report kUnreadable.
        const bool readFails = c.status == eReadStatus::kUnreadable;
        EXPECT_EQ(o.status, readFails ? eReadStatus::kOk : c.status);
        EXPECT_EQ(o.text, readFails ? "" : c.text);
        // Refused paths have no open file to read from, so their case ends here.
        if (!o.ok()) continue;
        char byte = 0;
        if (readFails) {
            EXPECT_FALSE(file.ReadAt(0, 1, &byte));
            continue;
        }
        ASSERT_EQ(file.Size(), c.bytes.size());
        std::string parts(c.bytes.size(), '\0');
        // Steps of five do not divide the sizes evenly: the 12 bytes of model.y3d are read as 5, 5
        // and 2. For the empty file the loop does nothing.
        for (std::size_t at = 0; at < parts.size(); at += 5)
            ASSERT_TRUE(file.ReadAt(at, std::min<std::size_t>(5, parts.size() - at), parts.data() + at));
        EXPECT_EQ(parts, c.bytes);
        EXPECT_FALSE(file.ReadAt(c.bytes.size(), 1, &byte)) << "past the end";
    }
}

// A refusal for size still reports the real size, here 1000 against a limit of 999, so that a
// caller can tell it; the bytes themselves are not handed over.
TEST_F(ReadFile, TheSizeOfAFileTooLargeIsKnown) {
    const std::string path = Write("big.bin", std::string(1000, 'x'));
    std::string bytes;
    cReadOptions options;
    options.maxBytes = 999;
    const cReadResult r = ReadRegularFile(path, bytes, options);
    EXPECT_EQ(r.status, eReadStatus::kTooLarge);
    EXPECT_EQ(r.size, 1000u);
    EXPECT_TRUE(bytes.empty());
}

TEST_F(ReadFile, AFileTheProcessMayNotOpenIsUnreadableWithTheReason) {
    // Permission bits do not stop root, so the open below would succeed and the expectation fail.
    if (geteuid() == 0) GTEST_SKIP() << "running as root, which may open any file";
    const std::string path = Write("locked.bin", "secret");
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    std::string bytes;
    const cReadResult r = ReadRegularFile(path, bytes);
    EXPECT_EQ(r.status, eReadStatus::kUnreadable);
    EXPECT_EQ(r.text, "cannot be read: Permission denied");
}

}  // namespace
