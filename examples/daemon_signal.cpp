/*
 * Answers -1 whatever the arguments, without waiting on or signalling anything.
 */
#include "Sections.h"

int runDaemonSignal(int, char**) { return -1; }
