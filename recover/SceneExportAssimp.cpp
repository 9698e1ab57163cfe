// The scene of a model file built and written by Assimp's exporters, in the
// Assimp part of y3d (import/AssimpPart.h).
#include "import/AssimpPart.h"

#include <assimp/DefaultIOSystem.h>
#include <assimp/Exporter.hpp>
#include <assimp/scene.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include <fstream>

#include "export/FileFormat.h"
#include "files/ReadFile.h"
#include "math/ColourSpace.h"
#include "math/Transform.h"
#include "platform/Utf8Path.h"

#ifdef _WIN32
#include <process.h>
#endif

namespace fs = std::filesystem;

namespace y3d {
namespace {

// The transform of a node, in double precision (math/Transform.h), as
// Assimp takes it, and points and directions through it as Assimp's floats.
aiMatrix4x4 ToAssimp(const cTransform& t) {
    aiMatrix4x4 a;
    for (unsigned i = 0; i < 3; ++i)
        for (unsigned j = 0; j < 4; ++j) a[i][j] = static_cast<ai_real>(t.m[i][j]);
    return a;
}
aiVector3D Floats(const std::array<double, 3>& v) {
    return aiVector3D(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]));
}

aiString Text(const std::string& text) {
    aiString s;
    s.Set(text);
    return s;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The node names of the default hierarchy's scene: its own names, m_ before
// the mesh nodes' (so that the scene's tree keeps them as mesh nodes).
std::string SceneName(const cY3dNode& node) {
    if (node.type == kNodeMesh) return "m_" + node.name;
    if (node.name.size() >= 2 && node.name[1] == '_') return "h_" + node.name;
    return node.name;
}

aiMaterial* MakeMaterial(const cMaterialDescription& m) {
    auto* material = new aiMaterial();
    const aiString name = Text(m.name);
    material->AddProperty(&name, AI_MATKEY_NAME);
    const aiColor4D ambient(m.ambient[0], m.ambient[1], m.ambient[2], m.ambient[3]);
    const aiColor4D diffuse(m.diffuse[0], m.diffuse[1], m.diffuse[2], m.diffuse[3]);
    const aiColor4D specular(m.specular[0], m.specular[1], m.specular[2], m.specular[3]);
    material->AddProperty(&ambient, 1, AI_MATKEY_COLOR_AMBIENT);
    material->AddProperty(&diffuse, 1, AI_MATKEY_COLOR_DIFFUSE);
    material->AddProperty(&specular, 1, AI_MATKEY_COLOR_SPECULAR);
    if (!m.diffuseTexture.empty()) {
        const aiString path = Text(m.diffuseTexture);
        material->AddProperty(&path, AI_MATKEY_TEXTURE_DIFFUSE(0));
    }
    return material;
}

// The mesh, its host positions and normals taken through place.
aiMesh* MakeMesh(const cMeshDescription& d, const cTransform& place) {
    auto* mesh = new aiMesh();
    mesh->mName = Text(d.name);
    mesh->mMaterialIndex = d.material >= 0 ? static_cast<unsigned>(d.material) : 0u;
    mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
    const auto count = static_cast<unsigned>(d.vertices.size());
    mesh->mNumVertices = count;
    mesh->mVertices = new aiVector3D[count];
    mesh->mNormals = new aiVector3D[count];
    mesh->mTextureCoords[0] = new aiVector3D[count];
    mesh->mNumUVComponents[0] = 2;
    for (unsigned i = 0; i < count; ++i) {
        const auto& v = d.vertices[i];
        mesh->mVertices[i] = Floats(place.Point(v[0], v[1], v[2]));
        const auto n = i < d.normals.size() ? d.normals[i] : std::array<float, 3>{};
        mesh->mNormals[i] = Floats(place.Direction(n[0], n[1], n[2]));
        mesh->mTextureCoords[0][i] = aiVector3D(v[3], 1.0f - v[4], 0.0f);
    }
    mesh->mNumFaces = static_cast<unsigned>(d.triangles.size());
    mesh->mFaces = new aiFace[mesh->mNumFaces];
    for (unsigned i = 0; i < mesh->mNumFaces; ++i) {
        aiFace& face = mesh->mFaces[i];
        face.mNumIndices = 3;
        face.mIndices = new unsigned[3];
        for (unsigned k = 0; k < 3; ++k) face.mIndices[k] = d.triangles[i][k];
    }
    return mesh;
}

// The deepest node tree handed to Assimp's exporters: they (and Assimp's
// copy of the scene before every export) walk the tree by recursion, and a
// chain of some thousand nodes runs them out of stack. The game's trees are
// some eight levels deep.
constexpr std::size_t kMaxSceneDepth = 64;

std::string Count(std::size_t n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

// The scene of a file; warnings tells what it leaves out or changes: meshes
// without triangles (Assimp's exporters fail on them, some with a crash)
// and the nodes below kMaxSceneDepth, which hang under their ancestor at
// that depth with their world transforms kept and their parent's name in
// the metadata "parent".
std::unique_ptr<aiScene> BuildScene(const cY3dFile& file, const cModelDescription& d, bool defaultTree,
                                    std::vector<std::string>& warnings) {
    auto scene = std::make_unique<aiScene>();
    // Scene metadata, empty: Assimp's pbrt exporter reads it without looking whether there is any.
    scene->mMetaData = new aiMetadata();
    std::vector<const cMaterialDescription*> materials;
    for (const auto& m : d.materials) materials.push_back(&m);
    const cMaterialDescription fallback{"material", {0.2f, 0.2f, 0.2f, 1}, {0.8f, 0.8f, 0.8f, 1}, {0, 0, 0, 1}, ""};
    if (materials.empty()) materials.push_back(&fallback);
    scene->mNumMaterials = static_cast<unsigned>(materials.size());
    scene->mMaterials = new aiMaterial*[scene->mNumMaterials];
    for (unsigned i = 0; i < scene->mNumMaterials; ++i) scene->mMaterials[i] = MakeMaterial(*materials[i]);

    // Node numbers to records; each record's own frame (the scene's local
    // transform) and the frame the file places it by (rotation with the
    // angles about Y and Z negated, as the exporter's x mirror makes it in
    // host axes), composed down the tree.
    const std::size_t n = file.nodes.size();
    std::unordered_map<std::uint16_t, std::size_t> byNumber;
    for (std::size_t i = 0; i < n; ++i) byNumber.emplace(file.nodes[i].number, i);
    std::vector<cTransform> local(n, cTransform::Identity()), placed(n, cTransform::Identity());
    std::vector<std::string> names(n);
    for (std::size_t i = 0; i < n; ++i) {
        const cY3dNode& node = file.nodes[i];
        if (defaultTree || node.number == 0 || node.number > d.bones.size()) {
            names[i] = SceneName(node);
            continue;
        }
        const cBoneDescription& bone = d.bones[node.number - 1u];
        names[i] = bone.name;
        local[i] = cTransform::Rigid(bone.position, {bone.rotation[0], bone.rotation[1], bone.rotation[2]});
        placed[i] = cTransform::Rigid(bone.position, {bone.rotation[0], -static_cast<double>(bone.rotation[1]),
                                                      -static_cast<double>(bone.rotation[2])});
    }
    auto parentOf = [&](std::size_t i) -> std::ptrdiff_t {
        const auto found = byNumber.find(file.nodes[i].parent);
        if (file.nodes[i].parent == 0 || found == byNumber.end() || found->second == i) return -1;
        return static_cast<std::ptrdiff_t>(found->second);
    };
    // Global frames, parents first, in one walk without recursion (the
    // checks behind the import refuse cycles; a node no walk from a root
    // reaches would be in one, and stays a root).
    std::vector<std::vector<std::size_t>> childrenOf(n);
    std::vector<std::size_t> order;
    order.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::ptrdiff_t p = parentOf(i);
        if (p >= 0) childrenOf[static_cast<std::size_t>(p)].push_back(i);
        else order.push_back(i);
    }
    std::vector<cTransform> global(n, cTransform::Identity()), globalPlaced(n, cTransform::Identity());
    std::vector<std::size_t> depth(n, 0);
    std::vector<char> reached(n, 0);
    for (std::size_t at = 0; at < order.size(); ++at) {
        const std::size_t i = order[at];
        reached[i] = 1;
        const std::ptrdiff_t p = parentOf(i);
        if (p >= 0 && reached[static_cast<std::size_t>(p)]) {
            const auto q = static_cast<std::size_t>(p);
            global[i] = global[q] * local[i];
            globalPlaced[i] = globalPlaced[q] * placed[i];
            depth[i] = depth[q] + 1;
        } else {
            global[i] = local[i];
            globalPlaced[i] = placed[i];
        }
        for (std::size_t c : childrenOf[i]) order.push_back(c);
    }
    std::vector<char> root(n, 0);
    for (std::size_t i = 0; i < n; ++i)
        if (!reached[i]) {
            global[i] = local[i];
            globalPlaced[i] = placed[i];
            root[i] = 1;
        }

    // Meshes: the description's, in the order of the mesh nodes.
    std::vector<aiMesh*> meshes;
    std::vector<int> meshOf(n, -1);
    std::size_t next = 0;
    std::vector<std::string> empty;
    for (std::size_t i = 0; i < n; ++i) {
        if (file.nodes[i].type != kNodeMesh || file.nodes[i].mesh < 0 || next >= d.meshes.size()) continue;
        const std::ptrdiff_t p = parentOf(i);
        const cTransform parentPlace = p >= 0 && !root[i] ? globalPlaced[static_cast<std::size_t>(p)] : cTransform::Identity();
        const cMeshDescription& mesh = d.meshes[next++];
        if (mesh.vertices.empty() || mesh.triangles.empty()) {
            empty.push_back(mesh.name);
            continue;
        }
        meshOf[i] = static_cast<int>(meshes.size());
        meshes.push_back(MakeMesh(mesh, global[i].RigidInverse() * parentPlace));
    }
    if (!empty.empty()) {
        std::string line = Count(empty.size(), "mesh", "meshes") + " without triangles left out of the scene (";
        for (std::size_t k = 0; k < empty.size() && k < 3; ++k) line += (k ? ", " : "") + std::string("\"") + empty[k] + "\"";
        if (empty.size() > 3) line += ", ...";
        warnings.push_back(line + "): Assimp's exporters take no empty mesh; the mesh nodes stay, without a mesh");
    }
    scene->mNumMeshes = static_cast<unsigned>(meshes.size());
    scene->mMeshes = new aiMesh*[std::max<std::size_t>(meshes.size(), 1)];
    std::copy(meshes.begin(), meshes.end(), scene->mMeshes);

    std::vector<aiNode*> nodes(n);
    for (std::size_t i = 0; i < n; ++i) {
        nodes[i] = new aiNode(names[i]);
        nodes[i]->mTransformation = ToAssimp(local[i]);
        if (meshOf[i] >= 0) {
            nodes[i]->mNumMeshes = 1;
            nodes[i]->mMeshes = new unsigned[1]{static_cast<unsigned>(meshOf[i])};
        }
        // The comment as the description holds it (valid UTF-8).
        const cY3dNode& node = file.nodes[i];
        if (node.type == kNodeHardpoint && node.number >= 1 && node.number <= d.bones.size() &&
            d.bones[node.number - 1u].comment && !d.bones[node.number - 1u].comment->empty()) {
            nodes[i]->mMetaData = aiMetadata::Alloc(1);
            nodes[i]->mMetaData->Set(0, "comment", Text(*d.bones[node.number - 1u].comment));
        }
    }
    // Parents, the tree cut at kMaxSceneDepth: a deeper node hangs under
    // its ancestor at the last level kept, its transform from that
    // ancestor's frame to its own.
    std::vector<std::vector<aiNode*>> children(n);
    std::vector<aiNode*> roots;
    std::vector<std::size_t> keptAncestor(n, 0);  // for nodes at the last level kept and below
    std::size_t moved = 0;
    for (std::size_t i : order) {
        const std::ptrdiff_t p = parentOf(i);
        if (p < 0 || root[i]) continue;
        const auto q = static_cast<std::size_t>(p);
        if (depth[i] == kMaxSceneDepth) keptAncestor[i] = i;
        if (depth[i] > kMaxSceneDepth) keptAncestor[i] = keptAncestor[q];
    }
    for (std::size_t i = 0; i < n; ++i) {
        const std::ptrdiff_t p = parentOf(i);
        if (p < 0 || root[i]) {
            roots.push_back(nodes[i]);
        } else if (depth[i] <= kMaxSceneDepth) {
            children[static_cast<std::size_t>(p)].push_back(nodes[i]);
        } else {
            const std::size_t a = keptAncestor[i];
            children[a].push_back(nodes[i]);
            nodes[i]->mTransformation = ToAssimp(global[a].RigidInverse() * global[i]);
            const std::string parentName = names[static_cast<std::size_t>(p)];
            aiMetadata* old = nodes[i]->mMetaData;
            nodes[i]->mMetaData = aiMetadata::Alloc(old ? 2 : 1);
            nodes[i]->mMetaData->Set(0, "parent", Text(parentName));
            if (old) {
                aiString comment;
                if (old->Get("comment", comment)) nodes[i]->mMetaData->Set(1, "comment", comment);
                delete old;
            }
            ++moved;
        }
    }
    if (moved > 0)
        warnings.push_back("the node tree is deeper than the " + std::to_string(kMaxSceneDepth) +
                           " levels Assimp's exporters take: " + Count(moved, "node", "nodes") +
                           " below that hang under their ancestor at level " + std::to_string(kMaxSceneDepth) +
                           ", their world transforms kept; each one's own parent is in its metadata (and glTF "
                           "extras) \"parent\"");
    for (std::size_t i = 0; i < n; ++i)
        if (!children[i].empty()) nodes[i]->addChildren(static_cast<unsigned>(children[i].size()), children[i].data());
    if (roots.size() == 1) {
        scene->mRootNode = roots[0];
    } else {
        // Several roots (or none): under one wrapper that the import leaves out.
        scene->mRootNode = new aiNode("ROOT");
        if (!roots.empty()) scene->mRootNode->addChildren(static_cast<unsigned>(roots.size()), roots.data());
    }
    return scene;
}

// What a node's glTF extras get: its comment, and the parent it had before
// the tree was cut to kMaxSceneDepth.
struct cExtras {
    std::string comment, parent;
};

// The extras of a scene's nodes, in the order in which Assimp's glTF 2
// exporter writes the nodes: depth first, each node before its children
// (walked with a stack of our own).
void CollectExtras(const aiNode* top, std::vector<std::pair<std::string, cExtras>>& out) {
    std::vector<const aiNode*> stack{top};
    while (!stack.empty()) {
        const aiNode* node = stack.back();
        stack.pop_back();
        cExtras extras;
        if (node->mMetaData != nullptr) {
            aiString text;
            if (node->mMetaData->Get("comment", text)) extras.comment = text.C_Str();
            if (node->mMetaData->Get("parent", text)) extras.parent = text.C_Str();
        }
        out.emplace_back(node->mName.C_Str(), extras);
        for (unsigned i = node->mNumChildren; i-- > 0;) stack.push_back(node->mChildren[i]);
    }
}

// Puts each comment into the extras of its node in a glTF 2 document, where
// glTF keeps what an application adds to a node (Blender shows it as the
// object's custom property "comment", and our import reads it back). The
// nodes are matched by name and, among nodes of one name, by their order.
// False when the document's nodes are not the scene's.
bool AddCommentExtras(nlohmann::json& document, const aiScene& scene) {
    std::vector<std::pair<std::string, cExtras>> comments;
    CollectExtras(scene.mRootNode, comments);
    std::unordered_map<std::string, std::vector<cExtras>> byName;
    for (auto& [name, extras] : comments) byName[name].push_back(extras);
    std::unordered_map<std::string, std::size_t> seen;
    auto nodes = document.find("nodes");
    if (nodes == document.end() || !nodes->is_array()) return false;
    for (auto& node : *nodes) {
        if (!node.is_object() || !node.contains("name") || !node["name"].is_string()) continue;
        const std::string name = node["name"].get<std::string>();
        auto it = byName.find(name);
        if (it == byName.end()) continue;
        const std::size_t k = seen[name]++;
        if (k >= it->second.size()) continue;
        if (!it->second[k].comment.empty()) node["extras"]["comment"] = it->second[k].comment;
        if (!it->second[k].parent.empty()) node["extras"]["parent"] = it->second[k].parent;
    }
    return true;
}

#ifdef _WIN32
// Assimp opens the files of its text formats in text mode ("wt"), which on
// Windows writes "\r\n" for every "\n": y3d.exe opens them in binary mode,
// so that it writes the bytes that y3d writes on every other system.
class cBinaryFiles : public Assimp::DefaultIOSystem {
public:
    Assimp::IOStream* Open(const char* file, const char* mode) override {
        std::string binary = mode != nullptr ? mode : "rb";
        for (char& c : binary)
            if (c == 't') c = 'b';
        return DefaultIOSystem::Open(file, binary.c_str());
    }
};
#endif

// A new, empty folder named "y3d-scene-..." in folder, for Assimp to write
// into; false (errno set) when none can be made there.
bool MakeScratchFolder(const fs::path& folder, fs::path& scratch) {
#ifdef _WIN32
    // No mkdtemp: names are tried until one is new.
    for (unsigned n = 0; n < 1000; ++n) {
        std::error_code ec;
        scratch = folder / PathFromUtf8("y3d-scene-" + std::to_string(_getpid()) + "-" + std::to_string(n));
        if (fs::create_directory(scratch, ec)) return true;
        if (ec) return false;
    }
    return false;
#else
    std::string pattern = (folder / "y3d-scene-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return false;
    scratch = pattern;
    return true;
#endif
}

bool ReadWhole(const fs::path& path, std::string& bytes) {
    return ReadRegularFile(Utf8FromPath(path), bytes, {UINT64_MAX, false}).ok();
}

bool WriteWhole(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

std::uint32_t ReadU32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

void PutU32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// The comments into a .gltf (JSON text) or .glb (a binary container whose
// first chunk is the JSON, padded with spaces to four bytes) that Assimp
// wrote. False when the file is not as expected; it is then left as it was.
bool AddCommentsToGltf(const fs::path& path, bool binary, const aiScene& scene) {
    std::string bytes;
    if (!ReadWhole(path, bytes)) return false;
    try {
        if (!binary) {
            nlohmann::json document = nlohmann::json::parse(bytes);
            if (!AddCommentExtras(document, scene)) return false;
            return WriteWhole(path, document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
        }
        // Header: magic "glTF", version, length; then chunks of length, type, data.
        if (bytes.size() < 20 || bytes.compare(0, 4, "glTF") != 0) return false;
        const std::uint32_t jsonLength = ReadU32(bytes, 12);
        if (ReadU32(bytes, 16) != 0x4E4F534Au || 20 + static_cast<std::size_t>(jsonLength) > bytes.size()) return false;
        nlohmann::json document = nlohmann::json::parse(bytes.substr(20, jsonLength));
        if (!AddCommentExtras(document, scene)) return false;
        std::string text = document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        text.append((4 - text.size() % 4) % 4, ' ');
        std::string out = bytes.substr(0, 12);
        out.append(8, '\0');
        PutU32(out, 12, static_cast<std::uint32_t>(text.size()));
        PutU32(out, 16, 0x4E4F534Au);
        out += text;
        out += bytes.substr(20 + jsonLength);
        PutU32(out, 8, static_cast<std::uint32_t>(out.size()));
        return WriteWhole(path, out);
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

}  // namespace

std::vector<cSceneFormat> AssimpSceneFormats() {
    std::vector<cSceneFormat> formats;
    Assimp::Exporter exporter;
    for (std::size_t i = 0; i < exporter.GetExportFormatCount(); ++i) {
        const aiExportFormatDesc* desc = exporter.GetExportFormatDescription(i);
        if (desc == nullptr || desc->id == nullptr || desc->fileExtension == nullptr) continue;
        formats.push_back({desc->id, Lower(desc->fileExtension), desc->description ? desc->description : ""});
    }
    return formats;
}

bool AssimpMakeSceneFiles(const cY3dFile& file, const cModelDescription& description, bool defaultTree,
                          const cSceneFormat& format, const std::string& path, std::vector<cSceneFile>& files,
                          std::string& error, std::vector<std::string>* warnings) {
    files.clear();
    std::vector<std::string> told;
    std::unique_ptr<aiScene> scene;
    try {
        scene = BuildScene(file, description, defaultTree, told);
    } catch (const std::exception& e) {
        error = path + ": cannot build the scene: " + e.what();
        return false;
    }
    if (warnings) *warnings = told;
    // glTF 2.0 holds base colours as linear values, the file as display
    // values: converted, so that a tool shows them as the game does and an
    // import of the scene gives them back.
    if (format.id == "gltf2" || format.id == "glb2")
        for (unsigned i = 0; i < scene->mNumMaterials; ++i) {
            aiColor4D diffuse;
            if (scene->mMaterials[i]->Get(AI_MATKEY_COLOR_DIFFUSE, diffuse) != AI_SUCCESS) continue;
            diffuse = aiColor4D(SrgbToLinear(diffuse.r), SrgbToLinear(diffuse.g), SrgbToLinear(diffuse.b), diffuse.a);
            scene->mMaterials[i]->AddProperty(&diffuse, 1, AI_MATKEY_COLOR_DIFFUSE);
        }

    // Assimp writes its files by name: into a scratch folder of the system's
    // own, so that nothing it writes ever lands beside path.
    std::error_code ec;
    const fs::path target = PathFromUtf8(path);
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = fs::path("/tmp");
    fs::path scratch;
    if (!MakeScratchFolder(base, scratch)) {
        error = path + ": cannot make a scratch folder for Assimp in " + Utf8FromPath(base) + ": " + std::strerror(errno);
        return false;
    }
    struct cRemove {
        fs::path dir;
        ~cRemove() {
            std::error_code e;
            fs::remove_all(dir, e);
        }
    } cleanup{scratch};

    // Whatever is thrown here (memory, the file system) is a failure of this
    // write, said as one; the scratch folder goes with the cleanup above.
    try {
        Assimp::Exporter exporter;
#ifdef _WIN32
        exporter.SetIOHandler(new cBinaryFiles);  // the exporter owns it
#endif
        if (exporter.Export(scene.get(), format.id, Utf8FromPath(scratch / target.filename())) != AI_SUCCESS) {
            error = path + ": Assimp could not write it: " + exporter.GetErrorString();
            return false;
        }
        // Assimp's glTF 2 exporter writes no node extras: the comments are added
        // to its document before it is put in place.
        if ((format.id == "gltf2" || format.id == "glb2") &&
            !AddCommentsToGltf(scratch / target.filename(), format.id == "glb2", *scene)) {
            error = path + ": cannot add the comments to the glTF document Assimp wrote";
            return false;
        }
    } catch (const std::exception& e) {
        error = path + ": Assimp could not write it: " + e.what();
        return false;
    }
    std::vector<fs::path> made;
    for (const auto& entry : fs::directory_iterator(scratch, ec)) made.push_back(entry.path().filename());
    if (ec) {
        error = path + ": cannot list the files Assimp wrote: " + ec.message();
        return false;
    }
    std::sort(made.begin(), made.end());
    // The main file last, so that it stands only once its companions do.
    std::stable_partition(made.begin(), made.end(), [&](const fs::path& p) { return p != target.filename(); });
    const fs::path folder = target.parent_path();
    for (const fs::path& name : made) {
        cSceneFile madeFile;
        madeFile.path = Utf8FromPath(folder / name);
        const cReadResult read = ReadRegularFile(Utf8FromPath(scratch / name), madeFile.bytes, {UINT64_MAX, false});
        if (!read.ok()) {
            error = madeFile.path + ": Assimp's file " + read.text;
            return false;
        }
        files.push_back(std::move(madeFile));
    }
    return true;
}

}  // namespace y3d
