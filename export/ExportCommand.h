// The export command: one complete export of the host model into the file
// that the user picks in the save dialog.
#ifndef Y3D_EXPORT_EXPORTCOMMAND_H
#define Y3D_EXPORT_EXPORTCOMMAND_H

#include "export/Output.h"
#include "host/msModelLib.h"

// -1 for a null model, a file that cannot be created or a failed write (the
// message "Couldn't write the file" is shown for the latter); 0 otherwise:
// exported, refused with a message, or cancelled. Only a complete export
// replaces the chosen file and releases the model with msModel_Destroy; every
// other end leaves no new file and any old one as it was.
int RunExport(msModel* model);

// The whole model file, header to trailer, into out; false when a section
// writer found the model cannot be exported (its message was shown and out is
// stopped); also when its counts do not fit the file's u16 fields ("Model too
// large to export"). Write failures are left in out.
bool WriteModelFile(msModel* model, cOutput& out);

// Whether the model's counts fit the file's u16 fields: at most 65,535
// materials, and at most 65,535 bones or, without bones, 65,521 meshes (with
// the 14 fixed nodes, 65,535 nodes). Node numbers are bone index + 1 or run up
// to the node count, so they fit too. A larger model would be written with
// counts cut to their low 16 bits and repeating numbers, a file no reader can
// follow: WriteModelFile refuses it before any byte.
bool ModelCountsFitTheFile(msModel* model);

// The node count of a model with bones: those whose name lacks "joint".
int CountExportedBones(msModel* model);

#endif
