#include "cli/CommandLine.h"

int main(int argc, char** argv) { return y3d::RunCommandLine(argc, argv); }
