#pragma once
// The primitive and 2D-object entries the command handlers reached, recorded while the draw path's
// recording is on (video_testing::set_recording), for the handler tests.
#include <initializer_list>
#include <string>
#include <vector>

namespace video_testing {

struct TracedCall {
  std::string name;
  std::vector<double> args;
  bool operator==(const TracedCall& o) const { return name == o.name && args == o.args; }
};

// Records one entry while recording is on.
void trace_call(const char* name, std::initializer_list<double> args);
// Records the outermost entry only, so that a quad's triangles or a combined command's parts do not
// show as calls of their own.
class TraceScope {
 public:
  TraceScope(const char* name, std::initializer_list<double> args);
  ~TraceScope();
  TraceScope(const TraceScope&) = delete;
  TraceScope& operator=(const TraceScope&) = delete;
};
// The calls since the last take, oldest first.
std::vector<TracedCall> take_traced_calls();

}  // namespace video_testing
