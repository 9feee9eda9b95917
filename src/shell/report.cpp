// The reporter in place and the standard-error line. The reporter is copied out under its
// lock before it runs, so that a reporter that waits (a modal box) holds nobody up.
#include "report.h"
#include "shell/i18n.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace {

std::mutex& reporterLock() {
    static std::mutex lock;
    return lock;
}

Reporter& reporterSlot() {
    static Reporter reporter;
    return reporter;
}

}  // namespace

void writeReportLine(const std::string& text, const std::string& caption) {
    static std::mutex lineLock;
    const std::string line = caption + ": " + text + "\n";
    const std::lock_guard<std::mutex> guard(lineLock);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void setReporter(Reporter reporter) {
    const std::lock_guard<std::mutex> guard(reporterLock());
    reporterSlot() = std::move(reporter);
}

void report(const std::string& text, const std::string& caption) {
    Reporter reporter;
    {
        const std::lock_guard<std::mutex> guard(reporterLock());
        reporter = reporterSlot();
    }
    if (reporter) reporter(text, caption);
    else writeReportLine(text, caption);
}

void showError(const std::string& text) { report(text, velnor::tr("Ошибка")); }
