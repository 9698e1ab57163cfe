// The plug-in contract between the host and this library: the abstract
// plug-in class that the host calls, our exporter object with its export
// command, and the factory that hands it to the host.
#ifndef Y3D_PLUGIN_PLUGIN_H
#define Y3D_PLUGIN_PLUGIN_H

#include "host/msModelLib.h"

// The host's abstract plug-in: four virtual operations in this order.
class cMsPlugIn {
public:
    virtual ~cMsPlugIn() {}
    virtual int QueryType() = 0;
    virtual const char* QueryTitle() = 0;
    virtual int RunExport(msModel* model) = 0;
};

// The kind code by which the host knows an export plug-in.
inline constexpr int kPlugInTypeExport = 2;
inline constexpr char kPlugInTitle[] = "Vantoral Y3D...";

// What the export command shows: the caption of its warning box and the save dialog.
inline constexpr char kCaptionExport[] = "Vantoral Y3D Export";
inline constexpr char kDialogTitle[] = "Export Vantoral Yor 3D";
inline constexpr char kDialogDefaultExtension[] = "y3d";

class cPlugIn : public cMsPlugIn {
public:
    cPlugIn();
    ~cPlugIn() override;
    int QueryType() override;
    // The object's own title buffer; the same pointer on every call.
    const char* QueryTitle() override;
    // The export command, the one place where an export meets the user: it
    // asks for the target in the save dialog, exports through the core
    // (export/ModelFile.h), shows the outcome's message box and releases the
    // model after a complete export. The result and the box of each outcome:
    //   null model                      -1, nothing shown
    //   no meshes                        0, "Nothing to Export!" with caption and warning icon
    //   dialog cancelled                 0, nothing shown
    //   file cannot be created          -1, nothing shown
    //   model or mesh too large,
    //   material without texture,
    //   mesh node without mesh           0, the outcome's text (no caption, MB_OK)
    //   write failed, out of memory     -1, "Couldn't write the file" (no caption, MB_OK)
    //   written                          0, nothing shown; msModel_Destroy(model)
    // Only a complete export replaces the chosen file; every other end leaves
    // any old one as it was. Nothing is thrown to the host.
    int RunExport(msModel* model) override;

private:
    char title[64];
};

// A modal message box with the text, no owner, no caption and one OK button.
void ShowMessage(const char* text);

#ifndef _WIN32
// A new exporter object, or null when none can be made; the caller deletes
// it through the virtual destructor. The Windows library hands the host an
// adaptor of its own instead (windows/HostPlugIn.cpp, exported as
// CreatePlugIn).
extern "C" cMsPlugIn* CreatePlugIn();
#endif

#endif
