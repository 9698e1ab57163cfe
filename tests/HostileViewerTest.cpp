// What lies beside a model that `y3d view` is asked to show, one table: each
// row makes a folder with a small model and the files an attacker (or an
// unlucky disk) would put beside it, runs the built y3d, and expects the
// exit status, the warnings, the images the page holds and what it must not
// hold. The page is always written; an image that cannot be taken is left
// out with a warning naming it. Rows that need what the system may not give
// (a mount, a device node, a lease) say why and are skipped.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Scratch.h"
#include "files/ReadFile.h"
#include "viewer/ViewerPage.h"

namespace {

namespace fs = std::filesystem;
using namespace y3d::testing;

constexpr char kToken[] = "Y3D_VIEW_TOKEN_6c1f9e27";

// A scratch folder with the model's folder in it; what a row mounted or
// held open there is given back before the folder is removed.
class cFolder : public cScratch {
public:
    cFolder() : cScratch("hostile-view") { fs::create_directories(Path("model")); }
    ~cFolder() {
        for (const std::string& mount : mounts_) umount2(mount.c_str(), MNT_DETACH);
        for (int fd : held_) close(fd);
    }
    // Paths below the model's folder, or (with "../") beside it.
    std::string Model(const std::string& name) const { return Path("model/" + name); }
    void Mounted(const std::string& path) { mounts_.push_back(path); }
    void Hold(int fd) { held_.push_back(fd); }

private:
    std::vector<std::string> mounts_;
    std::vector<int> held_;
};

// A model description of one-triangle meshes, the i-th with a material
// whose texture is textures[i].
std::string Model(const std::vector<std::string>& textures) {
    nlohmann::json materials = nlohmann::json::array(), meshes = nlohmann::json::array();
    for (std::size_t i = 0; i < textures.size(); ++i) {
        materials.push_back({{"name", "paint" + std::to_string(i)}, {"diffuseTexture", textures[i] + ".tga"}});
        meshes.push_back({{"name", "part" + std::to_string(i)},
                          {"material", i},
                          {"vertices", nlohmann::json::parse("[[0,0,0,0,0],[1,0,0,1,0],[0,1,0,0,1]]")},
                          {"normals", nlohmann::json::parse("[[0,0,1]]")},
                          {"triangles", nlohmann::json::parse("[[0,1,2,0,0,0]]")}});
    }
    return nlohmann::json{{"materials", materials}, {"meshes", meshes}}.dump();
}

nlohmann::json PageData(const std::string& html) {
    const std::string open = "<script type=\"application/json\" id=\"model-data\">";
    const std::size_t from = html.find(open);
    if (from == std::string::npos) return nlohmann::json();
    const std::size_t start = from + open.size();
    return nlohmann::json::parse(html.substr(start, html.find("</script>", start) - start), nullptr, false);
}

std::string Png(const std::string& tag) { return std::string("\x89PNG\r\n\x1a\n", 8) + tag; }

void Sparse(const std::string& path, std::uintmax_t size) {
    std::ofstream(path, std::ios::binary).flush();
    fs::resize_file(path, size);
}

struct cRow {
    std::string name;
    std::vector<std::string> textures;  // the model's texture base names, one mesh each
    // Puts the files beside the model; a non-empty answer skips the row with that reason.
    std::function<std::string(cFolder&)> prepare;
    std::vector<std::string> warnings;   // each expected on stderr
    std::vector<std::string> embedded;   // "NAME=FILE" of each image in the page, in order
    std::vector<std::string> absent = {};  // texts the page must not hold
    long maxResidentMiB = 0;             // when set: the most memory view may take
};

const std::vector<cRow>& Rows() {
    static const std::vector<cRow> rows = {
        {"a link to the environment of the process",
         {"hull"},
         [](cFolder& f) { fs::create_symlink("/proc/self/environ", f.Model("hull.png")); return std::string(); },
         {"model/hull.png: a link to \"/proc/", "environ\", outside the model's folder; texture \"hull\" is not embedded",
          "no image in", "for texture \"hull\"; shown in the material's colours"},
         {},
         {kToken}},
        {"a link to /proc/self/mem (a regular file whose first byte is a read error)",
         {"hull"},
         [](cFolder& f) { fs::create_symlink("/proc/self/mem", f.Model("hull.png")); return std::string(); },
         {"model/hull.png: a link to \"/proc/", "mem\", outside the model's folder"},
         {}},
        {"a link to an image outside the folder",
         {"hull"},
         [](cFolder& f) {
             f.Write(f.Path("secret.png"), Png("outside"));
             fs::create_symlink("../secret.png", f.Model("hull.png"));
             return std::string();
         },
         {"model/hull.png: a link to \"", "/secret.png\", outside the model's folder"},
         {},
         {"outside"}},
        {"a link out and back in is followed; one below the folder too",
         {"hull", "deck"},
         [](cFolder& f) {
             f.Write(f.Model("textures/hull.png"), Png("inside"));
             fs::create_symlink("../model/textures/hull.png", f.Model("hull.png"));
             f.Write(f.Model("textures/deck.png"), Png("deck"));
             fs::create_symlink("textures/deck.png", f.Model("deck.png"));
             return std::string();
         },
         {},
         {"hull=hull.png", "deck=deck.png"}},
        {"a FIFO is refused, never waited on; the next kind of image is taken",
         {"hull"},
         [](cFolder& f) {
             if (mkfifo(f.Model("hull.png").c_str(), 0644) != 0) return std::string("mkfifo: ") + std::strerror(errno);
             f.Write(f.Model("hull.tga"), "TGA");
             return std::string();
         },
         {"model/hull.png: not a regular file; texture \"hull\" is not embedded"},
         {"hull=hull.tga"}},
        {"a device node beside the model",
         {"hull"},
         [](cFolder& f) {
             if (mknod(f.Model("hull.png").c_str(), S_IFCHR | 0644, makedev(1, 5)) != 0)
                 return std::string("mknod of /dev/zero's kind: ") + std::strerror(errno);
             return std::string();
         },
         {"model/hull.png: not a regular file; texture \"hull\" is not embedded"},
         {}},
        {"/proc/self/mem mounted over an image in the folder",
         {"hull"},
         [](cFolder& f) {
             f.Write(f.Model("hull.png"), "");
             if (mount("/proc/self/mem", f.Model("hull.png").c_str(), nullptr, MS_BIND, nullptr) != 0)
                 return std::string("cannot bind-mount here (") + std::strerror(errno) + ")";
             f.Mounted(f.Model("hull.png"));
             return std::string();
         },
         {"model/hull.png: a file of the system, not an image; texture \"hull\" is not embedded"},
         {}},
        {"a dangling link and a folder of an image's name",
         {"hull", "deck"},
         [](cFolder& f) {
             fs::create_symlink("gone.png", f.Model("hull.png"));
             fs::create_directory(f.Model("deck.png"));
             f.Write(f.Model("deck.jpg"), "JPEG");
             return std::string();
         },
         {"model/hull.png: a link to nothing; texture \"hull\" is not embedded"},
         {"deck=deck.jpg"}},
        {"an image another program holds a lease on cannot be opened at once",
         {"hull"},
         [](cFolder& f) {
             f.Write(f.Model("hull.png"), Png("leased"));
             // Held while the row runs; the break that view's open asks for is ignored.
             const int fd = open(f.Model("hull.png").c_str(), O_RDWR);
             if (fd >= 0) f.Hold(fd);
             signal(SIGIO, SIG_IGN);
             if (fd < 0 || fcntl(fd, F_SETLEASE, F_WRLCK) != 0)
                 return std::string("cannot take a lease here (") + std::strerror(errno) + ")";
             return std::string();
         },
         {"model/hull.png: cannot be read: Resource temporarily unavailable; texture \"hull\" is not embedded"},
         {},
         {"leased"}},
        {"one image past 64 MiB",
         {"hull"},
         [](cFolder& f) { Sparse(f.Model("hull.png"), (64u << 20) + 1); return std::string(); },
         {"model/hull.png: larger than 64 MiB; texture \"hull\" is not embedded"},
         {}},
        {"forty sparse 64 MiB images: 256 MiB of them in the page, the rest said",
         [] {
             std::vector<std::string> names;
             for (int i = 0; i < 40; ++i) names.push_back("t" + std::to_string(i));
             return names;
         }(),
         [](cFolder& f) {
             for (int i = 0; i < 40; ++i) Sparse(f.Model("t" + std::to_string(i) + ".png"), 64u << 20);
             return std::string();
         },
         {"model/t4.png: the page's images would pass 256 MiB in all; texture \"t4\" is not embedded",
          "model/t39.png: the page's images would pass 256 MiB in all; texture \"t39\" is not embedded",
          "for textures \"t4\", \"t5\","},
         {"t0=t0.png", "t1=t1.png", "t2=t2.png", "t3=t3.png"},
         {},
         1536},
        {"texture names that are members of every script object",
         {"__proto__", "constructor", "toString", "hasOwnProperty"},
         [](cFolder& f) {
             f.Write(f.Model("__proto__.png"), Png("proto"));
             f.Write(f.Model("constructor.tga"), "TGA");
             return std::string();
         },
         {"for textures \"toString\", \"hasOwnProperty\""},
         {"__proto__=__proto__.png", "constructor=constructor.tga"}},
        {"a name with a terminal's escape sequence",
         {"hull\x1b]0;owned\x07"},
         [](cFolder&) { return std::string(); },
         {"for texture \"hull\\x1B]0;owned\\x07\""},
         {}},
    };
    return rows;
}

TEST(HostileViewer, EveryImageBesideTheModelIsTakenOrSaid) {
    setenv("Y3D_VIEW_TOKEN", kToken, 1);
    for (const cRow& row : Rows()) {
        SCOPED_TRACE(row.name);
        cFolder folder;
        folder.Write(folder.Model("ship.json"), Model(row.textures));
        if (const std::string why = row.prepare(folder); !why.empty()) {
            std::printf("[ skipped  ] %s: %s\n", row.name.c_str(), why.c_str());
            continue;
        }
        const cProcessResult r =
            RunProcess(Y3dPath(), {"view", folder.Model("ship.json"), "-o", folder.Path("ship.html")});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        for (const std::string& warning : row.warnings) EXPECT_NE(r.err.find(warning), std::string::npos) << warning << "\n" << r.err;
        if (row.warnings.empty()) {
            EXPECT_EQ(r.err, "");
        }
        for (char c : r.err) EXPECT_FALSE(c == '\x1b' || c == '\x07') << r.err;

        const std::string html = Read(folder.Path("ship.html"));
        const nlohmann::json data = PageData(html);
        ASSERT_TRUE(data.is_object());
        std::vector<std::string> embedded;
        for (const auto& image : data["textures"]) embedded.push_back(image["name"].get<std::string>() + "=" + image["file"].get<std::string>());
        EXPECT_EQ(embedded, row.embedded);
        for (const std::string& text : row.absent) EXPECT_EQ(html.find(text), std::string::npos) << text;
        if (row.maxResidentMiB > 0) {
            struct rusage usage = {};
            getrusage(RUSAGE_CHILDREN, &usage);
            EXPECT_LT(usage.ru_maxrss / 1024, row.maxResidentMiB) << "MiB at most, for a page of " << html.size() << " bytes";
            EXPECT_LT(html.size(), (256u << 20) / 3 * 4 + (4u << 20));
        }
    }
}

// The page's own limits, small: the images a model carries come first and
// count as the folder's do; each is checked by its size and its kind.
TEST(HostileViewer, ImagesWithinThePagesLimits) {
    cFolder folder;
    folder.Write(folder.Model("a.png"), Png(std::string(40, 'a')));
    folder.Write(folder.Model("b.png"), Png(std::string(50, 'b')));
    folder.Write(folder.Model("c.png"), Png(std::string(100, 'c')));
    folder.Write(folder.Model("d.png"), Png("folder"));
    y3d::cY3dFile file;
    for (const char* name : {"a", "b", "c", "d", "e", "f"}) {
        y3d::cY3dMeshBlock block;
        block.diffuseTexture = name;
        file.meshes.push_back(block);
    }
    y3d::cViewerPageOptions options;
    options.textureFolder = folder.Path("model");
    options.maxImageBytes = 64;
    options.maxImagesBytes = 100;
    options.images = {{"d", "d.png", Png("carried")}, {"e", "e.dds", "DDS |"}, {"f", "f.jpg", std::string(65, 'f')}};
    const y3d::cViewerPage page = y3d::BuildViewerPage(file, options);
    const nlohmann::json data = PageData(page.html);
    std::vector<std::string> embedded;
    for (const auto& image : data["textures"]) embedded.push_back(image["name"].get<std::string>() + "=" + image["mediaType"].get<std::string>());
    // a (48 bytes) fits; b (58) would pass 100 in all; c is past 64 alone; d is the model's own (15).
    EXPECT_EQ(embedded, (std::vector<std::string>{"a=image/png", "d=image/png"}));
    std::string warnings;
    for (const std::string& w : page.warnings) warnings += w + "\n";
    for (const char* expected : {"b.png: the page's images would pass 100 bytes in all; texture \"b\" is not embedded",
                                 "c.png: larger than 64 bytes; texture \"c\" is not embedded",
                                 "e.dds: an embedded image of a kind the page cannot show; texture \"e\"",
                                 "f.jpg: larger than 64 bytes; texture \"f\" is not embedded"})
        EXPECT_NE(warnings.find(expected), std::string::npos) << expected << "\n" << warnings;
    EXPECT_EQ(page.html.find("folder"), std::string::npos);
}

// The reader under the page tells a read error from the rest: /proc/self/mem
// is a regular file whose first byte cannot be read.
TEST(HostileViewer, AReadErrorIsKeptWithItsReason) {
    std::string bytes;
    const y3d::cReadResult read = y3d::ReadRegularFile("/proc/self/mem", bytes, {64u << 20, true});
    EXPECT_EQ(read.status, y3d::eReadStatus::kUnreadable);
    EXPECT_EQ(read.text, "cannot be read: Input/output error");
    EXPECT_TRUE(bytes.empty());
}

}  // namespace
