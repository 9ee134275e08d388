/*
 * Gives the process id on Windows, where it needs no conversion.
 */
#include "helpers/process_id.h"

#include <windows.h>

unsigned long CurrentProcessId() { return GetCurrentProcessId(); }
