/*
 * Logs a failed job as one warning in the job's own category.
 */
#include "Platform/WorkerJob.h"

#include "Platform/ErrorText.h"

namespace tavorin::detail {

void logJobFailure(const JobName& name) {
    qCWarning(name.log, "%s failed: %s", name.what, currentErrorLogText().c_str());
}

}  // namespace tavorin::detail
