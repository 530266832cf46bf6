// The status bar's layout and texts, the same on every target; the control is in statusbar_win32.cpp.
#include <fmt/format.h>

#include <algorithm>

#include "config/config.h"
#include "frontend/views/statusbar.h"
#include "frontend/views/view_services.h"

namespace Statusbar {

namespace {

using S = StatusbarSection;

}  // namespace

const std::unordered_map<StatusbarLayout, StatusbarPreset> layouts = {
    {StatusbarLayout::Classic,
     {.emu_parts =
          {{{S::FrameCounter, S::Notification}, 260}, {{S::FPS}, 70}, {{S::VIs}, 70}, {{S::Input}, 140}},
      .idle_parts = {}}},
    {StatusbarLayout::Modern,
     {.emu_parts = {{{S::Notification, S::Readonly}, 200},
                    {{S::FrameCounter}, 180},
                    {{S::Input}, 80},
                    {{S::Rerecords}, 70},
                    {{S::FPS}, 80},
                    {{S::VIs}, 80},
                    {{S::Slot}, 50},
                    {{S::MultiFrameAdvance}, 60}},
      .idle_parts = {}}},
    {StatusbarLayout::ModernPlus,
     {.emu_parts = {{{S::Notification}, 150},
                    {{S::FrameCounter}, 160},
                    {{S::Readonly}, 80},
                    {{S::Input}, 80},
                    {{S::Rerecords}, 70},
                    {{S::FPS}, 80},
                    {{S::VIs}, 80},
                    {{S::Slot}, 50},
                    {{S::MultiFrameAdvance}, 60}},
      .idle_parts = {}}},
};

const StatusbarPreset& preset_for(int32_t layout) {
  // find, never operator[]: this runs on the timer and emulation threads, and the table is shared.
  auto it = layouts.find(static_cast<StatusbarLayout>(layout));
  if (it == layouts.end()) it = layouts.find(StatusbarLayout::Modern);
  return it->second;
}

std::vector<StatusbarPart> get_current_parts() {
  const StatusbarPreset& preset = preset_for(g_config.statusbar_layout);
  return ViewServices::launched() ? preset.emu_parts : preset.idle_parts;
}

int64_t part_of(const std::vector<StatusbarPart>& parts, StatusbarSection section) {
  for (size_t i = 0; i < parts.size(); ++i) {
    const auto& s = parts[i].sections;
    if (std::find(s.begin(), s.end(), section) != s.end()) return static_cast<int64_t>(i);
  }
  return -1;
}

int64_t part_of(StatusbarSection section) {
  return part_of(get_current_parts(), section);
}

std::vector<int32_t> part_edges(const std::vector<StatusbarPart>& parts, int32_t client_width,
                                bool scale_down, bool scale_up) {
  if (parts.empty()) return {-1};
  std::vector<int32_t> widths;
  widths.reserve(parts.size());
  int32_t sum = 0;
  for (const auto& p : parts) {
    widths.push_back(p.width);
    sum += p.width;
  }
  // Too narrow a window takes its shortfall first from the notification's part (free text, the one
  // part that may be cut), down to half its width, and only then from every part alike: shrunk all
  // alike, the counters on its right lost their ends at 640 pixels ("1500 / 1864 (1500 / 186"). The
  // part must hold the notification alone or with the read-only state, never a counter.
  if (scale_down && client_width < sum) {
    for (size_t i = 0; i < parts.size(); ++i) {
      const auto& s = parts[i].sections;
      const bool notification = std::find(s.begin(), s.end(), StatusbarSection::Notification) != s.end();
      const bool only_texts = std::all_of(s.begin(), s.end(), [](StatusbarSection x) {
        return x == StatusbarSection::Notification || x == StatusbarSection::Readonly;
      });
      if (!notification || !only_texts) continue;
      const int32_t take = std::min(sum - client_width, widths[i] - widths[i] / 2);
      widths[i] -= take;
      sum -= take;
      break;
    }
  }
  float factor = sum > 0 ? static_cast<float>(client_width) / static_cast<float>(sum) : 1.0f;
  if (!scale_down) factor = std::max(factor, 1.0f);
  if (!scale_up) factor = std::min(factor, 1.0f);
  std::vector<int32_t> edges;
  edges.reserve(parts.size());
  int32_t right = 0;
  for (int32_t w : widths) {
    right += static_cast<int32_t>(static_cast<float>(w) * factor);
    edges.push_back(right);
  }
  return edges;
}

std::string format_rerecords(uint64_t count) {
  if (count <= 999) return fmt::format("{}", count);
  std::string text = fmt::format("{:.2f}", static_cast<double>(count) / 1000.0);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text + "k";
}

std::string readonly_text(bool readonly) {
  return readonly ? "Read-only" : "Read/write";
}
std::string rerecords_text(uint64_t count) {
  return fmt::format("{} rr", format_rerecords(count));
}
std::string slot_text(uint64_t slot) {
  return fmt::format("Slot {}", slot + 1);
}
std::string mfa_text(int32_t count) {
  return fmt::format("MFA {}x", count);
}

}  // namespace Statusbar
