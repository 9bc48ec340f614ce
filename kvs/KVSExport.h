#pragma once

// libKVS is built with hidden symbols; only the classes marked KVS_EXPORT form its interface.
// Everything else in it (its private copies of the logger, the cipher and the folder helpers)
// stays invisible to the program that loads it, so the library's single instances are its own.
#define KVS_EXPORT __attribute__((visibility("default")))
