// The plug-in contract between the host and this library: the abstract
// plug-in class that the host calls, our exporter object, the factory that
// the library exports, and the message helper of the section writers.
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

class cPlugIn : public cMsPlugIn {
public:
    cPlugIn();
    ~cPlugIn() override;
    int QueryType() override;
    // The object's own title buffer; the same pointer on every call.
    const char* QueryTitle() override;
    // One complete export of model; see export/ExportCommand.h.
    int RunExport(msModel* model) override;

private:
    char title[64];
};

// A modal message box with the text, no owner, no caption and one OK button.
void ShowMessage(const char* text);

// The library's one export: a new exporter object on the library's heap, or
// null when none can be made. The host deletes it through the virtual destructor.
extern "C" cMsPlugIn* CreatePlugIn();

#endif
