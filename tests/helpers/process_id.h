// The id by which the updater can wait for this process.
#ifndef TESTS_HELPERS_PROCESS_ID_H_
#define TESTS_HELPERS_PROCESS_ID_H_

unsigned long CurrentProcessId();

#endif  // TESTS_HELPERS_PROCESS_ID_H_
