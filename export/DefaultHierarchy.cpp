#include "export/Writers.h"

void WriteDefaultHierarchy(msModel*, cOutput&) {}
