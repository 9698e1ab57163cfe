#include "plugin/PlugIn.h"

#include <cstring>
#include <new>

#include "export/ExportCommand.h"
#include "export/Messages.h"
#include "platform/Platform.h"

cPlugIn::cPlugIn() {
    std::memset(title, 0, sizeof title);
    std::strncpy(title, kPlugInTitle, sizeof title - 1);
}

cPlugIn::~cPlugIn() {}

int cPlugIn::QueryType() { return kPlugInTypeExport; }

const char* cPlugIn::QueryTitle() { return title; }

int cPlugIn::RunExport(msModel* model) {
    // Nothing may escape to the host: a failure to allocate ends the export
    // like a failed write, and the save discards its temporary file.
    try {
        return ::RunExport(model);
    } catch (...) {
        ShowMessage(kMessageWriteFailed);
        return -1;
    }
}

void ShowMessage(const char* text) { MessageBoxA(nullptr, text, nullptr, MB_OK); }

extern "C" cMsPlugIn* CreatePlugIn() { return new (std::nothrow) cPlugIn; }
