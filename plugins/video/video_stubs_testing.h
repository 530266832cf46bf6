#pragma once
// What the primitive and 2D-object stand-ins recorded, for the handler tests.
#include <string>
#include <vector>

namespace video_testing {

struct StandInCall {
  std::string name;
  std::vector<double> args;
  bool operator==(const StandInCall& o) const { return name == o.name && args == o.args; }
};

// The calls since the last take, oldest first.
std::vector<StandInCall> take_stand_in_calls();

}  // namespace video_testing
