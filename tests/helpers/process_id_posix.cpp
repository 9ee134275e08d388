/*
 * Gives the process id on POSIX systems, converted from pid_t.
 */
#include "helpers/process_id.h"

#include <unistd.h>

unsigned long CurrentProcessId() { return static_cast<unsigned long>(getpid()); }
