#pragma once

// Marks what the shared platform library (com and ado together) offers to the programs and
// plug-ins that link it. Everything else in the library stays hidden, so that one copy of each
// class lives in a process and a record set made in a plug-in is changed by that same code.
#define PLATFORM_EXPORT __attribute__((visibility("default")))
