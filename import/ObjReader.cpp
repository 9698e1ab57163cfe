/*
 * Turns OBJ text and the material libraries it names into a source scene with the values Assimp's
 * reader would give, and hands back a reason instead of a scene when the text goes beyond the
 * plain forms it knows. Lines are split into words, words into numbers and names, and these fill
 * the tables of one model object: positions, normals, coordinates, materials, objects and meshes.
 * Once the text is read to its end, a second pass checks the indices, merges equal corners, cuts
 * quads into triangles and builds the nodes. A refusal at any depth is an exception that unwinds
 * to ReadObjText, so a half-filled model is dropped and no caller sees it.
 */
#include "import/ObjReader.h"

#include <assimp/fast_atof.h>
#include <assimp/material.h>
#include <assimp/mesh.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "files/ReadFile.h"

namespace y3d {
namespace {

// What ends a folder in a path: "\\" too on Windows, where y3d.exe gets
// paths as Windows writes them.
#ifdef _WIN32
constexpr const char* kFolderSeparators = "/\\";
#else
constexpr const char* kFolderSeparators = "/";
#endif

// Marks a mesh that no material was set for. Scene() then leaves the aiMesh's material index at
// its default of 0, which is the fallback material the cObjModel constructor adds first.
constexpr unsigned kNoMaterial = ~0u;
constexpr std::size_t kSmallestFile = 16;   // Assimp refuses a shorter OBJ file

// A material as Assimp's OBJ reader keeps it, with its defaults.
struct cObjMaterial {
    std::string name;
    aiColor3D ambient{0, 0, 0};
    // A material that "usemtl" names and no library describes keeps these values, so it comes out
    // as a 0.6 grey.
    aiColor3D diffuse{0.6f, 0.6f, 0.6f};
    aiColor3D specular{0, 0, 0};
    aiColor3D emissive{0, 0, 0};
    aiColor3D transparent{1, 1, 1};
    float alpha = 1;
    float shininess = 0;
    float ior = 1;
    int illumination = 1;
    std::string texture;
};

// One face's corners: v, vt, vn indices from 0 (vt unused when the file's faces have none).
struct cCorner {
    // A positive index may point at a vertex that stands later in the file, so these are compared
    // with the table sizes in Scene(), after the whole text is read, and not while the face is
    // parsed.
    std::uint32_t v, vt, vn;
};

// The corners and sizes run in step: the sum of sizes equals the number of corners. A quad
// followed by a triangle gives sizes {4, 3} and 7 corners, and Scene() walks them with a running
// corner offset.
struct cObjMesh {
    std::string name;
    // May still change while the mesh has faces: the first "usemtl" after faces without a material
    // applies to those faces too.
    unsigned material = kNoMaterial;
    std::vector<cCorner> corners;     // every face's, in order
    std::vector<std::uint8_t> sizes;  // corners per face: 3 or 4
    // Set by the mesh's first face; Face() declines a later face that differs, so one flag holds
    // for all its corners.
    bool uv = false;                  // its faces name texture coordinates
};

struct cObjObject {
    std::string name;
    // Indices into the model's meshes_, not pointers, because that vector moves its elements as it
    // grows.
    std::vector<std::size_t> meshes;
};

// Why the reader leaves the file to Assimp, thrown from deep in the reading.
struct cDecline {
    // Becomes the text of `declined` for the caller of ReadObjText.
    std::string why;
};

// Being noreturn, it lets the code after a failed check rely on the condition without a return of
// its own.
[[noreturn]] void Decline(std::string why) { throw cDecline{std::move(why)}; }


bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// One line of the text, its end of line left off.
class cLines {
public:
    // Looking once for a carriage return in the whole text spares a file without any the search in
    // each line. The text is viewed, not copied, so it must outlive this object and the lines it
    // gives.
    explicit cLines(std::string_view text)
        : text_(text), returns_(text.find('\r') != std::string_view::npos) {}

    // The next line, and whether a carriage return stands inside it (one
    // before its line feed is its end of line).
    bool Next(std::string_view& line, bool& innerReturn) {
        // The test is >= because a last line without a line feed moves at_ one past the end: in
        // "a\nb" the second line takes at_ from 2 to 4, and the size is 3.
        if (at_ >= text_.size()) return false;
        const char* begin = text_.data() + at_;
        const char* end = text_.data() + text_.size();
        const void* feed = std::memchr(begin, '\n', static_cast<std::size_t>(end - begin));
        const char* c = feed != nullptr ? static_cast<const char*>(feed) : end;
        line = std::string_view(begin, static_cast<std::size_t>(c - begin));
        at_ += line.size() + 1;
        ++number_;
        // Takes off one carriage return at most; of "\r\r\n" the first stays in the line and is
        // reported as an inner one.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        innerReturn = returns_ && line.find('\r') != std::string_view::npos;
        return true;
    }
    // The number of the line last returned, counted from 1, for messages.
    std::size_t Number() const { return number_; }

private:
    std::string_view text_;
    bool returns_;  // the text holds a carriage return somewhere
    std::size_t at_ = 0;
    std::size_t number_ = 0;
};

// The words of a line after its keyword, split at spaces and tabs.
class cWords {
public:
    explicit cWords(std::string_view rest) : rest_(rest) {}
    // The word is a view into the line. At the end of the line the result is false and word keeps
    // its former value.
    bool Next(std::string_view& word) {
        while (!rest_.empty() && IsBlank(rest_.front())) rest_.remove_prefix(1);
        if (rest_.empty()) return false;
        std::size_t n = 0;
        while (n < rest_.size() && !IsBlank(rest_[n])) ++n;
        word = rest_.substr(0, n);
        rest_.remove_prefix(n);
        return true;
    }

private:
    std::string_view rest_;
};

// A number as Assimp's OBJ reader converts it, to f32, for the plain
// spellings alone: -digits, a fraction, an exponent. The arithmetic is
// Assimp's own (fast_atoreal_move in assimp/fast_atof.h), step by step: the
// whole part as f32, then the first 15 digits of the fraction times a power
// of ten in double, rounded to f32 and added, then the power of ten of the
// exponent in f32. It is not the nearest f32 to the text (that would be
// fast_float's), but it is the one Assimp gives, so the vertices are its.
float Number(std::string_view word) {
    const char* c = word.data();
    const char* end = c + word.size();
    // Throws, so the steps below need no return after it. The message quotes 40 characters at
    // most, however long the word is.
    const auto refuse = [&] { Decline("a number written as \"" + std::string(word.substr(0, 40)) + "\""); };
    const bool negative = c < end && *c == '-';
    if (negative) ++c;
    const char* digits = c;
    std::uint64_t whole = 0;
    while (c < end && IsDigit(*c)) whole = whole * 10 + static_cast<unsigned>(*c++ - '0');
    // The largest 19-digit number, 9999999999999999999, still fits in 64 bits. A longer run may
    // have wrapped in the loop above, but its value is dropped here. A word with no digit first,
    // such as "+1", ".5" or "nan", ends here as well.
    if (c == digits || c - digits > 19) refuse();  // more digits could overflow, which Assimp mishandles
    float value = static_cast<float>(whole);
    if (c < end && *c == '.') {
        ++c;
        const char* fraction = c;
        std::uint64_t part = 0;
        while (c < end && IsDigit(*c) && c - fraction < 15) part = part * 10 + static_cast<unsigned>(*c++ - '0');
        const unsigned read = static_cast<unsigned>(c - fraction);
        while (c < end && IsDigit(*c)) ++c;  // Assimp reads past the rest
        if (read == 0) refuse();
        double scaled = static_cast<double>(part);
        // The table holds the negative powers of ten by digit count. For "1.25" the whole part is
        // 1, part is 25 and read is 2, so 25 * 0.01 = 0.25 is added. The limit of 15 digits above
        // also keeps the index inside the table.
        scaled *= Assimp::fast_atof_table[read];
        value += static_cast<float>(scaled);
    }
    if (c < end && (*c == 'e' || *c == 'E')) {
        ++c;
        const bool minus = c < end && *c == '-';
        if (c < end && (*c == '-' || *c == '+')) ++c;
        const char* exponentDigits = c;
        std::uint64_t e = 0;
        while (c < end && IsDigit(*c)) e = e * 10 + static_cast<unsigned>(*c++ - '0');
        if (c == exponentDigits || c - exponentDigits > 19) refuse();
        float exponent = static_cast<float>(e);
        if (minus) exponent = -exponent;
        // For "1.5e-3" this is 1.5 times 10 to the power -3. A large exponent gives infinity, and
        // "0e99" gives a NaN; the "vt" statement replaces such values with 0.
        value *= std::pow(static_cast<float>(10.0), exponent);
    }
    // Characters left over, as in "1.0abc" or "1,5", refuse the word instead of being dropped.
    if (c != end) refuse();
    return negative ? -value : value;
}

// N numbers, the line's every word.
template <std::size_t N>
void Numbers(std::string_view rest, float (&out)[N], std::size_t low = N, std::size_t* count = nullptr) {
    // At least `low` and at most N words must be there. When fewer than N are allowed, the caller
    // sets out beforehand, since the entries without a word are left as they are: "vt 0.5 0.25"
    // leaves the third at the caller's 0.
    cWords words(rest);
    std::string_view word;
    std::size_t n = 0;
    while (words.Next(word)) {
        // Also stops a "v" line with a fourth weight or with colours after the position, and a
        // comment after the last number.
        if (n == N) Decline("more than " + std::to_string(N) + " numbers on a line");
        out[n++] = Number(word);
    }
    if (n < low) Decline(std::to_string(n) + " numbers on a line");
    if (count != nullptr) *count = n;
}

// The rest of a line as one name: no white space at its ends that Assimp
// might keep or drop, no comment.
std::string_view WholeName(std::string_view rest, const char* what, bool spaces) {
    while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
    if (rest.empty()) Decline(std::string(what) + " without a name");
    if (IsBlank(rest.back())) Decline(std::string(what) + " with white space after its name");
    // With spaces false, "g left right" is declined; with spaces true, the names of materials and
    // files may hold blanks between their words.
    if (!spaces && rest.find_first_of(" \t") != std::string_view::npos)
        Decline(std::string(what) + " with more than one name");
    if (rest.find('#') != std::string_view::npos) Decline(std::string(what) + " with a comment");
    return rest;
}

// The whole model as Assimp's OBJ reader builds it.
class cObjModel {
public:
    // The opener is kept by reference, so it must live as long as the model.
    cObjModel(const std::string& path, const cObjLibraryOpener& openLibrary) : path_(path), open_(openLibrary) {
        cObjMaterial fallback;
        fallback.name = AI_DEFAULT_MATERIAL_NAME;
        // Must be the first material added: index 0 is what a mesh without a material ends up
        // with.
        AddMaterial(fallback);
    }

    void Read(std::string_view text) {
        // Skips a UTF-8 byte order mark, which would otherwise be part of the first keyword.
        if (text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0) text.remove_prefix(3);
        if (text.find('\0') != std::string_view::npos) Decline("NUL bytes (a text in UTF-16?)");
        // Checked over the whole text before any line is split, so a backslash in a comment or a
        // name declines the file as well.
        if (text.find('\\') != std::string_view::npos) Decline("a backslash (Assimp joins lines that end in one)");
        cLines lines(text);
        std::string_view line;
        bool innerReturn = false;
        while (lines.Next(line, innerReturn)) {
            if (innerReturn) Decline("a carriage return inside a line");
            if (line.empty()) continue;
            // A line of blanks alone is skipped; one with text after the blanks is declined. The
            // keyword below therefore has at least one character, and keyword[0] can be read.
            if (IsBlank(line.front())) {
                std::size_t i = 0;
                while (i < line.size() && IsBlank(line[i])) ++i;
                if (i == line.size()) continue;
                Decline("line " + std::to_string(lines.Number()) + " is indented");
            }
            std::size_t space = 0;
            while (space < line.size() && !IsBlank(line[space])) ++space;
            const std::string_view keyword = line.substr(0, space);
            const std::string_view rest = line.substr(space);
            if (keyword[0] == '#') continue;
            if (keyword == "v") {
                float xyz[3];
                Numbers(rest, xyz);
                positions_.emplace_back(xyz[0], xyz[1], xyz[2]);
            } else if (keyword == "vn") {
                float xyz[3];
                Numbers(rest, xyz);
                normals_.emplace_back(xyz[0], xyz[1], xyz[2]);
            } else if (keyword == "vt") {
                float uvw[3] = {0, 0, 0};
                std::size_t n = 0;
                Numbers(rest, uvw, 2, &n);
                // The largest count in the whole file, not per mesh: one "vt" with 3 numbers makes
                // Scene() give 3 components to each mesh with coordinates.
                uvDimensions_ = std::max<unsigned>(uvDimensions_, static_cast<unsigned>(n));
                for (float& c : uvw)
                    if (!std::isfinite(c)) c = 0;  // as Assimp does
                uvs_.emplace_back(uvw[0], uvw[1], n == 3 ? uvw[2] : 0.0f);
            } else if (keyword == "f") {
                Face(rest);
            } else if (keyword == "o") {
                Object(WholeName(rest, "o", false));
            } else if (keyword == "g") {
                Group(WholeName(rest, "g", false));
            } else if (keyword == "s") {
                // smoothing groups: Assimp reads past them
            } else if (keyword == "usemtl") {
                UseMaterial(WholeName(rest, "usemtl", true));
            } else if (keyword == "mtllib") {
                Library(WholeName(rest, "mtllib", true));
            } else {
                // An unknown statement gives up the whole file, because skipping it could yield a
                // model that differs from Assimp's.
                Decline("the statement \"" + std::string(keyword.substr(0, 20)) + "\" (line " +
                        std::to_string(lines.Number()) + ")");
            }
        }
    }

    cSourceScenePtr Scene() const;

private:
    // The result is also the index into the scene's materials, since Scene() writes them in the
    // order of library_.
    unsigned MaterialIndex(const std::string& name) const {
        for (std::size_t i = 0; i < library_.size(); ++i)
            if (library_[i] == name) return static_cast<unsigned>(i);
        return kNoMaterial;
    }

    // The callers make sure that the name is new. A second call with one name would add a second
    // entry to library_ while the map keeps one material for both.
    void AddMaterial(const cObjMaterial& material) {
        library_.push_back(material.name);
        materials_[material.name] = material;
    }

    void CreateMesh(const std::string& name) {
        meshes_.push_back({name, kNoMaterial, {}, {}, false});
        currentMesh_ = meshes_.size() - 1;
        // The new mesh belongs to the object current at this moment, so CreateObject sets
        // currentObject_ before it calls CreateMesh.
        if (currentObject_ != kNone) objects_[currentObject_].meshes.push_back(currentMesh_);
    }

    void CreateObject(const std::string& name) {
        objects_.push_back({name, {}});
        currentObject_ = objects_.size() - 1;
        CreateMesh(name);
        // The material in force carries over to a new object: after "usemtl a", a following "g b"
        // starts its mesh with a.
        if (!currentMaterial_.empty()) meshes_[currentMesh_].material = MaterialIndex(currentMaterial_);
    }

    void Object(std::string_view name) {
        // The list includes objects that "g" made, so "g a" followed by "o a" is declined.
        for (const cObjObject& object : objects_)
            if (object.name == name) Decline("an object named twice with \"o\"");
        CreateObject(std::string(name));
    }

    void Group(std::string_view name) {
        // Only the name of the last "g" is compared. The groups a, b, a make three objects, two of
        // them named a, while a repeated "g a" goes on in the current object, even with an "o" in
        // between.
        if (activeGroup_ == name) return;
        CreateObject(std::string(name));
        activeGroup_.assign(name);
    }

    void UseMaterial(std::string_view trimmed) {
        const std::string name(trimmed);
        // The current name may also come from a library, whose last "newmtl" sets it. "usemtl"
        // with that name returns here even before any object exists, and CreateObject later gives
        // the material to the first mesh.
        if (!currentMaterial_.empty() && currentMaterial_ == name) return;
        if (materials_.find(name) == materials_.end()) {
            // The name gets a material with default values at once, so it has an index now; a
            // library read later finds it by name and fills it in.
            cObjMaterial named;
            named.name = name;
            AddMaterial(named);
        }
        currentMaterial_ = name;
        const unsigned index = MaterialIndex(name);
        if (currentMesh_ == kNone) {
            Decline("\"usemtl\" before any object or face");
        }
        cObjMesh& mesh = meshes_[currentMesh_];
        // A mesh has one material, so a change after faces starts a new mesh, named after the
        // material. Faces under a and then "usemtl b" give two meshes; two "usemtl" lines with no
        // face between them just replace the index.
        if (mesh.material != kNoMaterial && mesh.material != index && !mesh.sizes.empty()) CreateMesh(name);
        // Looks the mesh up again: CreateMesh may have changed currentMesh_ and moved the vector's
        // elements, which would leave the reference above dangling.
        meshes_[currentMesh_].material = index;
    }

    void Face(std::string_view rest) {
        cWords words(rest);
        std::string_view word;
        std::uint8_t count = 0;
        bool uv = false;
        // Turns an index as written into one from 0: "3" gives 2, and "-1" with 8 entries read so
        // far gives 7. Negative ones count back from size, so they are resolved here, before later
        // lines make the table longer.
        const auto index = [&](std::string_view digits, std::size_t size) -> std::uint32_t {
            std::size_t i = 0;
            const bool negative = !digits.empty() && digits[0] == '-';
            if (negative) ++i;
            // Refuses an empty index, a leading zero and with it index 0, which OBJ does not have,
            // since indices start at 1. At most 10 characters, sign included, keep the value far
            // inside 64 bits.
            if (i == digits.size() || digits.size() > 10 || digits[i] == '0') Decline("a face index written as \"" + std::string(digits.substr(0, 20)) + "\"");
            std::int64_t value = 0;
            for (; i < digits.size(); ++i) {
                if (!IsDigit(digits[i])) Decline("a face index written as \"" + std::string(digits.substr(0, 20)) + "\"");
                value = value * 10 + (digits[i] - '0');
            }
            if (value > 0x7fffffff) Decline("a face index beyond Assimp's");
            if (negative) {
                if (value > static_cast<std::int64_t>(size)) Decline("a negative face index before the first");
                return static_cast<std::uint32_t>(static_cast<std::int64_t>(size) - value);
            }
            return static_cast<std::uint32_t>(value - 1);
        };
        // The reference stays valid through the loop because nothing in it adds a mesh.
        std::vector<cCorner>& corners = CurrentMeshForFace().corners;
        while (words.Next(word)) {
            if (word[0] == '#') Decline("a comment after a face");
            std::size_t slash1 = 0;
            while (slash1 < word.size() && word[slash1] != '/') ++slash1;
            std::size_t slash2 = slash1 + 1;
            while (slash2 < word.size() && word[slash2] != '/') ++slash2;
            // For "5/2/7" the slashes are at 1 and 3; for "5//7" at 1 and 2, which leaves no room
            // for a texture index. For "5" and "5/2" the second slash falls at or past the end,
            // and the face is declined.
            if (slash2 >= word.size()) Decline("a face corner without a normal (Assimp makes normals)");
            for (std::size_t i = slash2 + 1; i < word.size(); ++i)
                if (word[i] == '/') Decline("a face corner of more than 3 indices");
            const bool hasUv = slash2 > slash1 + 1;
            if (count == 0) uv = hasUv;
            // The first corner decides for the face. A texture index before any "vt" line is
            // declined too.
            if (hasUv != uv || (hasUv && uvs_.empty())) Decline("faces that name texture coordinates at some corners only");
            cCorner corner{};
            corner.v = index(word.substr(0, slash1), positions_.size());
            corner.vt = hasUv ? index(word.substr(slash1 + 1, slash2 - slash1 - 1), uvs_.size()) : 0;
            corner.vn = index(word.substr(slash2 + 1), normals_.size());
            if (count == 4) Decline("a face of more than 4 corners (Assimp cuts it by its outline)");
            corners.push_back(corner);
            ++count;
        }
        if (count < 3) Decline("a face of fewer than 3 corners");
        cObjMesh& mesh = meshes_[currentMesh_];
        // The mesh's first face passes this check whatever it holds and then sets the flag that
        // later faces are compared with.
        if (!mesh.sizes.empty() && mesh.uv != uv) Decline("a mesh whose faces name texture coordinates at some corners only");
        mesh.uv = uv;
        mesh.sizes.push_back(count);
    }

    // Faces before any "o" or "g" go into an object made here, named "defaultobject".
    cObjMesh& CurrentMeshForFace() {
        if (currentObject_ == kNone) CreateObject("defaultobject");
        if (currentMesh_ == kNone) CreateMesh("defaultobject");
        return meshes_[currentMesh_];
    }

    void Library(std::string_view name);
    void ReadLibrary(std::string_view text);

    std::string path_;
    const cObjLibraryOpener& open_;
    std::vector<aiVector3D> positions_, normals_, uvs_;
    // Stays 0 until the first "vt" line, then 2 or 3.
    unsigned uvDimensions_ = 0;
    std::vector<std::string> library_;  // material names in Assimp's order
    std::map<std::string, cObjMaterial> materials_;
    // Set by "usemtl" and by each "newmtl" of a library.
    std::string currentMaterial_;  // empty: none set
    std::vector<cObjObject> objects_;
    std::vector<cObjMesh> meshes_;
    static constexpr std::size_t kNone = ~std::size_t{0};
    std::size_t currentObject_ = kNone;
    std::size_t currentMesh_ = kNone;
    std::string activeGroup_;
};

void cObjModel::Library(std::string_view name) {
    std::string bytes;
    // The opener gets the name as the file writes it. For the path "models/chair.obj" the second
    // try is "chair.mtl", its folder cut off, because the opener adds the folder itself. If
    // neither opens, reading goes on and the materials keep their defaults.
    if (!open_(std::string(name), bytes)) {
        // Assimp then tries the file's own name with "mtl" for "obj".
        const std::string fallback = path_.substr(0, path_.size() >= 3 ? path_.size() - 3 : 0) + "mtl";
        const std::size_t slash = fallback.find_last_of(kFolderSeparators);
        if (!open_(slash == std::string::npos ? fallback : fallback.substr(slash + 1), bytes)) return;
    }
    ReadLibrary(bytes);
}

void cObjModel::ReadLibrary(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) Decline("a material library with NUL bytes");
    if (!text.empty() && IsBlank(text.front())) Decline("a material library that begins with white space");
    cLines lines(text);
    std::string_view line;
    bool innerReturn = false;
    cObjMaterial* current = nullptr;
    while (lines.Next(line, innerReturn)) {
        if (innerReturn) Decline("a carriage return inside a material library's line");
        while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);  // Assimp skips it
        if (line.empty() || line[0] == '#') continue;
        const std::size_t space = line.find_first_of(" \t");
        const std::string_view keyword = line.substr(0, space);
        // Empty when the keyword stands alone, so that the helpers below decline the statement for
        // its missing number or name.
        const std::string_view rest = space == std::string_view::npos ? std::string_view() : line.substr(space);
        if (keyword == "newmtl") {
            std::string_view name = rest;
            while (!name.empty() && IsBlank(name.front())) name.remove_prefix(1);
            while (!name.empty() && IsBlank(name.back())) name.remove_suffix(1);
            if (name.empty()) Decline("\"newmtl\" without a name");
            const std::string key(name);
            auto found = materials_.find(key);
            // A name already known, from "usemtl" or an earlier library, is not added again: the
            // statements that follow write into the same material, and its index stays.
            if (found == materials_.end()) {
                cObjMaterial material;
                material.name = key;
                AddMaterial(material);
                // A library read after a mesh was begun gives that mesh each newly added material
                // in turn, so the last new one stays until a "usemtl" changes it.
                if (currentMesh_ != kNone) meshes_[currentMesh_].material = static_cast<unsigned>(library_.size() - 1);
                found = materials_.find(key);
            }
            currentMaterial_ = key;
            current = &found->second;
            continue;
        }
        // Past this line current is not null, so the statements below may write through it.
        if (current == nullptr) Decline("a material statement before \"newmtl\"");
        const auto colour = [&](aiColor3D& out) {
            float rgb[3];
            Numbers(rest, rgb);
            out = aiColor3D(rgb[0], rgb[1], rgb[2]);
        };
        const auto one = [&](float& out) {
            float value[1];
            Numbers(rest, value);
            out = value[0];
        };
        if (keyword == "Ka") {
            colour(current->ambient);
        } else if (keyword == "Kd") {
            colour(current->diffuse);
        } else if (keyword == "Ks") {
            colour(current->specular);
        } else if (keyword == "Ke") {
            colour(current->emissive);
        } else if (keyword == "Ns") {
            one(current->shininess);
        } else if (keyword == "Ni") {
            one(current->ior);
        } else if (keyword == "d") {
            one(current->alpha);
        } else if (keyword == "Tr") {
            float d = 0;
            one(d);
            // "Tr 0.25" gives an alpha of 0.75. Both "d" and "Tr" write alpha, so the later one in
            // the file counts.
            current->alpha = 1.0f - d;
        } else if (keyword == "illum") {
            cWords words(rest);
            std::string_view word;
            // One or two digits and nothing else, so std::stoi below can neither fail nor
            // overflow.
            if (!words.Next(word) || word.size() > 2 || !IsDigit(word[0]) || (word.size() == 2 && !IsDigit(word[1])))
                Decline("\"illum\" with an unusual number");
            current->illumination = std::stoi(std::string(word));
            if (words.Next(word)) Decline("\"illum\" with more than a number");
        } else if (keyword == "map_Kd") {
            const std::string_view name = WholeName(rest, "map_Kd", true);
            if (name[0] == '-') Decline("texture options on \"map_Kd\"");
            current->texture.assign(name);
        } else {
            // One statement outside this list, such as another kind of texture map, declines the
            // whole model, not just its material.
            Decline("the material statement \"" + std::string(keyword.substr(0, 20)) + "\"");
        }
    }
}

// Numbers the distinct triplets of the corners in the order they first
// appear (vt counts only with uv): vertexOf[i] is corner i's; returns how
// many there are. An open-addressing table keyed by the triplet.
unsigned Triplets(const std::vector<cCorner>& corners, bool uv, std::vector<unsigned>& vertexOf) {
    // A power of two, so that the mask below works as a modulo, and at least twice the number of
    // corners, so that an empty slot exists and each probe ends. 12 corners give 32 slots.
    std::size_t capacity = 16;
    while (capacity < 2 * corners.size()) capacity *= 2;
    std::vector<unsigned> slot(capacity, ~0u);  // the first corner of the triplet there
    unsigned count = 0;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const cCorner& c = corners[i];
        const std::uint32_t vt = uv ? c.vt : 0;
        // The hash picks just the first slot to try; the triplets are compared in full below, so a
        // collision costs steps and cannot merge different corners.
        std::uint64_t h = (c.v * 0x9E3779B97F4A7C15ull) ^ (vt * 0xC2B2AE3D27D4EB4Full) ^ (c.vn * 0x165667B19E3779F9ull);
        h ^= h >> 29;
        std::size_t at = static_cast<std::size_t>(h) & (capacity - 1);
        for (;; at = (at + 1) & (capacity - 1)) {
            if (slot[at] == ~0u) {
                slot[at] = static_cast<unsigned>(i);
                // New numbers go up by one in corner order, which Scene() relies on when it fills
                // the vertices. The triplets A B C A C D become 0 1 2 0 2 3, and the result is 4.
                vertexOf[i] = count++;
                break;
            }
            const cCorner& o = corners[slot[at]];
            if (o.v == c.v && o.vn == c.vn && (!uv || o.vt == c.vt)) {
                vertexOf[i] = vertexOf[slot[at]];
                break;
            }
        }
    }
    return count;
}

// Assimp's triangulation of a quad: a fan from its concave corner, if it
// has one, else from its first, with Assimp's own vector arithmetic.
unsigned QuadStart(const aiVector3D* corner) {
    for (unsigned i = 0; i < 4; ++i) {
        const aiVector3D& v0 = corner[(i + 3) % 4];
        const aiVector3D& v1 = corner[(i + 2) % 4];
        const aiVector3D& v2 = corner[(i + 1) % 4];
        const aiVector3D& v = corner[i];
        aiVector3D left = (v0 - v);
        aiVector3D diag = (v1 - v);
        aiVector3D right = (v2 - v);
        left.Normalize();
        diag.Normalize();
        right.Normalize();
        // Adds the angles on both sides of the diagonal from corner i; above 180 degrees the
        // corner is concave. For (0,0), (4,0), (1,1), (0,4) corners 0 and 1 give 90 and about 72
        // degrees, corner 2 about 233, so the result is 2. If rounding takes a product past 1,
        // acos gives a NaN, the comparison is false and the next corner is tried.
        const float angle = std::acos(left * diag) + std::acos(right * diag);
        if (angle > AI_MATH_PI_F) return i;
    }
    return 0;
}

// A name as Assimp's reader sets it (aiString::Set), read back as the
// mapping reads it: none at all when it is longer than 1023 bytes.
std::string SetText(const std::string& text) {
    aiString kept;
    kept.Set(text);
    return kept.C_Str();
}

// Needs the whole text read first: the index checks and uvDimensions_ depend on the final tables.
cSourceScenePtr cObjModel::Scene() const {
    if (objects_.empty()) Decline("no faces");
    auto scene = std::make_unique<cSourceScene>();
    cSourceNode& root = scene->AddNode();
    scene->root = &root;
    // Both separators count here on each system, unlike in ReadObjFile, so the root's name holds
    // no folder in either spelling.
    const std::size_t slash = path_.find_last_of("\\/");
    root.name = SetText(slash == std::string::npos ? path_ : path_.substr(slash + 1));
    for (const cObjObject& object : objects_) {
        cSourceNode& node = scene->AddNode();
        node.name = SetText(object.name);
        root.children.push_back(&node);
        for (const std::size_t id : object.meshes) {
            const cObjMesh& source = meshes_[id];
            // An object without faces still becomes a node, but one without meshes.
            if (source.sizes.empty()) continue;
            aiMesh* mesh = new aiMesh;
            // Handed over before the checks below, which can throw.
            scene->Own(mesh);
            if (!source.name.empty()) mesh->mName.Set(source.name);
            if (source.material != kNoMaterial) mesh->mMaterialIndex = source.material;
            const unsigned count = static_cast<unsigned>(source.corners.size());
            if (count > AI_MAX_VERTICES) Decline("a mesh of too many corners");
            // One vertex per distinct v/vt/vn triplet, in the order of first
            // use, where Assimp makes one per corner: corners of one triplet
            // are equal in every value, so the importer's join of equal
            // vertices, which keeps the first of each in the order of use,
            // gives the same mesh from either, and starts here from a third.
            for (const cCorner& c : source.corners) {
                // The three checks come before any table is read through a corner, so Triplets and
                // the copies below can index without checks of their own.
                if (c.v >= positions_.size()) Decline("a face index beyond the vertices (Assimp refuses it)");
                if (c.vn >= normals_.size()) Decline("a normal index beyond the normals (Assimp makes normals)");
                if (source.uv && c.vt >= uvs_.size()) Decline("a texture index beyond the coordinates");
            }
            std::vector<unsigned> vertexOf(count);
            const unsigned vertices = Triplets(source.corners, source.uv, vertexOf);
            mesh->mNumVertices = vertices;
            mesh->mVertices = new aiVector3D[vertices];
            mesh->mNormals = new aiVector3D[vertices];
            if (source.uv) {
                mesh->mNumUVComponents[0] = uvDimensions_;
                mesh->mTextureCoords[0] = new aiVector3D[vertices];
            }
            unsigned made = 0;
            for (unsigned i = 0; i < count; ++i) {
                // A repeated triplet has a number below made, so the test holds exactly at the
                // first corner of each. With 0 1 2 0 2 3 the corners 0, 1, 2 and 5 are copied.
                if (vertexOf[i] != made) continue;  // not its triplet's first corner
                const cCorner& c = source.corners[i];
                mesh->mVertices[made] = positions_[c.v];
                mesh->mNormals[made] = normals_[c.vn];
                if (source.uv) {
                    const aiVector3D& uv = uvs_[c.vt];
                    mesh->mTextureCoords[0][made] = aiVector3D(uv.x, 1.0f - uv.y, uv.z);  // FlipUVs
                }
                ++made;
            }
            unsigned faces = 0;
            // Must match the calls of triangle below, since each of them writes three indices and
            // moves on: sizes {4, 3} give 3 triangles.
            for (const std::uint8_t size : source.sizes) faces += size == 4 ? 2 : 1;
            unsigned* face = scene->AddTriangles(*mesh, faces);  // the next face to fill
            mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
            unsigned corner = 0;
            for (const std::uint8_t size : source.sizes) {
                // Takes corner numbers and maps them to the merged vertices.
                const auto triangle = [&](unsigned a, unsigned b, unsigned c) {
                    face[0] = vertexOf[a];
                    face[1] = vertexOf[b];
                    face[2] = vertexOf[c];
                    face += 3;
                };
                if (size == 3) {
                    triangle(corner, corner + 1, corner + 2);
                } else {
                    aiVector3D at[4];
                    for (unsigned k = 0; k < 4; ++k) at[k] = positions_[source.corners[corner + k].v];
                    const unsigned s = QuadStart(at);
                    const unsigned q[4] = {corner, corner + 1, corner + 2, corner + 3};
                    // The fan keeps the order of the outline: with s = 2 the triangles are 2, 3, 0
                    // and 2, 0, 1, so both face the same way as the quad.
                    triangle(q[s], q[(s + 1) % 4], q[(s + 2) % 4]);
                    triangle(q[s], q[(s + 2) % 4], q[(s + 3) % 4]);
                }
                corner += size;
            }
            // The size before the push is the index the mesh is about to get, so this line stays
            // ahead of the next.
            node.meshes.push_back(static_cast<unsigned>(scene->meshes.size()));
            scene->meshes.push_back(mesh);
        }
    }
    if (scene->meshes.empty()) Decline("no faces");

    // What the mapping reads of the materials as Assimp's reader fills them
    // (its shading model, emissive and transparent colours, shininess and
    // refraction index are not read).
    for (const std::string& name : library_) {
        // Cannot miss, because AddMaterial writes the list and the map together. Materials that no
        // mesh uses are kept as well, which holds the indices stored in the meshes right.
        const cObjMaterial& m = materials_.at(name);
        cSourceMaterial& material = scene->materials.emplace_back();
        material.name = AssimpText(m.name);
        const auto colour = [](const aiColor3D& c) { return cSourceColour{{c.r, c.g, c.b, 1.0f}, false}; };
        material.ambient = colour(m.ambient);
        material.diffuse = colour(m.diffuse);
        material.specular = colour(m.specular);
        material.opacity = m.alpha;
        if (!m.texture.empty()) {
            material.AddTexture(aiTextureType_DIFFUSE, AssimpText(m.texture));
            material.diffuseUvSet = 0;
        }
    }
    return scene;
}

}  // namespace

cSourceScenePtr ReadObjText(std::string_view text, const std::string& path,
                                     const cObjLibraryOpener& openLibrary, std::string& declined) {
    // A null result comes with the reason in declined; with a scene it stays empty.
    declined.clear();
    try {
        if (text.size() < kSmallestFile) Decline("shorter than Assimp reads");
        cObjModel model(path, openLibrary);
        model.Read(text);
        return model.Scene();
    } catch (const cDecline& decline) {
        declined = decline.why;
    } catch (const std::exception& e) {  // Assimp's conversion refused a number, or memory ran out
        declined = e.what();
    }
    return nullptr;
}

cSourceScenePtr ReadObjFile(const std::string& path, std::string& declined) {
    cWholeFile text;
    const cReadResult read = text.Read(path);
    if (!read.ok()) {
        declined = read.text;
        return nullptr;
    }
    // The folder keeps its last separator, so folder + name is a whole path: "models/chair.obj"
    // gives "models/". Without a separator it is empty, and libraries are looked for relative to
    // the current directory.
    const std::size_t slash = path.find_last_of(kFolderSeparators);
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const cObjLibraryOpener open = [&](const std::string& name, std::string& bytes) {
        // False tells Library to try its second name or to go on without the library; it does not
        // decline the model.
        if (name.find('\\') != std::string::npos) return false;
        cReadOptions options;
        // 64 MiB, or 67108864 bytes. A larger library counts as one that could not be opened.
        options.maxBytes = std::uint64_t{64} << 20;
        return ReadRegularFile(folder + name, bytes, options).ok();
    };
    // The bytes must stay in place through this call, as the lines and words are views into them.
    return ReadObjText(text.Bytes(), path, open, declined);
}

}  // namespace y3d
