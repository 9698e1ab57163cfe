// Fuzz target: the exporter. The bytes are a little program that builds a
// host model in the stand-in (materials, meshes with vertices, normals and
// triangles whose indices may point anywhere, bones with any names, parents,
// angles and comments, comment lengths a faulty host misreports); the model
// is exported into memory. A complete export must read back whole: every
// section, as many node records as the node count says, the trailer, and not
// a byte more.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FuzzReadBack.h"
#include "export/ModelFile.h"
#include "export/FileFormat.h"
#include "export/Output.h"
#include "host/ModelBuilder.h"

namespace {

namespace host = y3d::host;

// The words the exporter looks for in names, so that short inputs reach every
// rule: material prefixes and flags, texture suffixes, bone prefixes, the pass
// names, the fixed node names and the "joint" marker.
const char* const kWords[] = {
    "!phong_", "!lambert_", "!constant_", "anim_", "in_", "trans_", "default", "1 - default", "!b", "!s", "!g",
    "_bump", "_glow", "_spec", ".tga", ".bmp", "C:\\tex\\", "/", "m_", "l_", "e_", "s_", "h_", "x_",
    "lights", "damage", "hardpoints", "hull0", "lod0", "geometry", "root", "scene root", "joint", "Joint",
    "crew", "engines", "sensors", "sheild", "target", "vesk", "hull", "M_", "LIGHTS", "",
};
constexpr std::size_t kWordCount = sizeof kWords / sizeof kWords[0];

// Everything the model may hold, all together: keeps one input's work bounded.
constexpr std::size_t kMaxItems = 200000;

constexpr int kCommon[6] = {0, 1, 2, 4, 6, 3};

class cModelProgram {
public:
    explicit cModelProgram(FuzzedDataProvider& in) : in_(in) {}

    // A text made of known words and free bytes, up to about 140 bytes (the
    // builder cuts it to the host's fields).
    std::string Text() {
        std::string text;
        const int parts = in_.ConsumeIntegralInRange<int>(0, 4);
        for (int i = 0; i < parts && text.size() < 140; ++i) {
            if (in_.ConsumeBool())
                text += kWords[in_.ConsumeIntegralInRange<std::size_t>(0, kWordCount - 1)];
            else
                text += in_.ConsumeRandomLengthString(40);
        }
        return text;
    }

    // A float: often a small whole number, sometimes any bit pattern
    // (infinities, NaNs, -0, denormals).
    float Real() {
        switch (in_.ConsumeIntegralInRange<int>(0, 3)) {
            case 0: return static_cast<float>(in_.ConsumeIntegralInRange<int>(-4, 4));
            case 1: return in_.ConsumeFloatingPointInRange<float>(-1000.0f, 1000.0f);
            case 2: return in_.ConsumeProbability<float>() * 6.2831853f;
            default: {
                const std::uint32_t bits = in_.ConsumeIntegral<std::uint32_t>();
                float value;
                std::memcpy(&value, &bits, sizeof value);
                return value;
            }
        }
    }

    void Colour(float (&c)[4]) {
        for (float& v : c) v = Real();
    }

    // An index into n items, now and then one past the end or anything.
    int Index(int n) {
        if (n > 0 && in_.ConsumeIntegralInRange<int>(0, 7) != 0) return in_.ConsumeIntegralInRange<int>(0, n - 1);
        return in_.ConsumeIntegralInRange<int>(-2, n + 2);
    }

    std::uint16_t Corner(int n) {
        if (n > 0 && in_.ConsumeIntegralInRange<int>(0, 15) != 0)
            return static_cast<std::uint16_t>(in_.ConsumeIntegralInRange<int>(0, n - 1));
        return in_.ConsumeIntegral<std::uint16_t>();
    }

    msModel* Build() {
        msModel* model = host::NewModel();
        if (model == nullptr) return nullptr;
        std::size_t items = 0;
        while (in_.remaining_bytes() > 0 && items < kMaxItems) {
            ++items;
            // Codes 9 to 31 are the common small steps again; 5, the costly
            // one, stays rare.
            int code = in_.ConsumeIntegralInRange<int>(0, 31);
            if (code > 8) code = kCommon[code % 6];
            switch (code) {
                case 0: {
                    float a[4], d[4], s[4];
                    Colour(a), Colour(d), Colour(s);
                    const std::string name = Text(), texture = Text();
                    host::AddMaterial(model, name.c_str(), a, d, s, in_.ConsumeBool() ? texture.c_str() : nullptr);
                    ++materials_;
                    break;
                }
                case 1: {
                    const std::string name = Text();
                    host::AddMesh(model, name.c_str(), Index(materials_));
                    vertices_.push_back(0);
                    normals_.push_back(0);
                    break;
                }
                case 2:
                case 3: {  // a few vertices with as many normals
                    if (vertices_.empty()) break;
                    const int mesh = Index(static_cast<int>(vertices_.size()));
                    const int n = in_.ConsumeIntegralInRange<int>(1, 8);
                    for (int i = 0; i < n; ++i) {
                        const float x = Real(), y = Real(), z = Real();
                        host::AddVertex(model, mesh, x, y, z, Real(), Real());
                        host::AddNormal(model, mesh, Real(), Real(), Real());
                        if (mesh >= 0 && mesh < static_cast<int>(vertices_.size())) {
                            ++vertices_[mesh];
                            ++normals_[mesh];
                        }
                    }
                    items += static_cast<std::size_t>(n);
                    break;
                }
                case 4: {  // triangles over what the mesh has, now and then beyond
                    if (vertices_.empty()) break;
                    const int mesh = Index(static_cast<int>(vertices_.size()));
                    const bool known = mesh >= 0 && mesh < static_cast<int>(vertices_.size());
                    const int nv = known ? vertices_[mesh] : 0, nn = known ? normals_[mesh] : 0;
                    const int n = in_.ConsumeIntegralInRange<int>(1, 8);
                    for (int i = 0; i < n; ++i) {
                        const std::uint16_t v[3] = {Corner(nv), Corner(nv), Corner(nv)};
                        const std::uint16_t c[3] = {Corner(nn), Corner(nn), Corner(nn)};
                        host::AddTriangle(model, mesh, v, c);
                    }
                    items += static_cast<std::size_t>(n);
                    break;
                }
                case 5: {  // a mesh one over the block's limits (the writer refuses it
                           // before its first byte; meshes right at the limits are the
                           // unit tests' work, too slow to build here again and again)
                    if (vertices_.empty()) break;
                    const int mesh = Index(static_cast<int>(vertices_.size()));
                    const bool triangles = in_.ConsumeBool();
                    const int n = (triangles ? kMaxMeshTriangles : kMaxMeshVertices) + 1;
                    if (items + static_cast<std::size_t>(n) > kMaxItems) break;
                    for (int i = 0; i < n; ++i) {
                        if (triangles) {
                            const std::uint16_t v[3] = {0, 0, 0};
                            host::AddTriangle(model, mesh, v, v);
                        } else {
                            host::AddVertex(model, mesh, static_cast<float>(i), 0.0f, 0.0f, 0.0f, 0.0f);
                            host::AddNormal(model, mesh, 0.0f, 0.0f, 1.0f);
                        }
                    }
                    if (!triangles && mesh >= 0 && mesh < static_cast<int>(vertices_.size())) {
                        vertices_[mesh] += n;
                        normals_[mesh] += n;
                    }
                    items += static_cast<std::size_t>(n);
                    break;
                }
                case 6:
                case 7: {
                    const std::string name = Text();
                    std::string parent;
                    if (!bones_.empty() && in_.ConsumeBool())
                        parent = bones_[in_.ConsumeIntegralInRange<std::size_t>(0, bones_.size() - 1)];
                    else
                        parent = Text();
                    const float position[3] = {Real(), Real(), Real()};
                    const float rotation[3] = {Real(), Real(), Real()};
                    const std::string comment = in_.ConsumeRandomLengthString(300);
                    host::AddBone(model, name.c_str(), parent.c_str(), position, rotation,
                                  in_.ConsumeBool() ? comment.c_str() : nullptr);
                    bones_.push_back(name);
                    break;
                }
                default: {  // a host that misreports a comment's length
                    const int bone = Index(static_cast<int>(bones_.size()));
                    host::SetReportedCommentLength(model, bone, in_.ConsumeIntegralInRange<int>(-2, 70000));
                    break;
                }
            }
        }
        return model;
    }

private:
    FuzzedDataProvider& in_;
    int materials_ = 0;
    std::vector<int> vertices_, normals_;
    std::vector<std::string> bones_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    msModel* model = cModelProgram(in).Build();
    if (model == nullptr) return 0;

    cMemorySink sink;
    auto out = std::make_unique<cOutput>(sink);
    const bool complete = WriteModelFile(model, *out).Written();
    const bool written = out->Finish();
    if (complete && written && !y3d::fuzz::ReadsBackWhole(sink.bytes)) std::abort();
    host::FreeModel(model);
    return 0;
}
