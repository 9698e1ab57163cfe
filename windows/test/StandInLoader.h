/*
 * The stand-in msModelLib.dll's own entries, beside the ms... operations: the
 * test host fills a host model from a model description file and frees it
 * again. A real host library has nothing of this; the plug-in never calls it.
 */
#ifndef Y3D_WINDOWS_TEST_STANDINLOADER_H
#define Y3D_WINDOWS_TEST_STANDINLOADER_H

#include "host/msModelLib.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef Y3D_BUILDING_MODELLIB
#define STANDIN_API __declspec(dllexport)
#else
#define STANDIN_API __declspec(dllimport)
#endif

/* A new host model holding the model description in the file at path, or null
 * (with the reason on stderr) when it cannot be loaded. */
STANDIN_API msModel *StandInLoadModel(const char *path);
/* Ends a model made by StandInLoadModel. */
STANDIN_API void StandInFreeModel(msModel *model);
/* How often msModel_Destroy was called for the model. */
STANDIN_API int StandInDestroyCount(msModel *model);

#ifdef __cplusplus
}
#endif

#endif
