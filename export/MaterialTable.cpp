#include "export/Writers.h"

void WriteMaterialTable(msModel*, cOutput&) {}

void MaterialExportName(const char*, char (&name)[kMaterialNameSize]) { name[0] = '\0'; }
