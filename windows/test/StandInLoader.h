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

/* A model built piece by piece, for values that a model description cannot
 * hold (signalling NaNs); each Add returns the new item's index. Floats go by
 * pointer, so that no float passes through a register on the way. */
STANDIN_API msModel *StandInNewModel(void);
STANDIN_API int StandInAddMaterial(msModel *model, const char *name, const float ambient[4], const float diffuse[4],
                                   const float specular[4], const char *diffuseTexture);
STANDIN_API int StandInAddMesh(msModel *model, const char *name, int material);
/* x, y, z, u, v */
STANDIN_API int StandInAddVertex(msModel *model, int mesh, const float vertex[5]);
STANDIN_API int StandInAddNormal(msModel *model, int mesh, const float normal[3]);
STANDIN_API int StandInAddTriangle(msModel *model, int mesh, const unsigned short vertices[3],
                                   const unsigned short normals[3]);

#ifdef __cplusplus
}
#endif

#endif
