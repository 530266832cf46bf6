/*
 * Holds the one sink set the log templates read; setting replaces all three.
 */
#include "core/vcr/vcr_log.h"

namespace vcr_log_detail {
VcrLogSinks g_sinks;
}

void vcr_set_log_sinks(VcrLogSinks sinks) { vcr_log_detail::g_sinks = std::move(sinks); }
