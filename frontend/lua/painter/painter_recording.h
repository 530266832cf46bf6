#pragma once
// One painter's recording state and the operations that append to it: transform, alpha, the save
// and clip stacks, path shapes and the fill and stroke commands. Plain data: the replay reads it.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "frontend/lua/painter/painter_model.h"

namespace LuaCore::Painter::Detail {

struct SaveState {
  Matrix transform;
  float alpha = 1;
  uint64_t clip_depth = 0;
};

struct Recording {
  Matrix transform;
  float alpha = 1;
  std::vector<SaveState> saves;
  std::vector<Rect> clips;
  std::vector<PathCommand> path;
  std::vector<TextRun> texts;
  std::vector<DrawCommand> commands;
  std::vector<PathSnapshot> snapshots;
  std::vector<ImageDraw> image_draws;
  Pool<SolidPaint> solids;
  Pool<GradientPaint> gradients;
  Pool<StrokeStyle> stroke_styles;
  Pool<TextFormatEntry> text_formats;
  std::vector<ImageRef> images;
  std::unordered_map<const PainterBitmap*, uint32_t> image_index;  // by the bitmap's identity
};

// `a * b`: the point goes through a first, then b.
Matrix multiply(const Matrix& a, const Matrix& b);
Point map_point(const Matrix& m, Point p);
Matrix translation(float x, float y);
// Degrees as the back end's own rotation builder takes them.
Matrix rotation_radians(float angle);
Matrix scaling(float x, float y);
// The new operation acts in the system the earlier ones set up.
void apply_in_front(Recording& r, const Matrix& x);

void record_clear(Recording& r, const Color& c);
// The rectangle's corners through the current transform, as their axis-aligned bounding box.
void record_clip(Recording& r, const Rect& rect);
void record_save(Recording& r);
// False (recording nothing) when there is no matching save.
bool record_restore(Recording& r);
void record_paint(Recording& r, DrawCommandKind kind, Paint&& paint, uint32_t stroke_style);

// The bitmap's entry in the image pool, taking a reference to it when it is new.
uint32_t intern_image(Recording& r, const std::shared_ptr<PainterBitmap>& bitmap, uint32_t width, uint32_t height);
// Appends the draw and its Image command with the current transform.
void record_image(Recording& r, uint32_t image, ImageDraw&& draw);

void append_rect(std::vector<PathCommand>& path, const Rect& rect);
void append_round_rect(std::vector<PathCommand>& path, const Rect& rect, float radius);
void append_circle(std::vector<PathCommand>& path, const Rect& rect);
PathCommand arc_command(float cx, float cy, float radius, float start, float end, bool ccw);

void reset_recording(Recording& r);

// The recording as text, one line per command, for tests and diagnostics.
std::string dump_recording(const Recording& r);

}  // namespace LuaCore::Painter::Detail
