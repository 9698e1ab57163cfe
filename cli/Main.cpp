/*
 * Runs the command line and passes its result through FinishOutput, whose value becomes the exit
 * status.
 */
#include "cli/CommandLine.h"
#include "cli/StandardStreams.h"

int main(int argc, char** argv) { return y3d::FinishOutput(y3d::RunCommandLine(argc, argv)); }
