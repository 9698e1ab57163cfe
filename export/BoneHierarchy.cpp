#include <cstddef>
#include <initializer_list>

#include "export/BonePlan.h"
#include "export/Writers.h"

namespace {

// The node's transform: the bone's rotation, its position in file space, then
// the inverse of base. With the identity as base the last step only turns
// every -0.0 into +0.0.
cMatrix4 NodeMatrix(const msBone* bone, const cMatrix4& base) {
    static const msBone kNoBone{};
    if (bone == nullptr) bone = &kNoBone;
    cMatrix4 matrix;
    AnglesToMatrix(bone->Rotation, matrix);
    HostPointToFile(bone->Position[0], bone->Position[1], bone->Position[2], matrix.m[12], matrix.m[13],
                    matrix.m[14]);
    matrix.Multiply(*base.RigidInverse());
    return matrix;
}

// The twelve floats of the record. A mirrored node has the first value of
// each rotation row negated as x - 2x, so that a zero stays +0.0.
void NodeValues(const cMatrix4& matrix, bool mirrored, float (&values)[12]) {
    static constexpr int kElements[12] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14};
    for (int i = 0; i < 12; ++i) values[i] = matrix.m[kElements[i]];
    if (!mirrored) return;
    for (int i : {0, 3, 6}) {
        const double x = values[i];
        values[i] = static_cast<float>(x - 2.0 * x);
    }
}

// The comment of an S node: the u16 length, then the bytes. At most 255
// bytes; a reported length that is negative or longer than the text gives
// way to the text's own length. Nothing is read past the terminator, and a
// null text counts as empty.
void WriteComment(cOutput& out, msBone* bone) {
    const std::size_t length = ExportedCommentLength(bone);
    out.PutCountedString(length > 0 ? bone->pszComment : "", length);
}

}  // namespace

std::size_t ExportedCommentLength(msBone* bone) {
    if (bone == nullptr) return 0;
    const int reported = msBone_GetComment(bone, nullptr, 0);
    std::size_t limit = kCommentSize - 1;
    if (reported >= 0 && static_cast<std::size_t>(reported) < limit) limit = static_cast<std::size_t>(reported);
    const char* text = bone->pszComment;
    std::size_t length = 0;
    if (text != nullptr)
        while (length < limit && text[length] != '\0') ++length;
    return length;
}

cExportOutcome WriteBoneHierarchy(msModel* model, cOutput& out, const cMatrix4& base) {
    const cNodeMeshIndex meshes(model);
    for (const cPlannedNode& node : PlanBoneHierarchy(model)) {
        // A failed write ends the work: the output keeps the failure, and
        // the caller reports it.
        if (out.Failed()) break;
        const cMatrix4 matrix = NodeMatrix(node.record, base);
        float values[12];
        NodeValues(matrix, node.mirrored, values);
        WriteNodeRecord(out, node.name, node.number, node.type, node.parent, values);
        if (NodeFollows(node.type) == eNodeFollows::kComment) {
            WriteComment(out, node.record);
        } else if (NodeFollows(node.type) == eNodeFollows::kRepeatedName) {
            out.PutCountedString(node.name);
        } else if (NodeFollows(node.type) == eNodeFollows::kMeshBlock) {
            const int index = meshes.FindIndex(node);
            if (index < 0)
                return ExportStoppedAt(eExportCode::kNoMeshForNode, eExportItemKind::kBone, node.bone,
                                       node.record != nullptr ? node.record->szName : "");
            msMesh* mesh = msModel_GetMeshAt(model, index);
            // The mesh block gets the matrix without the mirror.
            const eExportCode code = WriteMeshBlock(model, mesh, out, matrix);
            if (code != eExportCode::kWritten)
                return ExportStoppedAt(code, eExportItemKind::kMesh, index, mesh->szName);
        }
    }
    return ExportWritten();
}
