#pragma once
// The text of a failed drawing, text or imaging call, as the painter raises it.
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

struct lua_State;

namespace LuaCore::Painter::Detail {

// "{operation} failed (HRESULT 0x{hr:08X}): {system text}", or without ": ..." when the system has no
// text for the code.
std::string format_hresult_error(std::string_view operation, int32_t hr);

// The system's message text for the code with trailing line breaks removed; empty when it has none.
std::string hresult_message(int32_t hr);

// A drawing, text or imaging call that failed, with its formatted text. Thrown inside the painter's
// own steps and turned into a Lua error of the calling script (or the replay's error text) where the
// steps are entered, once the owning references of the call have been released.
class PainterCallError : public std::exception {
 public:
  PainterCallError(std::string_view label, int32_t hr) : text_(format_hresult_error(label, hr)), hr_(hr) {}
  const char* what() const noexcept override { return text_.c_str(); }
  int32_t hr() const { return hr_; }

 private:
  std::string text_;
  int32_t hr_;
};

// Throws PainterCallError for a failed HRESULT.
inline void check_call(int32_t hr, std::string_view label) {
  if (hr < 0) throw PainterCallError(label, hr);
}
// check_call, and a null object handed back with success ends the program ("<label> returned null").
void check_object(int32_t hr, const void* object, std::string_view label);

// Runs `steps`, raising a PainterCallError it throws as a Lua error of L with its text. Lua errors
// pass through unchanged.
template <class F>
decltype(auto) lua_call_steps(lua_State* L, F&& steps);
[[noreturn]] void raise_call_error(lua_State* L, const std::string& text);

template <class F>
decltype(auto) lua_call_steps(lua_State* L, F&& steps) {
  std::string text;
  try {
    return steps();
  } catch (const PainterCallError& e) {
    text = e.what();
  }
  raise_call_error(L, text);
}

}  // namespace LuaCore::Painter::Detail
