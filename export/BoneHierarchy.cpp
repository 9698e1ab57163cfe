#include "export/Writers.h"

bool WriteBoneHierarchy(msModel*, cOutput&, const cMatrix4&) { return true; }
