// The texture files of `--textures DIR`: every image of a model delivered
// under a name made by y3d (safe, unique, its extension from its bytes),
// inside DIR, never over what the user owns, all or nothing with the model
// file; and the default texture only for materials without any image.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Scratch.h"
#include "cli/ExportVerb.h"
#include "export/SaveFile.h"
#include "files/ImageFiles.h"
#include "import/CompactForm.h"
#include "reader/Y3dReader.h"

namespace {

namespace fs = std::filesystem;
using namespace y3d::testing;

std::string Base64(const std::string& bytes) {
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
        out += kDigits[(v >> 18) & 63];
        out += kDigits[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kDigits[v & 63] : '=';
    }
    return out;
}

std::string JsonText(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", u);
            out += buffer;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// An image of a glTF file: embedded (a data: URI of mime and bytes) or an
// external file (uri).
struct cImage {
    std::string name;
    std::string mime = "image/png";
    std::string bytes;
    std::string uri;
};

// A material: its colour, and the image it uses (-1: none).
struct cMaterial {
    std::string name;
    int image = -1;
    float red = 0.5f, green = 0.5f, blue = 0.5f;
};

void Put(std::string& out, float value) {
    unsigned char b[4];
    std::memcpy(b, &value, 4);
    out.append(reinterpret_cast<const char*>(b), 4);
}

// A glTF file with one triangle node per material, named after it.
std::string Gltf(const std::vector<cImage>& images, const std::vector<cMaterial>& materials) {
    std::string buffer;
    for (float v : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f}) Put(buffer, v);  // positions
    for (int i = 0; i < 3; ++i)
        for (float v : {0.f, 0.f, 1.f}) Put(buffer, v);  // normals
    for (float v : {0.f, 0.f, 1.f, 0.f, 0.f, 1.f}) Put(buffer, v);  // UVs
    buffer += std::string("\0\0\1\0\2\0\0\0", 8);  // indices and padding
    std::string j = R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [)";
    for (std::size_t i = 0; i < materials.size(); ++i) j += (i ? ", " : "") + std::to_string(i);
    j += "]}], \"nodes\": [";
    for (std::size_t i = 0; i < materials.size(); ++i)
        j += std::string(i ? ", " : "") + "{\"name\": " + JsonText("mesh_" + std::to_string(i)) +
             ", \"mesh\": " + std::to_string(i) + "}";
    j += "], \"meshes\": [";
    for (std::size_t i = 0; i < materials.size(); ++i)
        j += std::string(i ? ", " : "") +
             R"({"primitives": [{"attributes": {"POSITION": 0, "NORMAL": 1, "TEXCOORD_0": 2}, "indices": 3, "material": )" +
             std::to_string(i) + "}]}";
    j += "], \"materials\": [";
    for (std::size_t i = 0; i < materials.size(); ++i) {
        const cMaterial& m = materials[i];
        j += std::string(i ? ", " : "") + "{\"name\": " + JsonText(m.name) +
             ", \"pbrMetallicRoughness\": {\"baseColorFactor\": [" + std::to_string(m.red) + ", " +
             std::to_string(m.green) + ", " + std::to_string(m.blue) + ", 1]";
        if (m.image >= 0) j += ", \"baseColorTexture\": {\"index\": " + std::to_string(m.image) + "}";
        j += "}}";
    }
    j += "]";
    if (!images.empty()) {
        j += ", \"textures\": [";
        for (std::size_t i = 0; i < images.size(); ++i)
            j += std::string(i ? ", " : "") + "{\"source\": " + std::to_string(i) + "}";
        j += "], \"images\": [";
        for (std::size_t i = 0; i < images.size(); ++i) {
            const cImage& image = images[i];
            const std::string uri = image.uri.empty() ? "data:" + image.mime + ";base64," + Base64(image.bytes) : image.uri;
            j += std::string(i ? ", " : "") + "{\"name\": " + JsonText(image.name) + ", \"uri\": " + JsonText(uri) + "}";
        }
        j += "]";
    }
    j += R"(, "accessors": [
      {"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]},
      {"bufferView": 1, "componentType": 5126, "count": 3, "type": "VEC3"},
      {"bufferView": 2, "componentType": 5126, "count": 3, "type": "VEC2"},
      {"bufferView": 3, "componentType": 5123, "count": 3, "type": "SCALAR"}],
    "bufferViews": [
      {"buffer": 0, "byteOffset": 0, "byteLength": 36}, {"buffer": 0, "byteOffset": 36, "byteLength": 36},
      {"buffer": 0, "byteOffset": 72, "byteLength": 24}, {"buffer": 0, "byteOffset": 96, "byteLength": 6}],
    "buffers": [{"byteLength": 104, "uri": "data:application/octet-stream;base64,)" +
         Base64(buffer) + "\"}]}";
    return j;
}

std::string Png(float grey) { return y3d::ColourImagePng({grey, grey, grey, 1.0f}); }

// The texture base name of each material in a .y3d file.
std::map<std::string, std::string> TexturesOf(const std::string& path) {
    const std::string bytes = Read(path);
    const y3d::cY3dParseResult r = y3d::ParseY3d(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    EXPECT_TRUE(r.Ok()) << path << ": " << r.message;
    std::map<std::string, std::string> out;
    for (const auto& mesh : r.file.meshes) out[mesh.materialName] = mesh.diffuseTexture;
    return out;
}

// Every entry below a folder, as relative paths.
std::set<std::string> Listing(const std::string& folder) {
    std::set<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator(); ++it)
        out.insert(fs::relative(it->path(), folder).string());
    return out;
}

class TextureFiles : public cScratchTest {
protected:
    TextureFiles() : cScratchTest("texture-files") {}
};

// Names that would leave DIR, name a device, carry control bytes or take the
// place of the model or the output are made safe and said; every file lands
// directly in DIR with a name of letters, digits, '-' and '_' and the
// extension of its bytes.
TEST_F(TextureFiles, HostileNamesStayInsideTheFolder) {
    const std::vector<std::string> names = {"../../escape", "/tmp/absolute", "C:\\drive\\evil", "a\nb\x1b[31mred",
                                            "CON", "nul", "com1", "..", "trailing. ", "ship", "out",
                                            std::string("zero\0byte", 9)};
    std::vector<cImage> images;
    std::vector<cMaterial> materials;
    for (std::size_t i = 0; i < names.size(); ++i) {
        images.push_back({names[i], "image/png", Png(0.05f * static_cast<float>(i + 1)), ""});
        materials.push_back({"mat" + std::to_string(i), static_cast<int>(i)});
    }
    // Named as the model is, and of a type that names the model's kind.
    images[9].mime = "image/gltf";
    Write("ship.gltf", Gltf(images, materials));
    const std::string model = Read(Path("ship.gltf"));
    // Into the model's own folder, with --force, the output named as an image.
    cProcessResult r = Y3d({"export", "ship.gltf", "--textures", ".", "-o", "out.png", "--force"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Read(Path("ship.gltf")), model);
    EXPECT_TRUE(fs::exists(Path("out.png")));
    EXPECT_NE(Read(Path("out.png")).substr(0, 4), "\x89PNG");  // the .y3d, not a texture
    std::set<std::string> expected = {"ship.gltf", "out.png"};
    const std::map<std::string, std::string> textures = TexturesOf(Path("out.png"));
    for (const std::string& entry : Listing(Dir())) {
        if (entry == "ship.gltf" || entry == "out.png") continue;
        EXPECT_EQ(entry.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  entry.size() - 4)
            << entry;
        EXPECT_EQ(entry.substr(entry.size() - 4), ".png") << entry;
        for (const char* device : {"CON.png", "nul.png", "com1.png"}) EXPECT_NE(entry, device);
    }
    EXPECT_EQ(Listing(Dir()).size(), names.size() + 2) << r.err;
    EXPECT_FALSE(fs::exists("/tmp/absolute.png"));
    EXPECT_FALSE(fs::exists(fs::path(Dir()).parent_path() / "escape.png"));
    // Each material's texture is its own file, named as the file is.
    std::set<std::string> distinct;
    for (const auto& [material, texture] : textures) {
        distinct.insert(texture);
        EXPECT_TRUE(fs::is_regular_file(Path(texture + ".png"))) << material << ": " << texture;
    }
    EXPECT_EQ(distinct.size(), names.size());
    EXPECT_EQ(textures.at("mat9"), "ship");
    EXPECT_NE(textures.at("mat10"), "out");
    EXPECT_NE(r.err.find("is not a safe file name"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("would take the place of a file this command reads or writes"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
}

// The extension comes from the bytes, whatever the MIME type says; bytes of
// no image kind are not written, and said.
TEST_F(TextureFiles, ContentChoosesTheExtension) {
    const std::string jpeg = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(60, 'j');
    Write("m/ship.gltf", Gltf({{"glb", "image/glb", Png(0.2f), ""},
                               {"y3dlike", "image/y3d", Png(0.3f), ""},
                               {"photo", "image/png", jpeg, ""},
                               {"junk", "image/png", "this is no image at all", ""}},
                              {{"a", 0}, {"b", 1}, {"c", 2}, {"d", 3}}));
    cProcessResult r = Y3d({"export", "m/ship.gltf", "--textures", "tex", "-o", "ship.y3d"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Listing(Path("tex")), (std::set<std::string>{"glb.png", "y3dlike.png", "photo.jpg"}));
    EXPECT_EQ(Read(Path("tex/photo.jpg")), jpeg);
    EXPECT_NE(r.err.find("\"junk\" of material \"d\" is no image y3d knows"), std::string::npos) << r.err;
    EXPECT_EQ(TexturesOf(Path("ship.y3d")).at("d"), "junk");
}

// What stands at a texture's place: the same bytes are no conflict; other
// bytes stay without --force; a link is never followed and a FIFO or a folder
// never replaced, even with --force; a regular file is replaced with --force.
TEST_F(TextureFiles, WhatStandsAtTheTarget) {
    Write("m/ship.gltf", Gltf({{"hull", "image/png", Png(0.4f), ""}}, {{"paint", 0}}));
    Write("outside.txt", "mine");
    struct cCase {
        const char* what;
        std::function<void(const std::string&)> make;
        bool force;
        int exitCode;
        const char* message;
    };
    const std::vector<cCase> cases = {
        {"same bytes", [&](const std::string& p) { std::ofstream(p, std::ios::binary) << Png(0.4f); }, false, 0, ""},
        {"other bytes", [](const std::string& p) { std::ofstream(p) << "other"; }, false, 1,
         "already exists with other contents; use --force to replace it"},
        {"link", [&](const std::string& p) { fs::create_symlink(Path("outside.txt"), p); }, true, 1,
         "is a symbolic link"},
        {"dangling link", [&](const std::string& p) { fs::create_symlink(Path("nowhere.png"), p); }, true, 1,
         "is a symbolic link"},
        {"fifo", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }, true, 1, "not a regular file"},
        {"folder", [](const std::string& p) { fs::create_directory(p); }, true, 1, "not a regular file"},
        {"other bytes, forced", [](const std::string& p) { std::ofstream(p) << "other"; }, true, 0, ""},
    };
    for (const cCase& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Path("tex"));
        fs::remove(Path("ship.y3d"));
        fs::create_directory(Path("tex"));
        c.make(Path("tex/hull.png"));
        const auto before = fs::symlink_status(Path("tex/hull.png")).type();
        std::vector<std::string> args = {"export", "m/ship.gltf", "--textures", "tex", "-o", "ship.y3d"};
        if (c.force) args.push_back("--force");
        const cProcessResult r = Y3d(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(Read(Path("outside.txt")), "mine");
        EXPECT_FALSE(fs::exists(Path("nowhere.png")));
        if (c.exitCode == 0) {
            EXPECT_EQ(Read(Path("tex/hull.png")), Png(0.4f));
        } else {
            EXPECT_FALSE(fs::exists(Path("ship.y3d")));
            EXPECT_EQ(fs::symlink_status(Path("tex/hull.png")).type(), before);
            if (before == fs::file_type::regular) {
                EXPECT_EQ(Read(Path("tex/hull.png")), "other");
            }
        }
        EXPECT_EQ(Listing(Path("tex")).size(), 1u);
    }
}

// Two models of one batch giving one name different images: the later one
// in the batch fails and says which model took the name, --force or not,
// however many run at once; the same image under one name is no conflict.
TEST_F(TextureFiles, BatchNameCollisionFailsTheSecondModel) {
    Write("a.gltf", Gltf({{"hull", "image/png", Png(0.1f), ""}}, {{"paint", 0}}));
    Write("b.gltf", Gltf({{"hull", "image/png", Png(0.9f), ""}}, {{"paint", 0}}));
    Write("c.gltf", Gltf({{"hull", "image/png", Png(0.1f), ""}}, {{"paint", 0}}));
    const struct {
        std::vector<std::string> models;
        const char* jobs;
        bool force;
        const char* first;
        const char* second;
        float grey;
        const char* summary;
        bool again = false;  // the same batch run before, into the same folders
    } cases[] = {
        {{"a.gltf", "c.gltf", "b.gltf"}, "1", false, "a", "b", 0.1f, "exported 2 of 3 models"},
        {{"a.gltf", "c.gltf", "b.gltf"}, "1", true, "a", "b", 0.1f, "exported 2 of 3 models"},
        {{"a.gltf", "c.gltf", "b.gltf"}, "3", true, "a", "b", 0.1f, "exported 2 of 3 models"},
        // b takes the name first: a and c, alike, both fail.
        {{"b.gltf", "a.gltf", "c.gltf"}, "3", false, "b", "c", 0.9f, "exported 1 of 3 models"},
        // Run again: a finds its image there already, and it is still a's.
        {{"a.gltf", "c.gltf", "b.gltf"}, "1", true, "a", "b", 0.1f, "exported 2 of 3 models", true},
        {{"a.gltf", "c.gltf", "b.gltf"}, "3", true, "a", "b", 0.1f, "exported 2 of 3 models", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.models[0] + " first, -j " + c.jobs + (c.force ? ", --force" : "") + (c.again ? ", again" : ""));
        fs::remove_all(Path("out"));
        fs::remove_all(Path("tex"));
        std::vector<std::string> args = {"export"};
        args.insert(args.end(), c.models.begin(), c.models.end());
        for (const char* more : {"-d", "out", "--textures", "tex", "-j"}) args.push_back(more);
        args.push_back(c.jobs);
        if (c.force) args.push_back("--force");
        if (c.again) Y3d(args);
        const cProcessResult r = Y3d(args);
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        const std::string second = std::string(c.second) + ".gltf";
        EXPECT_NE(r.err.find("failed: " + second), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("the model \"" + std::string(c.first) + ".gltf\" of this batch wrote another image "
                             "under this name"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(Read(Path("tex/hull.png")), Png(c.grey));
        EXPECT_NE(r.out.find(c.summary), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(Path("out/" + std::string(c.second) + ".y3d")));
        EXPECT_EQ(Listing(Path("tex")), std::set<std::string>{"hull.png"});
    }
}

// An export that fails takes its textures back: the new ones removed, a
// replaced one as it was; a texture refused removes the ones written before.
TEST_F(TextureFiles, FailedExportLeavesNoTextures) {
    Write("m/ship.gltf", Gltf({{"first", "image/png", Png(0.2f), ""}, {"second", "image/png", Png(0.6f), ""}},
                              {{"a", 0}, {"b", 1}, {"plain"}}));
    // The model file cannot be written: a read-only file stands there.
    Write("tex/second.png", "old");
    Write("ship.y3d", "read-only");
    fs::permissions(Path("ship.y3d"), fs::perms::owner_read);
    cProcessResult r = Y3d({"export", "m/ship.gltf", "--textures", "tex", "-o", "ship.y3d", "--force"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("read-only"), std::string::npos) << r.err;
    EXPECT_EQ(Listing(Path("tex")), (std::set<std::string>{"second.png"}));
    EXPECT_EQ(Read(Path("tex/second.png")), "old");
    EXPECT_EQ(Read(Path("ship.y3d")), "read-only");

    // The second texture is refused: the first one goes again.
    r = Y3d({"export", "m/ship.gltf", "--textures", "tex", "-o", "new.y3d"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("tex/second.png: already exists with other contents"), std::string::npos) << r.err;
    EXPECT_EQ(Listing(Path("tex")), (std::set<std::string>{"second.png"}));
    EXPECT_FALSE(fs::exists(Path("new.y3d")));
}

// A model of embedded and colour-only materials: --default-texture goes to
// the colour-only ones and every embedded image keeps its own texture; with
// --textures alone, each colour-only material gets an image of its colour,
// the same bytes every time.
TEST_F(TextureFiles, DefaultTextureKeepsEveryEmbeddedTexture) {
    std::vector<cImage> images;
    std::vector<cMaterial> materials;
    for (int i = 0; i < 4; ++i) {
        images.push_back({"image" + std::to_string(i), "image/png", Png(0.1f * static_cast<float>(i + 1)), ""});
        materials.push_back({"textured" + std::to_string(i), i});
    }
    materials.push_back({"red", -1, 1.0f, 0.0f, 0.0f});
    materials.push_back({"blue", -1, 0.0f, 0.0f, 1.0f});
    Write("m/ship.gltf", Gltf(images, materials));

    cProcessResult r = Y3d({"export", "m/ship.gltf", "--default-texture", "plating", "--textures", "tex", "-o", "d.y3d"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::map<std::string, std::string> textures = TexturesOf(Path("d.y3d"));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(textures.at("textured" + std::to_string(i)), "image" + std::to_string(i));
    EXPECT_EQ(textures.at("red"), "plating");
    EXPECT_EQ(textures.at("blue"), "plating");
    EXPECT_EQ(Listing(Path("tex")).size(), 4u);

    // Without --textures the embedded images cannot be delivered: refused,
    // never quietly given the default.
    r = Y3d({"export", "m/ship.gltf", "--default-texture", "plating", "-o", "e.y3d"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("--textures DIR"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(Path("e.y3d")));

    r = Y3d({"export", "m/ship.gltf", "--textures", "tex2", "-o", "c.y3d"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    textures = TexturesOf(Path("c.y3d"));
    EXPECT_EQ(textures.at("red"), "red");
    EXPECT_EQ(textures.at("blue"), "blue");
    EXPECT_EQ(Read(Path("tex2/red.png")), y3d::ColourImagePng({1.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(Read(Path("tex2/blue.png")), y3d::ColourImagePng({0.0f, 0.0f, 1.0f, 1.0f}));
    EXPECT_EQ(y3d::ImageExtensionOf(Read(Path("tex2/red.png"))), "png");
}

// External images are copied from beside the model (regular files inside
// its folder only, the extension from their bytes); one missing keeps its
// base name with a warning, one outside the folder is not copied.
TEST_F(TextureFiles, ExternalImagesAreCopiedFromBesideTheModel) {
    Write("m/maps/hull.png", Png(0.7f));
    Write("m/deck.tga", Png(0.3f));  // a PNG whatever its name says
    Write("secret.png", Png(0.5f));
    fs::create_symlink(Path("secret.png"), Path("m/leak.png"));
    fs::create_symlink("/proc/self/environ", Path("m/environ.png"));
    ASSERT_EQ(mkfifo(Path("m/pipe.png").c_str(), 0644), 0);
    Write("m/ship.gltf", Gltf({{"hull", "", "", "maps/hull.png"},
                               {"deck", "", "", "deck.tga"},
                               {"gone", "", "", "gone.png"},
                               {"leak", "", "", "leak.png"},
                               {"up", "", "", "../secret.png"},
                               {"environ", "", "", "environ.png"},
                               {"pipe", "", "", "pipe.png"}},
                              {{"a", 0}, {"b", 1}, {"c", 2}, {"d", 3}, {"e", 4}, {"f", 5}, {"g", 6}, {"h", 0}}));
    cProcessResult r = Y3d({"export", "m/ship.gltf", "--textures", "tex", "-o", "ship.y3d"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Listing(Path("tex")), (std::set<std::string>{"hull.png", "deck.png"}));
    EXPECT_EQ(Read(Path("tex/hull.png")), Png(0.7f));
    const std::map<std::string, std::string> textures = TexturesOf(Path("ship.y3d"));
    EXPECT_EQ(textures.at("a"), "hull");
    EXPECT_EQ(textures.at("h"), "hull");
    EXPECT_EQ(textures.at("b"), "deck");
    EXPECT_EQ(textures.at("c"), "gone");
    EXPECT_NE(r.err.find("its texture \"gone.png\" is not copied (no such file beside the model); the game will look "
                         "for \"gone\""),
              std::string::npos)
        << r.err;
    for (const char* refused : {"\"leak.png\" is not copied", "\"../secret.png\" is not copied",
                                "\"environ.png\" is not copied", "\"pipe.png\" is not copied"})
        EXPECT_NE(r.err.find(refused), std::string::npos) << refused << "\n" << r.err;
    EXPECT_EQ(Read(Path("secret.png")), Png(0.5f));

    // Into the model's own folder: the files read stay as they are, and one
    // already in its place is not copied onto itself.
    Write("m/hull.png", Png(0.7f));
    const std::set<std::string> before = Listing(Path("m"));
    r = Y3d({"export", "m/ship.gltf", "--textures", "m", "-o", "own.y3d", "--force"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::set<std::string> after = before;
    after.insert("deck.png");
    EXPECT_EQ(Listing(Path("m")), after);
    EXPECT_EQ(Read(Path("m/deck.tga")), Png(0.3f));
    EXPECT_EQ(Read(Path("m/deck.png")), Png(0.3f));
    EXPECT_EQ(TexturesOf(Path("own.y3d")).at("a"), "hull");
}

int gPaused = -1;

void TellPausedAndWait() {
    char c = 'p';
    if (write(gPaused, &c, 1) != 1) _exit(98);
    for (;;) pause();
}

// An export interrupted while its model file is being written (its textures
// are written by then) leaves neither the textures nor a temporary file.
TEST_F(TextureFiles, InterruptedExportLeavesNoTextures) {
    std::vector<cImage> images;
    std::vector<cMaterial> materials;
    for (int i = 0; i < 6; ++i) {
        images.push_back({"image" + std::to_string(i), "image/png", Png(0.1f * static_cast<float>(i + 1)), ""});
        materials.push_back({"m" + std::to_string(i), i});
    }
    Write("m/ship.gltf", Gltf(images, materials));
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipe[0]);
        gPaused = pipe[1];
        y3d::InstallInterruptHandlers();
        // Each texture is far smaller than this; the model file is not.
        cSaveFaults faults;
        faults.pauseAtByte = 1500;
        faults.pause = TellPausedAndWait;
        SetSaveFaultsForTesting(faults);
        y3d::cExportJob job;
        job.model = Path("m/ship.gltf");
        job.out = Path("ship.y3d");
        job.quiet = true;
        job.warnings = false;
        job.load.texturesDir = Path("tex");
        y3d::ExportOne(job);
        _exit(97);
    }
    close(pipe[1]);
    pollfd fd = {pipe[0], POLLIN, 0};
    char c = 0;
    const bool paused = poll(&fd, 1, 60000) == 1 && read(pipe[0], &c, 1) == 1;
    close(pipe[0]);
    if (paused) {
        EXPECT_EQ(Listing(Path("tex")).size(), 6u);  // the textures stand, the model file is on its way
        kill(pid, SIGTERM);
    }
    // A child that never paused, or that SIGTERM does not end, is ended here.
    int status = 0;
    for (int i = 0; i < 600 && waitpid(pid, &status, WNOHANG) == 0; ++i) usleep(100000);
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the export did not end by SIGTERM";
    }
    ASSERT_TRUE(paused);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(Listing(Path("tex")), std::set<std::string>{});
    EXPECT_EQ(Listing(Dir()), (std::set<std::string>{"m", "m/ship.gltf", "tex"}));
}

// A model description names its textures by base name: the image of that
// name beside it is copied, whatever its kind.
TEST_F(TextureFiles, DescriptionTexturesByBaseName) {
    Write("m/hull.jpg", std::string("\xFF\xD8\xFF\xE0", 4) + "jpeg");
    Write("m/ship.json", R"({"materials": [{"name": "a", "diffuseTexture": "hull"}, {"name": "b"}],
        "meshes": [{"name": "hull", "material": 0, "vertices": [[0,0,0,0,0],[1,0,0,1,0],[0,1,0,0,1]],
                    "normals": [[0,0,1]], "triangles": [[0,1,2,0,0,0]]},
                   {"name": "deck", "material": 1, "vertices": [[0,0,0,0,0],[1,0,0,1,0],[0,1,0,0,1]],
                    "normals": [[0,0,1]], "triangles": [[0,1,2,0,0,0]]}]})");
    const cProcessResult r = Y3d({"export", "m/ship.json", "--textures", "tex", "-o", "ship.y3d"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Listing(Path("tex")), (std::set<std::string>{"hull.jpg", "b.png"}));
    EXPECT_EQ(TexturesOf(Path("ship.y3d")), (std::map<std::string, std::string>{{"a", "hull"}, {"b", "b"}}));
}

// The names y3d gives: safe on every system, the same for a safe name.
TEST(TextureFileNames, SafeBaseNames) {
    const struct {
        const char* wanted;
        const char* name;
        bool changed;
    } cases[] = {
        {"hull", "hull", false},          {"hull.png", "hull", false},     {"../../x", "x", true},
        {"/etc/passwd", "passwd", true},  {"C:evil.png", "evil", true},    {"a b.", "a_b", true},
        {"CON", "CON_", true},            {"lpt9.txt", "lpt9_", true},     {"..", "texture", true},
        {"", "texture", true},            {"COM10", "COM10", false},       {"a\x01" "b", "a_b", true},
    };
    for (const auto& c : cases) {
        bool changed = false;
        EXPECT_EQ(y3d::SafeFileBaseName(c.wanted, "texture", changed), c.name) << c.wanted;
        EXPECT_EQ(changed, c.changed) << c.wanted;
    }
    bool changed = false;
    EXPECT_EQ(y3d::SafeFileBaseName(std::string("a\0b", 3), "texture", changed), "a_b");
    EXPECT_TRUE(changed);
}

// The importer's answer is read as coming from a process gone wrong: an
// embedded image's name that is not a safe file name refuses the answer.
TEST(TextureFileNames, ImporterAnswerWithAnUnsafeImageNameIsRefused) {
    for (const std::string& name : {std::string("hull"), std::string("CON"), std::string("a b"), std::string("../x"),
                                    std::string("x\x01"), std::string("c:x"), std::string()}) {
        SCOPED_TRACE(name);
        y3d::cImportResult result;
        result.status = y3d::cImportResult::kImported;
        y3d::cMaterialDescription material;
        material.name = "paint";
        result.model.materials.push_back(material);
        y3d::cMeshDescription mesh;
        mesh.name = "hull";
        mesh.vertices = {{0, 0, 0, 0, 1}, {1, 0, 0, 1, 1}, {0, 1, 0, 0, 0}};
        mesh.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
        mesh.triangles = {{0, 1, 2, 0, 1, 2}};
        result.model.meshes.push_back(mesh);
        result.textures.push_back({name, "png", Png(0.5f), {0}});
        y3d::cImportResult back;
        std::string detail;
        EXPECT_EQ(y3d::DecodeImportResult(y3d::EncodeImportResult(result), back, detail), name == "hull") << detail;
    }
}

}  // namespace
