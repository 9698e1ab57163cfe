// Stand-ins for the message box and the save dialog on systems other than
// Windows. They do only what the embedding program tells them.
#include <cstdio>
#include <utility>

#include "platform/Platform.h"

namespace {

y3d::platform::cMessageBoxHandler& MessageBoxHandler() {
    static y3d::platform::cMessageBoxHandler handler;
    return handler;
}

y3d::platform::cSaveDialogHandler& SaveDialogHandler() {
    static y3d::platform::cSaveDialogHandler handler;
    return handler;
}

}  // namespace

namespace y3d::platform {

void SetMessageBoxHandler(cMessageBoxHandler handler) { MessageBoxHandler() = std::move(handler); }

void SetSaveDialogHandler(cSaveDialogHandler handler) { SaveDialogHandler() = std::move(handler); }

}  // namespace y3d::platform

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
    if (auto& handler = MessageBoxHandler()) return handler(owner, text, caption, style);
    std::fprintf(stderr, "%s\n", text ? text : "");
    return IDOK;
}

BOOL GetSaveFileNameA(OPENFILENAMEA* dialog) {
    if (auto& handler = SaveDialogHandler()) return handler(dialog);
    return FALSE;
}
