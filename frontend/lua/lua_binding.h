#pragma once
// Helpers shared by every Lua binding: keeping Lua functions past the call that received them
// (function references), argument checks with fixed messages, option-table fields, and the fields of
// result tables.
//
// Threads: the GUI thread only, inside native functions called from Lua (their errors are Lua errors,
// which unwind C++ frames because Lua is built as C++).
#include <string>

struct lua_State;

namespace LuaCore {

// An opaque non-null key under which a function is kept in its state's registry; null: no function.
// A state's coroutines share its registry and its references: a reference made on a coroutine's stack
// is live for the main state and released with it.
using FunctionRef = void*;

// The function at `index`, kept until released; null (stack and references unchanged) when the value
// is not a function.
FunctionRef ref_function(lua_State* L, int index);
// ref_function of argument `arg`, else the Lua error "Expected a function at argument %d".
FunctionRef check_function(lua_State* L, int arg);
// Pushes the referenced function, or nil when `ref` is not live for this state; releases the
// reference afterwards when `unref`.
void push_function_ref(lua_State* L, FunctionRef ref, bool unref);
// Releases one reference; one that is not live for this state is ignored.
void unref_function(lua_State* L, FunctionRef ref);
// Releases every live reference of the state (before it is closed). Does not throw.
void unref_all_functions(lua_State* L);
// The number of live references of the state, by its main state's pointer (0: it has no entry; a
// closed state's pointer may be passed).
size_t function_ref_count(lua_State* L);

// A string or number argument (up to its first NUL byte), else "Expected a string at argument %d".
std::string check_string(lua_State* L, int arg);
// `def` when the argument is absent or nil, else check_string.
std::string opt_string(lua_State* L, int arg, const std::string& def);
// check_string as a wide string; "string is not valid UTF-8" when a non-empty text does not convert.
std::wstring check_wstring(lua_State* L, int arg);
// A boolean argument (nil and numbers refused), else "Expected a boolean at argument %d".
bool check_boolean(lua_State* L, int arg);
// Field `name` of the table at `index`: nil gives `def`, anything else its truth value.
bool get_bool_field(lua_State* L, int index, const char* name, bool def);
// Field `name` of the table at `index`: nil gives `def`; otherwise a string or number (the library's
// argument error else), up to its first NUL byte.
std::string get_string_field(lua_State* L, int index, const char* name, const std::string& def);
// Pushes `s` up to its first NUL byte.
void push_string(lua_State* L, const std::string& s);

// Set field `name` of the table on top of the stack (left there).
void set_number_field(lua_State* L, const char* name, double value);
void set_integer_field(lua_State* L, const char* name, long long value);
void set_boolean_field(lua_State* L, const char* name, bool value);

}  // namespace LuaCore
