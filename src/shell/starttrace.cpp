// The start marks: one environment look-up, on the first mark; a stage is written once.
#include "starttrace.h"

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>

void markStart(const char* stage) {
    static const bool enabled = std::getenv("VELNOR_START_TRACE") != nullptr;
    if (!enabled) return;
    static std::mutex lock;
    static std::set<std::string> written;
    const gint64 now = g_get_real_time();
    std::lock_guard<std::mutex> hold(lock);
    if (!written.insert(stage).second) return;
    std::fprintf(stderr, "velnor: start %s %.3f\n", stage, static_cast<double>(now) / 1000.0);
}
