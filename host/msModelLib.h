/*
 * The host's model-access library as the exporter sees it: the operations it
 * imports by name (C linkage, the host's calling convention) and the two
 * records it reads directly through the pointers that the library returns.
 *
 * Handles stay valid for the whole export call, until msModel_Destroy.
 * Counts and indices are ints and run from 0. The stand-in library behind
 * these declarations answers a null handle or an index out of range with a
 * null handle, zeros or the empty text; it never crashes.
 */
#ifndef Y3D_HOST_MSMODELLIB_H
#define Y3D_HOST_MSMODELLIB_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32) && defined(Y3D_BUILDING_MODELLIB)
#define MS_MODELLIB_API __declspec(dllexport)
#else
#define MS_MODELLIB_API
#endif

typedef struct msModel msModel;
typedef struct msMaterial msMaterial;
typedef struct msVertex msVertex;
typedef struct msTriangle msTriangle;

/* Field lengths of the host's records, terminator included. */
enum {
    kMsBoneNameSize = 32,
    kMsMaterialNameSize = 32,
    kMsMeshNameSize = 128,
    kMsTexturePathSize = 128
};

/* A bone as the host lays it out; the exporter reads the fields directly. */
typedef struct msBone {
    int nFlags;                          /* not read */
    char szName[kMsBoneNameSize];        /* terminated */
    char szParentName[kMsBoneNameSize];  /* terminated; empty: no parent */
    float Position[3];                   /* host units */
    float Rotation[3];                   /* radians, about x, y, z */
    unsigned char reserved[24];          /* not read */
    char *pszComment;                    /* terminated; read only when its length is above 0 */
} msBone;

/* The leading part of a mesh record: a flag byte, then the terminated name. */
typedef struct msMesh {
    unsigned char nFlags;                /* not read */
    char szName[kMsMeshNameSize];
} msMesh;

#if defined(_WIN32) && !defined(_WIN64)
/* The real host lays its records out exactly so; the exporter depends on it. */
#ifdef __cplusplus
#define MS_STATIC_ASSERT static_assert
#else
#define MS_STATIC_ASSERT _Static_assert
#endif
MS_STATIC_ASSERT(offsetof(msBone, szName) == 4, "bone name offset");
MS_STATIC_ASSERT(offsetof(msBone, szParentName) == 36, "bone parent name offset");
MS_STATIC_ASSERT(offsetof(msBone, Position) == 68, "bone position offset");
MS_STATIC_ASSERT(offsetof(msBone, Rotation) == 80, "bone rotation offset");
MS_STATIC_ASSERT(offsetof(msBone, pszComment) == 116, "bone comment pointer offset");
MS_STATIC_ASSERT(offsetof(msMesh, szName) == 1, "mesh name offset");
#endif

MS_MODELLIB_API int msModel_GetMeshCount(msModel *model);
MS_MODELLIB_API msMesh *msModel_GetMeshAt(msModel *model, int index);
MS_MODELLIB_API int msModel_GetMaterialCount(msModel *model);
MS_MODELLIB_API msMaterial *msModel_GetMaterialAt(msModel *model, int index);
MS_MODELLIB_API int msModel_GetBoneCount(msModel *model);
MS_MODELLIB_API msBone *msModel_GetBoneAt(msModel *model, int index);
MS_MODELLIB_API void msModel_Destroy(msModel *model);

MS_MODELLIB_API void msMesh_GetName(msMesh *mesh, char *name, int size);
MS_MODELLIB_API int msMesh_GetMaterialIndex(msMesh *mesh);
MS_MODELLIB_API int msMesh_GetVertexCount(msMesh *mesh);
MS_MODELLIB_API int msMesh_GetTriangleCount(msMesh *mesh);
MS_MODELLIB_API msVertex *msMesh_GetVertexAt(msMesh *mesh, int index);
MS_MODELLIB_API msTriangle *msMesh_GetTriangleAt(msMesh *mesh, int index);
MS_MODELLIB_API void msMesh_GetVertexNormalAt(msMesh *mesh, int index, float normal[3]);

MS_MODELLIB_API void msVertex_GetVertex(msVertex *vertex, float position[3]);
MS_MODELLIB_API void msVertex_GetTexCoords(msVertex *vertex, float texCoords[2]);

MS_MODELLIB_API void msTriangle_GetVertexIndices(msTriangle *triangle, unsigned short indices[3]);
MS_MODELLIB_API void msTriangle_GetNormalIndices(msTriangle *triangle, unsigned short indices[3]);

MS_MODELLIB_API void msMaterial_GetName(msMaterial *material, char *name, int size);
/* The colour getters fill red, green, blue and alpha: pass 4 floats. */
MS_MODELLIB_API void msMaterial_GetAmbient(msMaterial *material, float colour[4]);
MS_MODELLIB_API void msMaterial_GetDiffuse(msMaterial *material, float colour[4]);
MS_MODELLIB_API void msMaterial_GetSpecular(msMaterial *material, float colour[4]);
MS_MODELLIB_API void msMaterial_GetDiffuseTexture(msMaterial *material, char *path, int size);

/* With a null buffer: the comment's length in bytes without terminator, 0 when none. */
MS_MODELLIB_API int msBone_GetComment(msBone *bone, char *comment, int size);

#ifdef __cplusplus
}
#endif

#endif
