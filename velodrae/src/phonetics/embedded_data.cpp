/*
 * Writes the message about a broken built-in table to stderr, then aborts the process.
 */
#include "phonetics/embedded_data.h"

#include <cstdio>
#include <cstdlib>

namespace velodrae::phonetics {

void fail_embedded_table(const char* message) {
    std::fprintf(stderr, "velodrae phonetics: broken built-in table: %s\n", message);
    std::abort();
}

} // namespace velodrae::phonetics
