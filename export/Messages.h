// The texts that the exporter shows to the user.
#ifndef Y3D_EXPORT_MESSAGES_H
#define Y3D_EXPORT_MESSAGES_H

// Fixed narrow strings for message texts, a caption and the save dialog, defined inline so that
// several source files can include them and share one copy.
inline constexpr char kMessageNothingToExport[] = "Nothing to Export!";
inline constexpr char kCaptionExport[] = "Vantoral Y3D Export";
inline constexpr char kMessageNeedTexture[] = "All materials need a texture";
inline constexpr char kMessageNoMeshForNode[] = "Couldn't match a mesh node with a mesh";
inline constexpr char kMessageWriteFailed[] = "Couldn't write the file";
inline constexpr char kMessageMeshTooLarge[] = "Mesh too large to export";
inline constexpr char kMessageModelTooLarge[] = "Model too large to export";

// The save dialog.
inline constexpr char kDialogTitle[] = "Export Vantoral Yor 3D";
// Held without a leading dot, so code that joins it to a name must add one.
inline constexpr char kDialogDefaultExtension[] = "y3d";

#endif
