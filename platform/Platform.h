// The two system calls the exporter makes, the modal message box and the
// standard save-file dialog, with their types and constants.
//
// On Windows they are the system's own. Elsewhere this header declares our
// stand-ins with the same names and shapes, and the embedding program (the
// tests, the command line) decides how they answer: it sees every message box
// and every field of the dialog's structure, and chooses the path or cancels.
#ifndef Y3D_PLATFORM_PLATFORM_H
#define Y3D_PLATFORM_PLATFORM_H

#ifdef _WIN32

#include <windows.h>
#include <commdlg.h>

#else

#include <cstdint>
#include <functional>

using BOOL = int;
using UINT = unsigned int;
using DWORD = std::uint32_t;
using WORD = std::uint16_t;
using LPARAM = std::intptr_t;
using HWND = struct cStandInWindow*;
using HINSTANCE = struct cStandInInstance*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPOFNHOOKPROC = std::uintptr_t (*)(HWND, UINT, std::uintptr_t, LPARAM);

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

constexpr UINT MB_OK = 0x0;
constexpr UINT MB_ICONWARNING = 0x30;
constexpr int IDOK = 1;

constexpr DWORD OFN_OVERWRITEPROMPT = 0x2;
constexpr DWORD OFN_HIDEREADONLY = 0x4;
constexpr DWORD OFN_PATHMUSTEXIST = 0x800;

// The save dialog's structure in its short form, the fields in the system's order.
struct OPENFILENAMEA {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCSTR lpstrFilter;
    LPSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;
    LPSTR lpstrFile;
    DWORD nMaxFile;
    LPSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCSTR lpstrInitialDir;
    LPCSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    LPCSTR lpstrDefExt;
    LPARAM lCustData;
    LPOFNHOOKPROC lpfnHook;
    LPCSTR lpTemplateName;
};

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style);
BOOL GetSaveFileNameA(OPENFILENAMEA* dialog);

namespace y3d::platform {

// Called for every message box; caption is null when none was given. The
// result is what MessageBoxA returns. Without a handler a box goes to stderr.
using cMessageBoxHandler = std::function<int(HWND owner, const char* text, const char* caption, UINT style)>;
// Called for every save dialog; fills lpstrFile (and lpstrFileTitle) and
// returns TRUE, or returns FALSE for a cancelled dialog. Without a handler
// every dialog is cancelled.
using cSaveDialogHandler = std::function<BOOL(OPENFILENAMEA* dialog)>;

void SetMessageBoxHandler(cMessageBoxHandler handler);
void SetSaveDialogHandler(cSaveDialogHandler handler);

}  // namespace y3d::platform

#endif

#endif
