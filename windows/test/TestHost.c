/*
 * A host for msY3DExporter.dll, in C so that nothing of g++'s C++ ABI takes
 * part: it loads the library, finds CreatePlugIn and calls the object's four
 * slots with the __thiscall sequence that a host built with the Microsoft
 * compiler emits (the slot's address from the table in the object's first
 * word, this in ECX, the argument pushed), written out in assembly so that
 * each call also checks that the callee popped its own argument, by
 * comparing the stack pointer before and after.
 *
 *   y3d_testhost slots
 *       the contract: kind, title, two independent objects, deletion
 *   y3d_testhost export MODEL OUT [twice]
 *       one export of MODEL ("-": a null model) with the dialog answering OUT
 *       ("-": cancel); "twice" exports again with the same object
 *   y3d_testhost batch LIST
 *       one object exports every "MODEL<TAB>OUT" line of LIST
 *   y3d_testhost nan OUT
 *       exports a model whose colours, texture coordinates and normals are
 *       signalling NaNs, each of its own bit pattern (see NanModel)
 *
 * Prints one "result=R destroyed=D" line per export; exits 0 when every check
 * held, 1 otherwise.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "windows/test/StandInLoader.h"

typedef void *(__cdecl *cCreatePlugIn)(void);

/* The host's view of the object: its first word points to the table. */
typedef struct cHostObject {
    void **table;
} cHostObject;

enum { kSlotDelete = 0, kSlotQueryType = 1, kSlotQueryTitle = 2, kSlotRunExport = 3 };

static int gFailures;

static void Fail(const char *what) {
    printf("FAIL: %s\n", what);
    fflush(stdout);
    ++gFailures;
}

/* Calls a __thiscall slot with this in ECX and up to one argument on the
   stack, and reports in *unbalanced how many bytes the callee left on it. */
static UINT_PTR CallSlot(cHostObject *object, int slot, int hasArgument, UINT_PTR argument, int *unbalanced) {
    void *function = object->table[slot];
    UINT_PTR result;
    int left;
    if (hasArgument) {
        __asm__ volatile(
            "movl %%esp, %%esi\n\t"
            "pushl %[argument]\n\t"
            "movl %[self], %%ecx\n\t"
            "call *%[function]\n\t"
            "movl %%esp, %%edx\n\t"
            "movl %%esi, %%esp\n\t"
            "subl %%edx, %%esi\n\t"
            : "=a"(result), "=S"(left)
            : [argument] "b"(argument), [self] "D"(object), [function] "a"(function)
            : "ecx", "edx", "memory", "cc");
    } else {
        __asm__ volatile(
            "movl %%esp, %%esi\n\t"
            "movl %[self], %%ecx\n\t"
            "call *%[function]\n\t"
            "movl %%esp, %%edx\n\t"
            "movl %%esi, %%esp\n\t"
            "subl %%edx, %%esi\n\t"
            : "=a"(result), "=S"(left)
            : [self] "D"(object), [function] "a"(function)
            : "ecx", "edx", "memory", "cc");
    }
    *unbalanced = left;
    return result;
}

static UINT_PTR Call(cHostObject *object, int slot, int hasArgument, UINT_PTR argument) {
    int unbalanced = 0;
    UINT_PTR result = CallSlot(object, slot, hasArgument, argument, &unbalanced);
    if (unbalanced != 0) {
        printf("FAIL: slot %d left %d bytes on the stack\n", slot, unbalanced);
        ++gFailures;
    }
    return result;
}

static int QueryType(cHostObject *object) { return (int)Call(object, kSlotQueryType, 0, 0); }
static const char *QueryTitle(cHostObject *object) { return (const char *)Call(object, kSlotQueryTitle, 0, 0); }
static int RunExport(cHostObject *object, msModel *model) {
    return (int)Call(object, kSlotRunExport, 1, (UINT_PTR)model);
}
/* Deletes as `delete object` does in the host: the scalar deleting destructor with flags 1. */
static void Delete(cHostObject *object) {
    if ((cHostObject *)Call(object, kSlotDelete, 1, 1) != object) Fail("the deleting destructor returns this");
}

static cCreatePlugIn gCreate;

static cHostObject *Create(void) {
    cHostObject *object = (cHostObject *)gCreate();
    if (object == NULL) Fail("CreatePlugIn gives an object");
    return object;
}

static int LoadPlugIn(void) {
    HMODULE library = LoadLibraryA("msY3DExporter.dll");
    if (library == NULL) {
        printf("FAIL: LoadLibrary msY3DExporter.dll: error %lu\n", GetLastError());
        return 0;
    }
    gCreate = (cCreatePlugIn)(void (*)(void))GetProcAddress(library, "CreatePlugIn");
    if (gCreate == NULL) {
        printf("FAIL: no export CreatePlugIn\n");
        return 0;
    }
    return 1;
}

static void CheckContract(cHostObject *object) {
    const char *title = QueryTitle(object);
    if (QueryType(object) != 2) Fail("QueryType gives 2");
    if (title == NULL || strcmp(title, "Vantoral Y3D...") != 0) Fail("QueryTitle gives \"Vantoral Y3D...\"");
    if (QueryTitle(object) != title) Fail("QueryTitle gives the same pointer on every call");
    if (QueryType(object) != 2) Fail("QueryType gives 2 on a second call");
}

static int Slots(void) {
    cHostObject *first = Create();
    cHostObject *second = Create();
    const char *secondTitle;
    char kept[64];
    if (first == NULL || second == NULL) return 1;
    if (first == second) Fail("two objects are distinct");
    CheckContract(first);
    CheckContract(second);
    secondTitle = QueryTitle(second);
    if (secondTitle == QueryTitle(first)) Fail("each object has its own title");
    /* a null model: -1, and the object stays usable */
    if (RunExport(first, NULL) != -1) Fail("RunExport(null) gives -1");
    CheckContract(first);
    strcpy(kept, secondTitle);
    Delete(first);
    if (QueryTitle(second) != secondTitle || strcmp(secondTitle, kept) != 0 || QueryType(second) != 2)
        Fail("deleting one object leaves the other intact");
    if (RunExport(second, NULL) != -1) Fail("RunExport(null) on the second object gives -1");
    Delete(second);
    /* a new object after both are gone */
    first = Create();
    if (first == NULL) return 1;
    CheckContract(first);
    Delete(first);
    printf("slots: %s\n", gFailures == 0 ? "ok" : "failed");
    return gFailures == 0 ? 0 : 1;
}

/* The dialog stand-in reads its answer from the environment. */
static void AnswerDialogWith(const char *out) {
    SetEnvironmentVariableA("Y3D_SAVE_PATH", strcmp(out, "-") == 0 ? NULL : out);
}

static void ExportOnce(cHostObject *object, const char *modelPath, const char *out) {
    msModel *model = NULL;
    int result;
    if (strcmp(modelPath, "-") != 0) {
        model = StandInLoadModel(modelPath);
        if (model == NULL) {
            Fail("the model loads");
            return;
        }
    }
    AnswerDialogWith(out);
    result = RunExport(object, model);
    printf("result=%d destroyed=%d\n", result, model ? StandInDestroyCount(model) : 0);
    fflush(stdout);
    StandInFreeModel(model);
}

static int Export(const char *modelPath, const char *out, int twice) {
    cHostObject *object = Create();
    if (object == NULL) return 1;
    ExportOnce(object, modelPath, out);
    if (twice) ExportOnce(object, modelPath, out);
    CheckContract(object);
    Delete(object);
    return gFailures == 0 ? 0 : 1;
}

static int Batch(const char *listPath) {
    char line[2048];
    FILE *list = fopen(listPath, "r");
    cHostObject *object;
    if (list == NULL) {
        Fail("the list opens");
        return 1;
    }
    object = Create();
    if (object == NULL) return 1;
    while (fgets(line, sizeof line, list) != NULL) {
        char *tab = strchr(line, '\t');
        size_t n = strcspn(line, "\r\n");
        line[n] = 0;
        if (tab == NULL) continue;
        *tab = 0;
        printf("export %s\n", line);
        ExportOnce(object, line, tab + 1);
    }
    fclose(list);
    CheckContract(object);
    Delete(object);
    return gFailures == 0 ? 0 : 1;
}

/* Bit patterns of signalling NaNs: kNanBase + k, k from 1. */
#define kNanBase 0x7fa00000u

static float Nan(unsigned k) {
    unsigned bits = kNanBase + k;
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

/* One bump material (so that the block carries the normal pairs) with the
 * NaNs 1 to 9 as its ambient, diffuse and specular components 0 to 2, and
 * one triangle whose vertices have the NaNs 10 to 15 as texture coordinates
 * and whose normal has the NaNs 16, 17, 18 as x, y, z. */
static msModel *NanModel(void) {
    float colours[3][4];
    unsigned short corners[3] = {0, 1, 2}, normals[3] = {0, 0, 0};
    float normal[3];
    msModel *model = StandInNewModel();
    int c, k, mesh;
    for (c = 0; c < 3; ++c) {
        for (k = 0; k < 3; ++k) colours[c][k] = Nan(1 + 3 * c + k);
        colours[c][3] = 1.0f;
    }
    StandInAddMaterial(model, "!phong_hull!b", colours[0], colours[1], colours[2], "C:\\tex\\hull.tga");
    mesh = StandInAddMesh(model, "hull", 0);
    for (k = 0; k < 3; ++k) {
        float vertex[5] = {(float)k, 1.0f, 2.0f, 0.0f, 0.0f};
        vertex[3] = Nan(10 + 2 * k);
        vertex[4] = Nan(11 + 2 * k);
        StandInAddVertex(model, mesh, vertex);
    }
    for (k = 0; k < 3; ++k) normal[k] = Nan(16 + k);
    StandInAddNormal(model, mesh, normal);
    StandInAddTriangle(model, mesh, corners, normals);
    return model;
}

static int ExportNans(const char *out) {
    cHostObject *object = Create();
    msModel *model = NanModel();
    int result;
    if (object == NULL) return 1;
    AnswerDialogWith(out);
    result = RunExport(object, model);
    printf("result=%d destroyed=%d\n", result, StandInDestroyCount(model));
    StandInFreeModel(model);
    Delete(object);
    return gFailures == 0 ? 0 : 1;
}

int main(int argc, char **argv) {
    if (!LoadPlugIn()) return 1;
    if (argc == 2 && strcmp(argv[1], "slots") == 0) return Slots();
    if ((argc == 4 || argc == 5) && strcmp(argv[1], "export") == 0)
        return Export(argv[2], argv[3], argc == 5 && strcmp(argv[4], "twice") == 0);
    if (argc == 3 && strcmp(argv[1], "batch") == 0) return Batch(argv[2]);
    if (argc == 3 && strcmp(argv[1], "nan") == 0) return ExportNans(argv[2]);
    fprintf(stderr, "usage: y3d_testhost slots | export MODEL OUT [twice] | batch LIST | nan OUT\n");
    return 2;
}
