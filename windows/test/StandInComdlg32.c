/*
 * A stand-in for the system's comdlg32.dll, placed beside the test host and
 * loaded instead of Wine's own (WINEDLLOVERRIDES=comdlg32=n). Its save dialog
 * checks every field of the structure that the plug-in hands over, prints
 * "dialog: mismatch ..." for each difference, and then answers as the user
 * would: with the path in the environment variable Y3D_SAVE_PATH, or, when
 * that is not set, by cancelling.
 */
#include <stdio.h>
#include <string.h>
#include <windows.h>
#include <commdlg.h>

/* The short form of the structure, without its three trailing fields. */
#define kShortStructSize 76
#define kFileBufferSize 256

static const char kFilterList[] = "Yor 3D Files (*.y3d)\0*.y3d\0All Files (*.*)\0*.*\0";
static const char kTitle[] = "Export Vantoral Yor 3D";
static const char kDefaultExtension[] = "y3d";

static int gMismatches;

static void Mismatch(const char *field, unsigned long value) {
    printf("dialog: mismatch %s (0x%lx)\n", field, value);
    ++gMismatches;
}

#define EXPECT_VALUE(field, expected) \
    if ((unsigned long)(dialog->field) != (unsigned long)(expected)) Mismatch(#field, (unsigned long)(dialog->field))

/* A buffer of size bytes that holds exactly the given bytes, then zeros. */
static int HoldsThenZeros(const char *buffer, size_t size, const char *bytes, size_t count) {
    size_t i;
    if (buffer == NULL || memcmp(buffer, bytes, count) != 0) return 0;
    for (i = count; i < size; ++i)
        if (buffer[i] != 0) return 0;
    return 1;
}

static void CheckDialog(const OPENFILENAMEA *dialog) {
    gMismatches = 0;
    EXPECT_VALUE(lStructSize, kShortStructSize);
    EXPECT_VALUE(hwndOwner, 0);
    EXPECT_VALUE(hInstance, 0);
    /* two pairs, each text terminated, the list ended by one more terminator,
       in a 128-byte buffer that is zero behind it */
    if (!HoldsThenZeros(dialog->lpstrFilter, 128, kFilterList, sizeof kFilterList))
        Mismatch("lpstrFilter", (unsigned long)(UINT_PTR)dialog->lpstrFilter);
    EXPECT_VALUE(lpstrCustomFilter, 0);
    EXPECT_VALUE(nMaxCustFilter, 0);
    EXPECT_VALUE(nFilterIndex, 0);
    if (dialog->lpstrFile == NULL || dialog->lpstrFile[0] != 0)
        Mismatch("lpstrFile", (unsigned long)(UINT_PTR)dialog->lpstrFile);
    EXPECT_VALUE(nMaxFile, kFileBufferSize);
    if (dialog->lpstrFileTitle == NULL || dialog->lpstrFileTitle[0] != 0)
        Mismatch("lpstrFileTitle", (unsigned long)(UINT_PTR)dialog->lpstrFileTitle);
    EXPECT_VALUE(nMaxFileTitle, kFileBufferSize);
    EXPECT_VALUE(lpstrInitialDir, 0);
    if (dialog->lpstrTitle == NULL || strcmp(dialog->lpstrTitle, kTitle) != 0)
        Mismatch("lpstrTitle", (unsigned long)(UINT_PTR)dialog->lpstrTitle);
    EXPECT_VALUE(Flags, OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST);
    EXPECT_VALUE(Flags, 0x806);
    EXPECT_VALUE(nFileOffset, 0);
    EXPECT_VALUE(nFileExtension, 0);
    if (!HoldsThenZeros(dialog->lpstrDefExt, 32, kDefaultExtension, sizeof kDefaultExtension))
        Mismatch("lpstrDefExt", (unsigned long)(UINT_PTR)dialog->lpstrDefExt);
    EXPECT_VALUE(lCustData, 0);
    EXPECT_VALUE(lpfnHook, 0);
    EXPECT_VALUE(lpTemplateName, 0);
    if (gMismatches == 0) printf("dialog: fields ok\n");
}

/* Exported as GetSaveFileNameA (comdlg32.def). */
BOOL WINAPI StandInGetSaveFileName(OPENFILENAMEA *dialog) {
    char path[1024];
    DWORD length;
    const char *name;
    if (dialog == NULL) {
        printf("dialog: mismatch structure (null)\n");
        fflush(stdout);
        return FALSE;
    }
    CheckDialog(dialog);
    length = GetEnvironmentVariableA("Y3D_SAVE_PATH", path, sizeof path);
    if (length == 0 || length >= sizeof path) {
        printf("dialog: cancelled\n");
        fflush(stdout);
        return FALSE;
    }
    if (dialog->lpstrFile == NULL || length >= dialog->nMaxFile) {
        printf("dialog: path too long for the buffer\n");
        fflush(stdout);
        return FALSE;
    }
    memcpy(dialog->lpstrFile, path, length + 1);
    name = path;
    for (const char *p = path; *p; ++p)
        if (*p == '\\' || *p == '/') name = p + 1;
    if (dialog->lpstrFileTitle != NULL && strlen(name) < dialog->nMaxFileTitle) strcpy(dialog->lpstrFileTitle, name);
    dialog->nFileOffset = (WORD)(name - path);
    {
        const char *dot = strrchr(name, '.');
        dialog->nFileExtension = dot ? (WORD)(dot + 1 - path) : 0;
    }
    printf("dialog: answered %s\n", path);
    fflush(stdout);
    return TRUE;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reason;
    (void)reserved;
    return TRUE;
}
