/*
 * Stands in for the host's user and screen while an export runs. The constructor makes a scratch
 * directory and installs handlers for the message box and the save dialog; these record each call
 * in the harness and answer the dialog from its answer field. The handlers are process-wide and
 * point at the harness, so only one harness should be alive at a time. The free functions read and
 * write files, turn bytes into hex text and back, and build small models.
 */
#include "ExportHarness.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "export/ModelFile.h"
#include "plugin/PlugIn.h"

namespace y3d::testing {

cExportHarness::cExportHarness() {
    // mkdtemp writes the final name over the X's, so this has to be a writable array.
    char pattern[] = "/tmp/y3d-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    directory_ = made ? made : "/tmp";
    y3d::platform::SetMessageBoxHandler([this](HWND owner, const char* text, const char* caption, UINT style) {
        cShownBox box;
        box.hasOwner = owner != nullptr;
        box.text = text ? text : "";
        // A null caption stays nullopt, so tests can tell it from an empty one.
        if (caption) box.caption = caption;
        box.style = style;
        boxes.push_back(box);
        return IDOK;
    });
    y3d::platform::SetSaveDialogHandler([this](OPENFILENAMEA* dialog) -> BOOL {
        cShownDialog shown;
        // Copies only the pointers inside the structure. The texts they point to are copied one by
        // one below, so that they outlast the exporter's buffers.
        shown.fields = *dialog;
        // Copies a fixed 128 bytes because the filter has nulls inside it and a string copy would
        // end at the first. The exporter's buffer must be at least that long.
        if (dialog->lpstrFilter) shown.filter.assign(dialog->lpstrFilter, dialog->lpstrFilter + 128);
        if (dialog->lpstrTitle) shown.title = dialog->lpstrTitle;
        if (dialog->lpstrDefExt) shown.defaultExtension.assign(dialog->lpstrDefExt, dialog->lpstrDefExt + 32);
        // Must be looked at before the answer is written into the same buffer.
        shown.fileBufferEmpty = dialog->lpstrFile && dialog->lpstrFile[0] == '\0';
        shown.fileTitleBufferEmpty = dialog->lpstrFileTitle && dialog->lpstrFileTitle[0] == '\0';
        dialogs.push_back(shown);
        if (!answer) return FALSE;
        // Cuts a longer answer to nMaxFile - 1 characters and ends it with a null.
        std::snprintf(dialog->lpstrFile, dialog->nMaxFile, "%s", answer->c_str());
        return TRUE;
    });
}

cExportHarness::~cExportHarness() {
    // The handlers hold this object's address, so they are removed before it goes.
    y3d::platform::SetMessageBoxHandler(nullptr);
    y3d::platform::SetSaveDialogHandler(nullptr);
    std::error_code ignored;
    // When mkdtemp failed, directory_ is /tmp itself, which must not be deleted. The error_code
    // form keeps remove_all from throwing in a destructor.
    if (directory_ != "/tmp") std::filesystem::remove_all(directory_, ignored);
}

int cExportHarness::Export(msModel* model) {
    cMsPlugIn* plugIn = CreatePlugIn();
    const int result = plugIn->RunExport(model);
    delete plugIn;
    return result;
}

std::vector<std::string> cExportHarness::Files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory_))
        names.push_back(entry.path().filename().string());
    // The directory iterator gives no fixed order.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    // A file that can't be opened reads as an empty vector, not as an error.
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> ExportToBytes(msModel* model, bool* ok) {
    cMemorySink sink;
    auto out = std::make_unique<cOutput>(sink);
    // Only this result reaches ok. Finish runs either way, so a stopped export still returns the
    // bytes that got to the sink.
    const bool complete = WriteModelFile(model, *out).Written();
    out->Finish();
    if (ok) *ok = complete;
    return sink.bytes;
}

std::vector<std::uint8_t> Hex(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    // The first digit of a pair waits here, and -1 means none is waiting. "0f" gives 0 * 16 + 15 =
    // 15; an odd digit at the end is dropped.
    int high = -1;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else continue;
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<std::uint8_t>(high * 16 + digit));
            high = -1;
        }
    }
    return bytes;
}

std::string ToHex(const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Starts a new line every 16 bytes, so a failed comparison shows the rows that differ.
        if (i > 0) text += (i % 16 == 0) ? '\n' : ' ';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

int AddTexturedMaterial(msModel* model, const char* name, const char* texture) {
    const float ambient[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    const float diffuse[4] = {1.0f, 0.5f, 0.25f, 1.0f};
    const float specular[4] = {0.0f, 0.125f, 1.0f, 1.0f};
    return y3d::host::AddMaterial(model, name, ambient, diffuse, specular, texture);
}

int AddTriangleMesh(msModel* model, const char* name, int material) {
    const int mesh = y3d::host::AddMesh(model, name, material);
    y3d::host::AddVertex(model, mesh, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    y3d::host::AddVertex(model, mesh, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f);
    y3d::host::AddVertex(model, mesh, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f);
    for (int i = 0; i < 3; ++i) y3d::host::AddNormal(model, mesh, 0.0f, 0.0f, 1.0f);
    const std::uint16_t corners[3] = {0, 1, 2};
    y3d::host::AddTriangle(model, mesh, corners, corners);
    return mesh;
}

}  // namespace y3d::testing
