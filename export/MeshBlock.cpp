#include "export/Writers.h"

void WriteMeshBlock(msModel*, msMesh*, cOutput&, const cMatrix4&) {}
