#include "export/MeshBlock.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "export/FirstCorner.h"
#include "export/Writers.h"

namespace {

constexpr char kDefaultEntry[] = "default";

// Vertices or triangles handled at a time where a section is built in a small
// array before it is written.
constexpr int kChunk = 256;

inline float F32(double value) { return static_cast<float>(value); }

// A float's 32-bit pattern, never loaded as a float on the way (on 32-bit x86
// that could quieten a signalling NaN).
inline std::uint32_t BitsOf(const float* value) {
    std::uint32_t bits;
    std::memcpy(&bits, value, 4);
    return bits;
}

// -x as x - 2x in double precision, so that a zero becomes +0.0, never -0.0.
inline float Negated(float x) { return F32(static_cast<double>(x) - 2.0 * static_cast<double>(x)); }

// Widens the box [low, high] to hold count points (x, y, z in a row each).
// The bounds are kept in locals through the loop: one chain of comparisons
// per axis, none through memory. Not inlined: in the loop that calls the
// host the bounds would be kept in memory.
[[gnu::noinline]] void Widen(const float* xyz, int count, float (&low)[3], float (&high)[3]) {
    float lowX = low[0], lowY = low[1], lowZ = low[2];
    float highX = high[0], highY = high[1], highZ = high[2];
    for (int j = 0; j < count; ++j, xyz += 3) {
        if (xyz[0] > highX) highX = xyz[0];
        if (xyz[0] < lowX) lowX = xyz[0];
        if (xyz[1] > highY) highY = xyz[1];
        if (xyz[1] < lowY) lowY = xyz[1];
        if (xyz[2] > highZ) highZ = xyz[2];
        if (xyz[2] < lowZ) lowZ = xyz[2];
    }
    low[0] = lowX;
    low[1] = lowY;
    low[2] = lowZ;
    high[0] = highX;
    high[1] = highY;
    high[2] = highZ;
}

void Suffixed(const char* base, const char* suffix, char (&entry)[kTextureEntrySize]) {
    const std::size_t size = std::strlen(base);
    std::memcpy(entry, base, size);
    std::memcpy(entry + size, suffix, 6);  // five characters and the terminator
}

// The normal of a vertex for fields 9 and 30: (0, 0, 0) without a corner.
void VertexNormal(msMesh* mesh, std::int32_t normal, float* n) {
    n[0] = n[1] = n[2] = 0.0f;
    if (normal != kNoCorner) msMesh_GetVertexNormalAt(mesh, normal, n);
}

}  // namespace

void TextureBaseName(const char* path, char (&name)[kMsTexturePathSize]) {
    std::size_t size = 0;
    while (path != nullptr && size < kMsTexturePathSize - 1 && path[size] != '\0') ++size;
    std::size_t start = size;
    while (start > 0 && path[start - 1] != '\\' && path[start - 1] != '/') --start;
    std::size_t end = start;
    while (end < size && path[end] != '.') ++end;
    std::memcpy(name, path + start, end - start);
    name[end - start] = '\0';
}

bool PlanMeshBlock(msModel* model, msMesh* mesh, cMeshBlockPlan& plan) {
    plan = cMeshBlockPlan{};
    const int vertices = msMesh_GetVertexCount(mesh);
    const int triangles = msMesh_GetTriangleCount(mesh);
    plan.vertexCount = vertices > 0 ? vertices : 0;
    plan.triangleCount = triangles > 0 ? triangles : 0;

    msMaterial* material = msModel_GetMaterialAt(model, msMesh_GetMaterialIndex(mesh));
    char hostName[kMsMaterialNameSize] = {};
    if (material != nullptr) {
        msMaterial_GetName(material, hostName, sizeof hostName);
        hostName[sizeof hostName - 1] = '\0';
    }
    MaterialExportName(hostName, plan.materialName);
    plan.bump = std::strstr(plan.materialName, kKeyBump) != nullptr;
    plan.spec = std::strstr(plan.materialName, kKeySpecular) != nullptr;
    plan.glow = std::strstr(plan.materialName, kKeyGlow) != nullptr;
    plan.format = plan.bump ? kMeshFormatBump : kMeshFormatStandard;

    if (material != nullptr) {
        msMaterial_GetDiffuseTexture(material, plan.texturePath, sizeof plan.texturePath);
        plan.texturePath[sizeof plan.texturePath - 1] = '\0';
    }
    char base[kMsTexturePathSize];
    TextureBaseName(plan.texturePath, base);
    std::memcpy(plan.textures[kTextureDiffuse], base, sizeof base);
    if (plan.bump) Suffixed(base, kSuffixBump, plan.textures[kTextureBump]);
    if (plan.spec) Suffixed(base, kSuffixSpecular, plan.textures[kTextureSpecular]);
    if (plan.glow) Suffixed(base, kSuffixGlow, plan.textures[kTextureGlow]);

    // A count beyond the block's u16 fields (the list length 2T included) is
    // never written truncated.
    if (plan.vertexCount > kMaxMeshVertices || plan.triangleCount > kMaxMeshTriangles)
        plan.stop = eExportCode::kMeshTooLarge;
    else if (plan.texturePath[0] == '\0')
        plan.stop = eExportCode::kNeedTexture;
    return plan.stop == eExportCode::kWritten;
}

namespace {
std::uint64_t CountedSize(std::size_t size) { return 2 + static_cast<std::uint64_t>(size); }
}  // namespace

// Section by section as WriteMeshBlock writes them.
std::uint64_t MeshBlockSize(const cMeshBlockPlan& plan) {
    const std::uint64_t v = plan.vertexCount > 0 ? static_cast<std::uint64_t>(plan.vertexCount) : 0;
    const std::uint64_t t = plan.triangleCount > 0 ? static_cast<std::uint64_t>(plan.triangleCount) : 0;
    std::uint64_t size = 7 * 2;  // format, two reserved, V three times, the constant 1
    size += v * (12 + 12 + 8);  // positions, normals, texture coordinates
    size += 2 + CountedSize(std::strlen(plan.materialName));  // T, material name
    for (const auto& texture : plan.textures) size += CountedSize(std::strlen(texture)) + 4;
    size += CountedSize(sizeof kDefaultEntry - 1) + 2;
    size += t * 6;  // triangles
    size += 2 * 2 + v * 6;  // V, reserved, vertex triples
    size += 6 * 4;  // bounds
    if (plan.format == kMeshFormatBump) size += v * 24;  // normal pairs
    size += 6 * 2 + 2 * 2;  // the group, the list length and its reserved field
    size += 2 * t * 2;  // both triangle lists
    size += 2 + 1;  // the closing value and byte
    return size;
}

eExportCode WriteMeshBlock(msModel* model, msMesh* mesh, cOutput& out, const cMatrix4& matrix) {
    cMeshBlockPlan plan;
    if (!PlanMeshBlock(model, mesh, plan)) return plan.stop;
    const int vertexCount = plan.vertexCount;
    const int triangleCount = plan.triangleCount;
    const auto v16 = static_cast<std::uint16_t>(vertexCount);
    const auto t16 = static_cast<std::uint16_t>(triangleCount);

    // Every vertex's first corner, found in one pass that also keeps the
    // triangles' corners (written later as one array); the texture
    // coordinates are kept as the positions are read. About 1 MB at the
    // block's limits, O(V + T). The normals are asked of the host each time
    // they are written: cheaper than keeping them. Should the arrays not fit
    // in memory, the host is asked again each time, and each vertex's first
    // corner is found by a scan instead: same answers.
    const bool bump = plan.format == kMeshFormatBump;
    const std::size_t v = static_cast<std::size_t>(vertexCount) + 1;
    const std::size_t t = static_cast<std::size_t>(triangleCount) + 1;
    std::unique_ptr<std::int32_t[]> firstCorner(new (std::nothrow) std::int32_t[v]);
    std::unique_ptr<std::uint16_t[]> corners(new (std::nothrow) std::uint16_t[3 * t]);
    std::unique_ptr<float[]> texCoords(new (std::nothrow) float[2 * v]);
    if (!firstCorner || !corners || !texCoords) {
        firstCorner.reset();
        corners.reset();
        texCoords.reset();
    }
    if (firstCorner) FindFirstCorners(mesh, vertexCount, triangleCount, firstCorner.get(), corners.get());
    auto normalOf = [&](int vertex) {
        return firstCorner ? firstCorner[vertex] : FindFirstCorner(mesh, triangleCount, vertex);
    };

    out.PutU16(plan.format);
    out.PutU16(0);
    out.PutU16(0);
    out.PutU16(v16);
    out.PutU16(v16);
    out.PutU16(v16);
    out.PutU16(1);

    // Positions into the node's space; the bounds from the host positions as
    // given, the box always holding the host origin. A chunk of vertices at a
    // time: read from the host, transformed in one loop, written as an array.
    const cMatrix4 inverse = *matrix.RigidInverse();  // the same matrix for every vertex
    float low[3] = {0.0f, 0.0f, 0.0f};
    float high[3] = {0.0f, 0.0f, 0.0f};
    float chunk[3 * kChunk];
    for (int first = 0; first < vertexCount; first += kChunk) {
        const int count = std::min(kChunk, vertexCount - first);
        for (int j = 0; j < count; ++j) {
            float* p = &chunk[3 * j];
            p[0] = p[1] = p[2] = 0.0f;
            msVertex* vertex = msMesh_GetVertexAt(mesh, first + j);
            msVertex_GetVertex(vertex, p);
            if (texCoords) {
                float* uv = &texCoords[2 * static_cast<std::size_t>(first + j)];
                uv[0] = uv[1] = 0.0f;
                msVertex_GetTexCoords(vertex, uv);
            }
        }
        Widen(chunk, count, low, high);
        HostPointsToNodeSpace(inverse, chunk, static_cast<std::size_t>(count));
        out.PutF32BitsArray(chunk, 3 * static_cast<std::size_t>(count));
    }

    // The normals with x mirrored; y and z as their raw patterns.
    for (int first = 0; first < vertexCount; first += kChunk) {
        const int count = std::min(kChunk, vertexCount - first);
        for (int j = 0; j < count; ++j) {
            float* n = &chunk[3 * j];
            VertexNormal(mesh, normalOf(first + j), n);
        }
        for (int j = 0; j < count; ++j) chunk[3 * j] = Negated(chunk[3 * j]);
        out.PutF32BitsArray(chunk, 3 * static_cast<std::size_t>(count));
    }

    if (texCoords) {
        out.PutF32BitsArray(texCoords.get(), 2 * static_cast<std::size_t>(vertexCount));
    } else {
        for (int i = 0; i < vertexCount; ++i) {
            float uv[2] = {0.0f, 0.0f};
            msVertex_GetTexCoords(msMesh_GetVertexAt(mesh, i), uv);
            out.PutU32s({BitsOf(&uv[0]), BitsOf(&uv[1])});
        }
    }

    out.PutU16(t16);
    out.PutCountedString(plan.materialName);
    for (int e = 0; e < kMeshTextureCount; ++e) {
        out.PutCountedString(plan.textures[e]);
        out.PutU32(0);
    }
    out.PutCountedString(kDefaultEntry, sizeof kDefaultEntry - 1);
    out.PutU16(0);

    if (corners) {
        out.PutU16Array(corners.get(), 3 * static_cast<std::size_t>(triangleCount));
    } else {
        for (int i = 0; i < triangleCount; ++i) {
            unsigned short c[3] = {0, 0, 0};
            msTriangle_GetVertexIndices(msMesh_GetTriangleAt(mesh, i), c);
            out.PutU16s({c[0], c[1], c[2]});
        }
    }

    out.PutU16(v16);
    out.PutU16(0);
    std::uint16_t numbers[3 * kChunk];
    for (int first = 0; first < vertexCount; first += kChunk) {
        const int count = std::min(kChunk, vertexCount - first);
        for (int j = 0; j < count; ++j)
            numbers[3 * j] = numbers[3 * j + 1] = numbers[3 * j + 2] = static_cast<std::uint16_t>(first + j);
        out.PutU16Array(numbers, 3 * static_cast<std::size_t>(count));
    }

    out.PutF32(F32(3.0 * low[0]));
    out.PutF32(F32(3.0 * low[1]));
    out.PutF32(F32(4.0 * low[2]));
    out.PutF32(F32(3.0 * high[0]));
    out.PutF32(F32(3.0 * high[1]));
    out.PutF32(F32(4.0 * high[2]));

    if (bump) {
        // Each normal as its raw pattern, then negated.
        float pairs[6 * kChunk];
        for (int first = 0; first < vertexCount; first += kChunk) {
            const int count = std::min(kChunk, vertexCount - first);
            for (int j = 0; j < count; ++j) {
                float* n = &pairs[6 * j];
                VertexNormal(mesh, normalOf(first + j), n);
                for (int a = 0; a < 3; ++a) n[3 + a] = Negated(n[a]);
            }
            out.PutF32BitsArray(pairs, 6 * static_cast<std::size_t>(count));
        }
    }

    // One group over all triangles, then the triangle numbers twice.
    out.PutU16(1);
    out.PutU16(0);
    out.PutU16(0);
    out.PutU16(0);
    out.PutU16(t16);
    out.PutU16(0);
    out.PutU16(static_cast<std::uint16_t>(2 * triangleCount));
    out.PutU16(0);
    for (int pass = 0; pass < 2; ++pass) {
        for (int first = 0; first < triangleCount; first += 3 * kChunk) {
            const int count = std::min(3 * kChunk, triangleCount - first);
            for (int j = 0; j < count; ++j) numbers[j] = static_cast<std::uint16_t>(first + j);
            out.PutU16Array(numbers, static_cast<std::size_t>(count));
        }
    }
    out.PutU16(1);
    out.PutU8(1);
    return eExportCode::kWritten;
}
