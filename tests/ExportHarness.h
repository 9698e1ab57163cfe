// What the tests need to drive the plug-in as a host does: a scratch
// directory, an answer for the save dialog, and a record of every message box
// and dialog the exporter showed.
#ifndef Y3D_TESTS_EXPORTHARNESS_H
#define Y3D_TESTS_EXPORTHARNESS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "export/Output.h"
#include "host/ModelBuilder.h"
#include "host/msModelLib.h"
#include "platform/Platform.h"

namespace y3d::testing {

struct cShownBox {
    bool hasOwner = false;
    std::string text;
    std::optional<std::string> caption;  // none: a null caption
    UINT style = 0;
};

// A copy of what the exporter handed to the save dialog.
struct cShownDialog {
    OPENFILENAMEA fields{};
    std::vector<char> filter;        // the whole 128-byte filter buffer
    std::string title;
    std::vector<char> defaultExtension;  // the whole 32-byte buffer
    bool fileBufferEmpty = false;
    bool fileTitleBufferEmpty = false;
};

class cExportHarness {
public:
    cExportHarness();
    ~cExportHarness();
    cExportHarness(const cExportHarness&) = delete;
    cExportHarness& operator=(const cExportHarness&) = delete;

    // The scratch directory, and a path inside it.
    const std::string& Directory() const { return directory_; }
    std::string PathOf(const std::string& name) const { return directory_ + "/" + name; }

    // The dialog answers with this path; nullopt cancels it.
    std::optional<std::string> answer;

    std::vector<cShownBox> boxes;
    std::vector<cShownDialog> dialogs;

    // Runs an export through a fresh plug-in object, as a host would.
    int Export(msModel* model);

    // Names of the files in the scratch directory, sorted.
    std::vector<std::string> Files() const;

private:
    std::string directory_;
};

std::vector<std::uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

// The whole model file as the exporter writes it, straight into memory.
// ok is false when the export stopped.
std::vector<std::uint8_t> ExportToBytes(msModel* model, bool* ok = nullptr);

// Bytes from a hex text: pairs of digits, anything else (spaces, newlines) ignored.
std::vector<std::uint8_t> Hex(const std::string& text);
std::string ToHex(const std::vector<std::uint8_t>& bytes);

// A model that owns itself: freed when the test ends.
class cModel {
public:
    cModel() : model_(y3d::host::NewModel()) {}
    ~cModel() { y3d::host::FreeModel(model_); }
    cModel(const cModel&) = delete;
    cModel& operator=(const cModel&) = delete;
    msModel* get() const { return model_; }
    operator msModel*() const { return model_; }

private:
    msModel* model_;
};

// Small builders for test models.
int AddTexturedMaterial(msModel* model, const char* name, const char* texture = "C:\\tex\\hull.tga");
// A mesh of one triangle over three vertices, with three normals.
int AddTriangleMesh(msModel* model, const char* name, int material);

}  // namespace y3d::testing

#endif
