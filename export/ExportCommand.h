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
// stopped). Write failures are left in out.
bool WriteModelFile(msModel* model, cOutput& out);

// The node count of a model with bones: those whose name lacks "joint".
int CountExportedBones(msModel* model);

#endif
