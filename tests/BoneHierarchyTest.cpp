/*
 * Builds small host models, has the bone hierarchy exporter write them, and compares the result
 * byte for byte with hand-made node records. Fill turns short bone and mesh lists into a model,
 * and ExpectNodeTable checks the plan from PlanBoneHierarchy, then the bytes of WriteBoneHierarchy
 * read back through cTableReader, then CountExportedBones, all against one list of cNode in file
 * order. Mesh blocks are not spelled out: the expected ones come from a separate WriteMeshBlock
 * call, so only their place, mesh and matrix are tested here. Other tests write whole tables in
 * hex, run the complete export, or check which outcome and which partial output a failure leaves.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ExportHarness.h"
#include "export/BonePlan.h"
#include "export/ModelFile.h"
#include "export/FileFormat.h"
#include "export/Writers.h"

namespace {

using namespace y3d::testing;
namespace host = y3d::host;
using cBytes = std::vector<std::uint8_t>;

// The twelve floats of a node at the origin without rotation, plain and mirrored.
const char kIdentityValues[] =
    "00 00 80 3f 00 00 00 00 00 00 00 00  00 00 00 00 00 00 80 3f 00 00 00 00"
    "00 00 00 00 00 00 00 00 00 00 80 3f  00 00 00 00 00 00 00 00 00 00 00 00";
// Only the first float differs, 00 00 80 bf for -1 instead of 1. Comparison is by bytes, so the
// zeros must be +0 in both tables; a -0 would end in 80 and fail, although it is equal as a float.
const char kMirroredIdentityValues[] =
    "00 00 80 bf 00 00 00 00 00 00 00 00  00 00 00 00 00 00 80 3f 00 00 00 00"
    "00 00 00 00 00 00 00 00 00 00 80 3f  00 00 00 00 00 00 00 00 00 00 00 00";

// A bone at host position (1, 2, -0.5) turned by (0.5, -0.25, 1.0) radians,
// worked out by hand in single precision: sine and cosine of each angle
// rounded to f32, each element from those in double and rounded once, x
// times -2.577, y and z times 2.577.
//   m0 0.52350557  m1 0.81531167  m2 0.24740396
//   m4 -0.80254644 m5 0.37435147  m6 0.46452138
//   m8 0.28611365  m9 -0.44173270 m10 0.85030061
//   position -2.5769999 5.1539998 -1.2884999
const char kTurnedValues[] =
    "76 04 06 3f 44 b8 50 3f 77 57 7d 3e  af 73 4d bf ff aa bf 3e bf d5 ed 3e"
    "7d 7d 92 3e ca 2a e2 be 4d ad 59 3f  91 ed 24 c0 91 ed a4 40 91 ed a4 bf";
// The same with m0, m4 and m8 negated.
const char kMirroredTurnedValues[] =
    "76 04 06 bf 44 b8 50 3f 77 57 7d 3e  af 73 4d 3f ff aa bf 3e bf d5 ed 3e"
    "7d 7d 92 be ca 2a e2 be 4d ad 59 3f  91 ed 24 c0 91 ed a4 40 91 ed a4 bf";
const float kTurnedPosition[3] = {1.0f, 2.0f, -0.5f};
const float kTurnedAngles[3] = {0.5f, -0.25f, 1.0f};

// Puts the length in front as a u16, low byte first: "Twin cannon" has 11 bytes and becomes 0b 00
// and the text, without a terminator. An empty text gives just 00 00. The count holds at most
// 65535, far above the texts used here.
cBytes Counted(const std::string& text) {
    cBytes bytes(2 + text.size());
    bytes[0] = static_cast<std::uint8_t>(text.size());
    bytes[1] = static_cast<std::uint8_t>(text.size() >> 8);
    std::memcpy(bytes.data() + 2, text.data(), text.size());
    return bytes;
}

cBytes Join(std::initializer_list<cBytes> parts) {
    cBytes all;
    for (const cBytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A node matrix from the twelve values of a record (column 3 as always).
cMatrix4 MatrixFromValues(const cBytes& values) {
    // Position in this list is the place in the record, the entry is the matrix element: the
    // fourth float goes to m[4], the last three, the position, to m[12] to m[14]. Elements 3, 7,
    // 11 and 15 keep what cMatrix4 starts with.
    static constexpr int kElements[12] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14};
    cMatrix4 matrix;
    // Copying the bytes keeps each float bit for bit, which the later byte comparison of mesh
    // blocks depends on.
    for (int i = 0; i < 12; ++i) std::memcpy(&matrix.m[kElements[i]], &values[4 * i], 4);
    return matrix;
}

// What WriteMeshBlock writes for this mesh and matrix on its own.
cBytes MeshBlockBytes(msModel* model, int mesh, const cMatrix4& matrix) {
    cMemorySink sink;
    auto out = std::make_unique<cOutput>(sink);
    WriteMeshBlock(model, msModel_GetMeshAt(model, mesh), *out, matrix);
    out->Finish();
    return sink.bytes;
}

// When ok is false, bytes still holds what was written before the stop, and outcome tells the
// reason and the item concerned.
struct cWritten {
    bool ok = false;
    cExportOutcome outcome;
    cBytes bytes;
};

// The node table alone, as WriteBoneHierarchy writes it with the identity as base.
cWritten WriteTable(msModel* model) {
    cMemorySink sink;
    auto out = std::make_unique<cOutput>(sink);
    cMatrix4 base;
    cWritten written;
    written.outcome = WriteBoneHierarchy(model, *out, base);
    written.ok = written.outcome.Written();
    // Finish is called after a failed write too, so that the tests of stopped tables can compare
    // the part written up to the stop.
    out->Finish();
    written.bytes = sink.bytes;
    return written;
}

// One node as found in the file, before any check. A plain record takes 2 bytes for the name's
// length, the name, 10 bytes of numbers and 48 bytes of values.
struct cRecord {
    std::string name;
    std::uint16_t number = 0;
    std::uint16_t type = 0;
    std::uint16_t parent = 0;
    cBytes values;  // the twelve floats' 48 bytes
    cBytes after;   // what follows the record up to the next one
};

// Reads node records back. What follows a record: the counted comment or
// name for S and E nodes, and for a mesh node the bytes of the block that
// blocks names for its number (nothing when it names none).
class cTableReader {
public:
    // Keeps a reference, so the byte vector must outlive the reader.
    explicit cTableReader(const cBytes& bytes) : bytes_(bytes) {}

    std::vector<cRecord> ReadAll(const std::map<std::uint16_t, cBytes>& blocks) {
        std::vector<cRecord> records;
        // A failed read clears ok_ and thereby ends the loop. Without that test the loop would not
        // end on truncated data, since a failed Take does not advance at_.
        while (ok_ && at_ < bytes_.size()) {
            cRecord r;
            r.name = Text(U16());
            r.number = U16();
            // The u16 after the number and the one after the parent are expected to be zero; a
            // wrong value is reported under the node's name, but reading goes on.
            EXPECT_EQ(U16(), 0) << r.name;
            r.type = U16();
            r.parent = U16();
            EXPECT_EQ(U16(), 0) << r.name;
            r.values = Take(48);
            if (r.type == kNodeHardpoint || r.type == kNodeEffect) {
                const std::uint16_t n = U16();
                // The count is put back in front of the text, so that the result can be compared
                // directly with Counted(...). For "aim" that is 03 00 61 69 6d.
                r.after = Join({{static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8)}, Take(n)});
            } else if (r.type == kNodeMesh) {
                auto block = blocks.find(r.number);
                // The expected block supplies only the length here; its content is compared later
                // by the caller. If the real block has another length, the following records are
                // read from the wrong place and fail as well.
                if (block != blocks.end()) r.after = Take(block->second.size());
            }
            // A record cut off by the end of the data is dropped, and Complete then returns false.
            if (ok_) records.push_back(r);
        }
        return records;
    }
    // Every byte was read, none was missing.
    bool Complete() const { return ok_ && at_ == bytes_.size(); }

private:
    cBytes Take(std::size_t n) {
        // at_ never passes the size, so the subtraction cannot wrap around, whereas at_ + n could
        // for a huge n.
        if (!ok_ || n > bytes_.size() - at_) {
            ok_ = false;
            // Returns n zero bytes instead of an empty vector, because U16 reads b[0] and b[1]
            // without looking at the size.
            return cBytes(n, 0);
        }
        cBytes part(bytes_.begin() + static_cast<std::ptrdiff_t>(at_),
                    bytes_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
        at_ += n;
        return part;
    }
    std::uint16_t U16() {
        const cBytes b = Take(2);
        // Low byte first: 0c 00 gives 12.
        return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
    }
    std::string Text(std::size_t n) {
        const cBytes b = Take(n);
        return std::string(b.begin(), b.end());
    }

    const cBytes& bytes_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

// Input for Fill. The parent is given by name and need not exist as a bone. A missing comment
// reaches the host as a null pointer, which is not the same as an empty text.
struct cBone {
    std::string name;
    std::string parent;
    std::optional<std::string> comment;
};

// Bones at the origin without rotation; one textured triangle mesh per name.
void Fill(msModel* model, const std::vector<cBone>& bones, const std::vector<std::string>& meshes) {
    const float zero[3] = {0, 0, 0};
    // Without mesh names not even the material is added, so a test can add its own meshes first
    // and then call this for the bones alone. Meshes get their indices in the order of the names,
    // and cNode::mesh relies on that.
    if (!meshes.empty()) {
        const int material = AddTexturedMaterial(model, "hull");
        for (const std::string& name : meshes) AddTriangleMesh(model, name.c_str(), material);
    }
    for (const cBone& bone : bones)
        host::AddBone(model, bone.name.c_str(), bone.parent.c_str(), zero, zero,
                      bone.comment ? bone.comment->c_str() : nullptr);
}

// One expected node. number is the bone's index plus one, so 0 is free to mean no parent; mesh, in
// contrast, is the host's index counted from 0. cut says that the name was too long and has been
// shortened.
struct cNode {
    std::uint16_t number;
    std::string name;
    std::uint16_t type;
    std::uint16_t parent;
    bool mirrored;
    int pass;
    cBytes after = {};  // for S and E nodes
    int mesh = -1;      // for mesh nodes: the host mesh whose block follows
    bool cut = false;
};

// The plan, the bytes read back record by record, and the count: node count
// == records, no number twice. All bones are at the origin without rotation.
void ExpectNodeTable(msModel* model, const std::vector<cNode>& expected) {
    const std::vector<cPlannedNode> plan = PlanBoneHierarchy(model);
    // Must be an ASSERT: it leaves this function, and the loop below would otherwise index past
    // the end of expected when the plan is longer.
    ASSERT_EQ(plan.size(), expected.size());
    for (std::size_t i = 0; i < plan.size(); ++i) {
        SCOPED_TRACE("planned node " + std::to_string(i) + " " + expected[i].name);
        // Planned bones count from 0 and numbers from 1, so the node numbered 9 must point at bone
        // 8.
        EXPECT_EQ(plan[i].bone, expected[i].number - 1);
        EXPECT_EQ(plan[i].record, msModel_GetBoneAt(model, expected[i].number - 1));
        EXPECT_EQ(plan[i].number, expected[i].number);
        EXPECT_EQ(plan[i].name, expected[i].name);
        EXPECT_EQ(plan[i].type, expected[i].type);
        EXPECT_EQ(plan[i].parent, expected[i].parent);
        EXPECT_EQ(plan[i].mirrored, expected[i].mirrored);
        EXPECT_EQ(plan[i].pass, expected[i].pass);
        EXPECT_EQ(plan[i].nameCut, expected[i].cut);
    }

    cExportHarness harness;  // catches any message box
    const cWritten written = WriteTable(model);
    EXPECT_TRUE(written.ok);
    EXPECT_TRUE(harness.boxes.empty());

    std::map<std::uint16_t, cBytes> blocks;
    for (const cNode& node : expected)
        if (node.type == kNodeMesh) blocks[node.number] = MeshBlockBytes(model, node.mesh, cMatrix4());
    cTableReader reader(written.bytes);
    const std::vector<cRecord> records = reader.ReadAll(blocks);
    EXPECT_TRUE(reader.Complete());
    ASSERT_EQ(records.size(), expected.size());
    std::set<std::uint16_t> numbers;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const cRecord& r = records[i];
        const cNode& e = expected[i];
        SCOPED_TRACE("record " + std::to_string(i) + " " + e.name);
        EXPECT_EQ(r.number, e.number);
        EXPECT_EQ(r.name, e.name);
        EXPECT_EQ(r.type, e.type);
        EXPECT_EQ(r.parent, e.parent);
        // Hex text makes a failure readable and compares exact bits, so no tolerance hides a
        // rounding difference.
        EXPECT_EQ(ToHex(r.values), ToHex(Hex(e.mirrored ? kMirroredIdentityValues : kIdentityValues)));
        const cBytes after = e.type == kNodeMesh ? blocks[e.number] : e.after;
        EXPECT_EQ(ToHex(r.after), ToHex(after));
        numbers.insert(r.number);
    }
    // The count is computed separately from the table, yet the file stores a node count in front
    // of it; a difference would make the file inconsistent.
    EXPECT_EQ(CountExportedBones(model), static_cast<int>(records.size()));
    EXPECT_EQ(numbers.size(), records.size());
}

// The order matters, because a bone's number is its place here plus one: "l_lamp" is the ninth
// entry and becomes node 9, its parent "lights" is the eighth and becomes 8.
std::vector<cBone> ElevenBones() {
    return {{"scene root", "", {}},     {"root", "scene root", {}}, {"geometry", "root", {}},
            {"lod0", "geometry", {}},   {"hull0", "lod0", {}},      {"m_hull", "hull0", {}},
            {"damage", "root", {}},     {"lights", "root", {}},     {"l_lamp", "lights", {}},
            {"hardpoints", "root", {}}, {"s_gun", "hardpoints", std::string("Twin cannon")}};
}

// Nodes are sorted by pass, and within a pass the later bone comes first, so lamp (9) precedes
// lights (8) in pass 1. Parents can thus follow their children, and only the parent number ties
// them together. lamp and gun are mirrored for being under "lights" and "hardpoints"; those two
// bones themselves are not.
TEST(BoneHierarchy, ElevenBoneShipInFileOrder) {
    cModel model;
    Fill(model, ElevenBones(), {"hull"});
    ExpectNodeTable(model, {
                               {9, "lamp", kNodeLight, 8, true, 1},
                               {8, "lights", kNodePlain, 2, false, 1},
                               {7, "damage", kNodePlain, 2, false, 2},
                               {11, "gun", kNodeHardpoint, 10, true, 3, Counted("Twin cannon")},
                               {10, "hardpoints", kNodePlain, 2, false, 3},
                               {6, "hull", kNodeMesh, 5, false, 5, {}, 0},
                               {5, "hull0", kNodePlain, 4, false, 5},
                               {4, "lod0", kNodePlain, 3, false, 6},
                               {3, "geometry", kNodePlain, 2, false, 6},
                               {2, "root", kNodePlain, 1, false, 6},
                               {1, "scene root", kNodePlain, 0, false, 6},
                           });
}

TEST(BoneHierarchy, ElevenBoneShipAsACompleteFile) {
    cExportHarness harness;
    harness.answer = harness.PathOf("ship.y3d");
    cModel model;
    Fill(model, ElevenBones(), {"hull"});
    cMemorySink materials;
    {
        auto out = std::make_unique<cOutput>(materials);
        WriteMaterialTable(model, *out);
        out->Finish();
    }
    bool ok = false;
    const cBytes file = ExportToBytes(model, &ok);
    EXPECT_TRUE(ok);
    // The 0b 00 in front of the node table is its node count, eleven. It has to match the records
    // that follow, all of which are written for this ship since it has no joint bones.
    const cBytes expected = Join({Hex("59 6f 72 33 44 5f 53 57 00 00 33 33 03 40 01 00"), materials.bytes,
                                  Hex("0b 00"), WriteTable(model).bytes, Hex("00 00 fa 00 00 00 00 00")});
    EXPECT_EQ(ToHex(file), ToHex(expected));
    // The result is 0 here and also for the export that fails in
    // UnmatchedMeshNodeEndsTheExportWithoutFile, so success has to be read from the file, the
    // boxes and the destroy count.
    EXPECT_EQ(harness.Export(model), 0);
    EXPECT_EQ(ReadBytes(*harness.answer), file);
    EXPECT_TRUE(harness.boxes.empty());
    // One destruction in total, although the model was exported twice, once to bytes and once to a
    // file.
    EXPECT_EQ(host::DestroyCount(model), 1);
}

TEST(BoneHierarchy, NodeValuesAtTheOriginAndTurnedWithAndWithoutMirror) {
    // One bone each: number 1, parent 0. "lamp" under "lights" is mirrored.
    const float zero[3] = {0, 0, 0};
    struct Case {
        const char* name;
        const char* parent;
        const float* position;
        const float* angles;
        const char* values;
    } cases[] = {
        {"root", "", zero, zero, kIdentityValues},
        {"lamp", "lights", zero, zero, kMirroredIdentityValues},
        {"root", "", kTurnedPosition, kTurnedAngles, kTurnedValues},
        {"lamp", "lights", kTurnedPosition, kTurnedAngles, kMirroredTurnedValues},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.values);
        cModel model;
        // The model holds no bone named "lights", yet "lamp" must come out mirrored: the rule
        // looks at the parent's name. The parent number is 0 regardless, as this is bone 0.
        host::AddBone(model, c.name, c.parent, c.position, c.angles, nullptr);
        const cWritten written = WriteTable(model);
        EXPECT_TRUE(written.ok);
        const std::size_t length = std::strlen(c.name);
        const cBytes expected = Join({Counted(c.name), Hex("01 00 00 00 00 00 00 00 00 00"), Hex(c.values)});
        EXPECT_EQ(ToHex(written.bytes), ToHex(expected));
        // For "root" the expected bytes are 2 + 4 + 10 + 48 = 64, so the constant must be 60, the
        // size of a record with an empty name.
        EXPECT_EQ(written.bytes.size(), kNodeRecordMinSize + length);
    }
}

TEST(BoneHierarchy, MeshBlockGetsTheUnmirroredMatrix) {
    // A mesh node under "damage" is mirrored in its record only.
    cModel model;
    const int mesh = AddTriangleMesh(model, "wreck", AddTexturedMaterial(model, "hull"));
    host::AddBone(model, "m_wreck", "damage", kTurnedPosition, kTurnedAngles, nullptr);
    const cWritten written = WriteTable(model);
    EXPECT_TRUE(written.ok);
    // Built from the plain values while the record below expects the mirrored ones. If the writer
    // passed its mirrored matrix on, m0, m4 and m8 would have the wrong sign in the block.
    const cBytes block = MeshBlockBytes(model, mesh, MatrixFromValues(Hex(kTurnedValues)));
    const cBytes expected =
        Join({Counted("wreck"), Hex("01 00 00 00 01 00 00 00 00 00"), Hex(kMirroredTurnedValues), block});
    EXPECT_EQ(ToHex(written.bytes), ToHex(expected));
}

// An E node is followed by its own name as a counted text, where an S node has its comment. The
// prefix is gone in both places: 05 00 and "flare", not "e_flare".
TEST(BoneHierarchy, FlareUnderDamageIsAMirroredENodeWithItsNameRepeated) {
    cModel model;
    Fill(model, {{"damage", "", {}}, {"e_flare", "damage", {}}}, {});
    const cWritten written = WriteTable(model);
    EXPECT_TRUE(written.ok);
    const cBytes expected = Join({Hex("05 00 66 6c 61 72 65  02 00 00 00 0c 00 01 00 00 00"),
                                  Hex(kMirroredIdentityValues), Hex("05 00 66 6c 61 72 65"),
                                  Hex("06 00 64 61 6d 61 67 65  01 00 00 00 00 00 00 00 00 00"),
                                  Hex(kIdentityValues)});
    EXPECT_EQ(ToHex(written.bytes), ToHex(expected));
}

// 300 bytes exceed the limit of 255. The running alphabet makes a cut at the wrong place visible:
// the last byte to be written has index 254, and 254 % 26 = 20 gives 'u'.
std::string CommentOf300() {
    std::string text;
    for (int i = 0; i < 300; ++i) text += static_cast<char>('a' + i % 26);
    return text;
}

// The cases pin down how names are read. Matching is case-sensitive: "M_hull" loses its prefix but
// is no mesh node, and "Joint_2" is not a joint. A name whose second character is an underscore
// loses two characters, while "root_b" and "lights_barrel" stay whole. Passes and parents are
// decided by the full host names, so "h_lights" is written as "lights" but does not count as
// "lights" for its child.
TEST(BoneHierarchy, NamesParentsJointsAndComments) {
    struct Case {
        const char* title;
        std::vector<cBone> bones;
        std::vector<std::string> meshes;
        std::vector<cNode> nodes;
    };
    const std::string long1 = "abcdefghijklmnopqrstuvwxyz01234";  // 31 bytes, unprefixed
    // Differs from long1 only in the last byte, so both are written under the same shortened name.
    // The parent of "e_tail" must still resolve to 7 and not 6, which works only if parents are
    // looked up by the uncut names.
    const std::string long2 = "abcdefghijklmnopqrstuvwxyz01235";
    const std::string cut = "abcdefghijklmnopqrstuvwxyz012";   // their first 29 bytes
    // One byte over the limit: 29 bytes fit, 30 are already cut.
    const std::string longRoot = "root_abcdefghijklmnopqrstuvwxy";  // 30 bytes
    const std::string comment = CommentOf300();
    // Numbers are never closed up when a bone is left out. With "turret_joint" as bone 2 the
    // written numbers are 1, 3 and 4, and its children still name 2 as parent, which no record
    // carries. An earlier pass wins over a later one: "m_wreck" is a mesh node but goes into pass
    // 2 because of its parent "damage", and "Hull0_a" goes into pass 4 because its parent begins
    // with a small m. "Mast" does not count for that, so "hull0_b" waits for pass 5.
    const Case cases[] = {
        {"M_hull and x_hull are plain nodes named hull",
         {{"scene root", "", {}}, {"hardpoints", "scene root", {}}, {"M_hull", "hardpoints", {}},
          {"x_hull", "hardpoints", {}}},
         {},
         {{4, "hull", kNodePlain, 2, true, 3},
          {3, "hull", kNodePlain, 2, true, 3},
          {2, "hardpoints", kNodePlain, 1, false, 3},
          {1, "scene root", kNodePlain, 0, false, 6}}},
        {"joint bones are left out, their children carry their number, Joint is written",
         {{"scene root", "", {}}, {"turret_joint", "scene root", {}}, {"lights_barrel", "turret_joint", {}},
          {"Joint_2", "turret_joint", {}}},
         {},
         {{3, "lights_barrel", kNodePlain, 2, false, 1},
          {1, "scene root", kNodePlain, 0, false, 6},
          {4, "Joint_2", kNodePlain, 2, false, kFinalPass}}},
        {"parents: exact whole names, else 1; bone 0 always 0; an empty parent matches no empty name",
         {{"lod0", "geometry", {}},
          {"root", "", {}},
          {"root_b", "nosuch", {}},
          {"root_c", "LOD0", {}},
          {"root_d", "root_b", {}},
          {"", "", {}}},
         {},
         {{5, "root_d", kNodePlain, 3, false, 6},
          {4, "root_c", kNodePlain, 1, false, 6},
          {3, "root_b", kNodePlain, 1, false, 6},
          {2, "root", kNodePlain, 1, false, 6},
          {1, "lod0", kNodePlain, 0, false, 6},
          {6, "", kNodePlain, 1, false, kFinalPass}}},
        {"a parent named h_lights fails the parent test of pass 1",
         {{"scene root", "", {}}, {"h_lights", "scene root", {}}, {"l_lamp", "h_lights", {}}},
         {},
         {{2, "lights", kNodePlain, 1, false, 1},
          {1, "scene root", kNodePlain, 0, false, 6},
          {3, "lamp", kNodeLight, 2, false, kFinalPass}}},
        {"S nodes: no comment, a short one, 300 bytes of which 255 are written",
         {{"scene root", "", {}},
          {"hardpoints", "scene root", {}},
          {"s_gun", "hardpoints", {}},
          {"s_cannon", "hardpoints", comment},
          {"s_laser", "hardpoints", std::string("aim")}},
         {},
         {{5, "laser", kNodeHardpoint, 2, true, 3, Counted("aim")},
          {4, "cannon", kNodeHardpoint, 2, true, 3, Counted(comment.substr(0, 255))},
          {3, "gun", kNodeHardpoint, 2, true, 3, Hex("00 00")},
          {2, "hardpoints", kNodePlain, 1, false, 3},
          {1, "scene root", kNodePlain, 0, false, 6}}},
        {"each bone once: a mesh under damage, lod1 in the final pass, names of 30 and 31 bytes",
         {{"scene root", "", {}},
          {"damage", "scene root", {}},
          {"m_wreck", "damage", {}},
          {"geometry", "scene root", {}},
          {"lod1", "geometry", {}},
          {long1, "scene root", {}},
          {long2, "scene root", {}},
          {"e_tail", long2, {}},
          {longRoot, "scene root", {}}},
         {"wreck"},
         {{3, "wreck", kNodeMesh, 2, true, 2, {}, 0},
          {2, "damage", kNodePlain, 1, false, 2},
          {9, longRoot.substr(0, 29), kNodePlain, 1, false, 6, {}, -1, true},
          {4, "geometry", kNodePlain, 1, false, 6},
          {1, "scene root", kNodePlain, 0, false, 6},
          {8, "tail", kNodeEffect, 7, false, kFinalPass, Counted("tail")},
          {7, cut, kNodePlain, 1, false, kFinalPass, {}, -1, true},
          {6, cut, kNodePlain, 1, false, kFinalPass, {}, -1, true},
          {5, "lod1", kNodePlain, 4, false, kFinalPass}}},
        {"passes 4 and 5: a parent beginning with m, a mesh node, a name beginning with hull0",
         {{"m_body", "", {}}, {"Hull0_a", "m_body", {}}, {"plate", "m_body", {}}, {"hull0_b", "Mast", {}}},
         {"body"},
         {{3, "plate", kNodePlain, 1, false, 4},
          {2, "Hull0_a", kNodePlain, 1, false, 4},
          {4, "hull0_b", kNodePlain, 1, false, 5},
          {1, "body", kNodeMesh, 0, false, 5, {}, 0}}},
        {"only joint bones: no node",
         {{"joint", "", {}}, {"a_joint", "joint", {}}},
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        cModel model;
        Fill(model, c.bones, c.meshes);
        ExpectNodeTable(model, c.nodes);
    }
}

// The length written is the smallest of the reported length, the text's real length and 255; a
// negative report means that the real length decides. So 3 for "hello" gives "hel", 99 gives all
// five bytes, and -1 for 300 bytes gives 255. Without a text the count is 0 whatever is reported.
TEST(BoneHierarchy, CommentLengthTheHostReports) {
    // The u16 always counts the bytes that follow; never more than 255, never
    // past the text's end.
    const std::string longText = CommentOf300();
    struct Case {
        std::optional<std::string> text;
        int reported;
        std::string written;
    } cases[] = {
        {std::string("hello"), 3, "hel"},
        {std::string("hello"), 0, ""},
        {std::string("hello"), -1, "hello"},
        {std::string("hello"), 99, "hello"},
        {std::string("hello"), 70000, "hello"},
        {std::nullopt, 5, ""},
        {std::nullopt, -5, ""},
        {longText, 1000, longText.substr(0, 255)},
        {longText, 255, longText.substr(0, 255)},
        {longText, 254, longText.substr(0, 254)},
        {longText, -1, longText.substr(0, 255)},
    };
    const float zero[3] = {0, 0, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.reported) + " for " + (c.text ? c.text->substr(0, 8) : "no text"));
        cModel model;
        host::AddBone(model, "s_gun", "", zero, zero, c.text ? c.text->c_str() : nullptr);
        // Has to follow AddBone, as it changes the report for bone 0, which must exist by then.
        host::SetReportedCommentLength(model, 0, c.reported);
        const cWritten written = WriteTable(model);
        EXPECT_TRUE(written.ok);
        const cBytes expected = Join({Counted("gun"), Hex("01 00 00 00 03 00 00 00 00 00"), Hex(kIdentityValues),
                                      Counted(c.written)});
        EXPECT_EQ(ToHex(written.bytes), ToHex(expected));
    }
}

TEST(BoneHierarchy, LowerMeshIndexWinsBetweenTwoOfOneName) {
    cModel model;
    const int material = AddTexturedMaterial(model, "hull");
    AddTriangleMesh(model, "hull", material);
    const int second = AddTriangleMesh(model, "hull", material);
    // The extra vertex makes the second mesh differ from the first. With two equal meshes the byte
    // comparison could not tell which one was written.
    host::AddVertex(model, second, 5.0f, 5.0f, 5.0f, 0.5f, 0.5f);
    const float zero[3] = {0, 0, 0};
    host::AddBone(model, "m_hull", "", zero, zero, nullptr);
    const std::vector<cPlannedNode> plan = PlanBoneHierarchy(model);
    ASSERT_EQ(plan.size(), 1u);
    EXPECT_EQ(FindNodeMesh(model, plan[0]), msModel_GetMeshAt(model, 0));
    ExpectNodeTable(model, {{1, "hull", kNodeMesh, 0, false, 5, {}, 0}});
}

// The record is written before its mesh is looked up, so the output ends with the record of the
// failing node and no block. The outcome names the bone as the host knows it: index 1 and
// "m_hull", where the record has number 2 and "hull". In the second case "lights" comes first
// through pass 1, and "root" would have been in pass 6.
TEST(BoneHierarchy, MeshNodeWithoutItsMeshStopsAtItsBone) {
    struct Case {
        const char* title;
        std::vector<cBone> bones;
        std::vector<std::string> meshes;
        cBytes written;  // the records up to and including the mesh node's
        int bone;        // the bone of the mesh node
        const char* boneName;
    } cases[] = {
        {"Hull does not match hull",
         {{"m_Hull", "", {}}},
         {"hull"},
         Join({Hex("04 00 48 75 6c 6c 01 00 00 00 01 00 00 00 00 00"), Hex(kIdentityValues)}), 0, "m_Hull"},
        {"no meshes at all: lights is written, hull fails, root is never reached",
         {{"root", "", {}}, {"m_hull", "root", {}}, {"lights", "root", {}}},
         {},
         Join({Counted("lights"), Hex("03 00 00 00 00 00 01 00 00 00"), Hex(kIdentityValues), Counted("hull"),
               Hex("02 00 00 00 01 00 01 00 00 00"), Hex(kIdentityValues)}), 1, "m_hull"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        cExportHarness harness;
        cModel model;
        Fill(model, c.bones, c.meshes);
        const cWritten written = WriteTable(model);
        EXPECT_FALSE(written.ok);
        EXPECT_EQ(ToHex(written.bytes), ToHex(c.written));
        EXPECT_EQ(written.outcome.code, eExportCode::kNoMeshForNode);
        EXPECT_STREQ(written.outcome.message, "Couldn't match a mesh node with a mesh");
        EXPECT_EQ(written.outcome.item.kind, eExportItemKind::kBone);
        EXPECT_EQ(written.outcome.item.index, c.bone);
        EXPECT_STREQ(written.outcome.item.name, c.boneName);
        EXPECT_TRUE(harness.boxes.empty());  // the writer shows nothing
    }
}

// What the user sees of the same failure: one message box, no file left behind, and the model not
// destroyed, whereas a successful export destroys it once.
TEST(BoneHierarchy, UnmatchedMeshNodeEndsTheExportWithoutFile) {
    cExportHarness harness;
    harness.answer = harness.PathOf("ship.y3d");
    cModel model;
    Fill(model, {{"m_Hull", "", {}}}, {"hull"});
    EXPECT_EQ(harness.Export(model), 0);
    ASSERT_EQ(harness.boxes.size(), 1u);
    EXPECT_EQ(harness.boxes[0].text, "Couldn't match a mesh node with a mesh");
    EXPECT_TRUE(harness.Files().empty());
    EXPECT_EQ(host::DestroyCount(model), 0);
}

TEST(BoneHierarchy, StoppedMeshBlockEndsTheTableAtOnce) {
    // Both meshes lack a texture. The nodes are written from the last bone
    // down: m_b's block stops the table, so neither m_a's block nor the
    // failing lookup of m_ghost is reached.
    cExportHarness harness;
    cModel model;
    const int bare = AddTexturedMaterial(model, "bare", "");
    AddTriangleMesh(model, "a", bare);
    AddTriangleMesh(model, "b", bare);
    // No mesh names are passed, so Fill adds bones only and the two meshes without texture stay
    // the only ones.
    Fill(model, {{"m_ghost", "", {}}, {"m_a", "", {}}, {"m_b", "", {}}}, {});
    const cWritten written = WriteTable(model);
    EXPECT_FALSE(written.ok);
    // A lookup of all meshes ahead of the writing would report kNoMeshForNode for m_ghost instead.
    // The item is now a mesh, with its host index and its own name, not the bone that refers to
    // it.
    EXPECT_EQ(written.outcome.code, eExportCode::kNeedTexture);
    EXPECT_EQ(written.outcome.item.kind, eExportItemKind::kMesh);
    EXPECT_EQ(written.outcome.item.index, 1);
    EXPECT_STREQ(written.outcome.item.name, "b");
    // The table ends with m_b's node record: nothing of its block.
    const cBytes values = Hex(kIdentityValues);
    // Guards the iterator arithmetic below, which would start before the vector's beginning if
    // fewer than 48 bytes were written.
    ASSERT_GE(written.bytes.size(), values.size());
    EXPECT_EQ(ToHex({written.bytes.end() - static_cast<std::ptrdiff_t>(values.size()), written.bytes.end()}),
              ToHex(values));
    EXPECT_TRUE(harness.boxes.empty());
}

}  // namespace
