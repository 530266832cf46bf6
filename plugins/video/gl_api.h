/*
 * Declares the GL types, constants and function table the plugin needs without including a system
 * GL header. The function lists are macros that take another macro: one expansion makes the
 * table's members, others in the loader look the names up, so the two cannot drift apart. Code
 * calls through the table, as in gl.Clear(mask), and must load it first with a context current,
 * because an unloaded entry is a null pointer. After the context is gone the table is emptied
 * again.
 */
#pragma once
// The OpenGL entry points the video plugin calls, as one table of typed function pointers filled
// through the host's get-proc-address. The same names serve an OpenGL ES 3.0 context and a desktop
// 2.1 compatibility context; a context that lacks any of them is not usable.
//
// Threads: the table is filled and used on the render thread only.
#include <cstdint>
#include <string>

#if defined(_WIN32)
// On 32-bit Windows the GL functions pop their own arguments; calling them through a pointer of
// the default convention would corrupt the stack.
#define QN_GL_API __stdcall
#else
#define QN_GL_API
#endif

using GLenum = uint32_t;
using GLboolean = uint8_t;
using GLbitfield = uint32_t;
using GLint = int32_t;
using GLuint = uint32_t;
using GLsizei = int32_t;
using GLfloat = float;
using GLubyte = uint8_t;

// The values are fixed by the OpenGL standard and must not be changed. They are typed constants
// rather than macros, so a system GL header included earlier would replace these names with
// numbers and break the declarations.
inline constexpr GLenum GL_NO_ERROR = 0;
inline constexpr GLboolean GL_FALSE = 0;
inline constexpr GLboolean GL_TRUE = 1;
// The three buffer bits are meant to be joined with | in one Clear call: all of them together are
// 0x4500.
inline constexpr GLbitfield GL_DEPTH_BUFFER_BIT = 0x0100;
inline constexpr GLbitfield GL_STENCIL_BUFFER_BIT = 0x0400;
inline constexpr GLbitfield GL_COLOR_BUFFER_BIT = 0x4000;
inline constexpr GLenum GL_TRIANGLES = 0x0004;
inline constexpr GLenum GL_SCISSOR_TEST = 0x0C11;
// Sets the row alignment for ReadPixels, 4 bytes by default. Rows of 4-byte RGBA pixels meet that
// at any width, while a 5-pixel row of 3-byte pixels would be padded from 15 to 16.
inline constexpr GLenum GL_PACK_ALIGNMENT = 0x0D05;
inline constexpr GLenum GL_UNSIGNED_BYTE = 0x1401;
inline constexpr GLenum GL_FLOAT = 0x1406;
// Names the layout of pixel data passed in or out; GL_RGBA8 below names a storage format with 8
// bits per channel.
inline constexpr GLenum GL_RGBA = 0x1908;
inline constexpr GLenum GL_VERSION = 0x1F02;
inline constexpr GLenum GL_RENDERER = 0x1F01;
inline constexpr GLenum GL_RGBA8 = 0x8058;
// One renderbuffer in this format holds both depth and stencil, and is attached once through
// GL_DEPTH_STENCIL_ATTACHMENT.
inline constexpr GLenum GL_DEPTH24_STENCIL8 = 0x88F0;
// A desktop capability: OpenGL ES 3.0 itself does not have it, and there Enable or Disable with it
// only raises a GL error.
inline constexpr GLenum GL_FRAMEBUFFER_SRGB = 0x8DB9;
inline constexpr GLenum GL_FRAMEBUFFER = 0x8D40;
inline constexpr GLenum GL_RENDERBUFFER = 0x8D41;
inline constexpr GLenum GL_COLOR_ATTACHMENT0 = 0x8CE0;
inline constexpr GLenum GL_DEPTH_STENCIL_ATTACHMENT = 0x821A;
// The success result of CheckFramebufferStatus. It is not zero, so the status has to be compared
// with this value, not tested as a boolean.
inline constexpr GLenum GL_FRAMEBUFFER_COMPLETE = 0x8CD5;
// Textures and shaders (texture cache, combiner programs).
inline constexpr GLenum GL_TEXTURE_2D = 0x0DE1;
// The upload counterpart of GL_PACK_ALIGNMENT: it tells TexImage2D how the rows of the source
// pixels are padded.
inline constexpr GLenum GL_UNPACK_ALIGNMENT = 0x0CF5;
inline constexpr GLenum GL_MAX_TEXTURE_SIZE = 0x0D33;
inline constexpr GLenum GL_NEAREST = 0x2600;
inline constexpr GLenum GL_LINEAR = 0x2601;
inline constexpr GLenum GL_TEXTURE_MAG_FILTER = 0x2800;
// The default minifying filter expects mipmaps, so a texture with level 0 alone needs GL_NEAREST
// or GL_LINEAR set here before it can be sampled.
inline constexpr GLenum GL_TEXTURE_MIN_FILTER = 0x2801;
inline constexpr GLenum GL_TEXTURE_WRAP_S = 0x2802;
inline constexpr GLenum GL_TEXTURE_WRAP_T = 0x2803;
inline constexpr GLenum GL_REPEAT = 0x2901;
inline constexpr GLenum GL_CLAMP_TO_EDGE = 0x812F;
// Units are numbered upwards from here, unit 1 being 0x84C1. ActiveTexture takes this value, but a
// sampler uniform takes the plain index, 1.
inline constexpr GLenum GL_TEXTURE0 = 0x84C0;
inline constexpr GLenum GL_FRAGMENT_SHADER = 0x8B30;
inline constexpr GLenum GL_VERTEX_SHADER = 0x8B31;
// CompileShader and LinkProgram return nothing; failure shows only when this status or
// GL_LINK_STATUS is queried.
inline constexpr GLenum GL_COMPILE_STATUS = 0x8B81;
inline constexpr GLenum GL_LINK_STATUS = 0x8B82;
// The length includes the terminating null, so a buffer of that size holds the whole log.
inline constexpr GLenum GL_INFO_LOG_LENGTH = 0x8B84;
// The draw path.
inline constexpr GLenum GL_LINES = 0x0001;
// Each vertex after the second adds a triangle, so a rectangle takes 4 vertices instead of 6.
inline constexpr GLenum GL_TRIANGLE_STRIP = 0x0005;
inline constexpr GLenum GL_NEVER = 0x0200;
inline constexpr GLenum GL_LEQUAL = 0x0203;
// GL writes depth only while GL_DEPTH_TEST is enabled, so writing depth without comparing it needs
// the test on with this function.
inline constexpr GLenum GL_ALWAYS = 0x0207;
// GL reuses small numbers across groups: this equals GL_NO_ERROR, and GL_ONE equals GL_LINES. The
// parameter decides the meaning, and the compiler cannot catch a mix-up.
inline constexpr GLenum GL_ZERO = 0;
inline constexpr GLenum GL_ONE = 1;
inline constexpr GLenum GL_SRC_ALPHA = 0x0302;
// Paired with GL_SRC_ALPHA as the source factor this is ordinary transparency: alpha 0.25 takes a
// quarter of the new colour and three quarters of the old.
inline constexpr GLenum GL_ONE_MINUS_SRC_ALPHA = 0x0303;
inline constexpr GLenum GL_FRONT = 0x0404;
inline constexpr GLenum GL_BACK = 0x0405;
inline constexpr GLenum GL_CULL_FACE = 0x0B44;
inline constexpr GLenum GL_DEPTH_TEST = 0x0B71;
inline constexpr GLenum GL_BLEND = 0x0BE2;
// Shifts the depth of filled polygons; primitives drawn as GL_LINES are not affected.
inline constexpr GLenum GL_POLYGON_OFFSET_FILL = 0x8037;

using GLdouble = double;

using GLchar = char;

// X(return type, name, parameter list): every function the plugin calls, as "gl" + name.
#define QN_GL_FUNCTIONS(X)                                                                              \
  X(const GLubyte*, GetString, (GLenum name))                                                           \
  X(GLenum, GetError, ())                                                                               \
  X(void, Enable, (GLenum cap))                                                                         \
  X(void, Disable, (GLenum cap))                                                                        \
  X(GLboolean, IsEnabled, (GLenum cap))                                                                 \
  X(void, Scissor, (GLint x, GLint y, GLsizei width, GLsizei height))                                   \
  X(void, Viewport, (GLint x, GLint y, GLsizei width, GLsizei height))                                  \
  X(void, ClearColor, (GLfloat r, GLfloat g, GLfloat b, GLfloat a))                                     \
  X(void, Clear, (GLbitfield mask))                                                                     \
  X(void, Flush, ())                                                                                    \
  X(void, Finish, ())                                                                                   \
  X(void, PixelStorei, (GLenum name, GLint value))                                                      \
  X(void, ReadPixels, (GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type, void* data)) \
  X(void, PolygonOffset, (GLfloat factor, GLfloat units))                                               \
  X(void, GenTextures, (GLsizei n, GLuint * names))                                                     \
  X(void, DeleteTextures, (GLsizei n, const GLuint* names))                                             \
  X(void, BindTexture, (GLenum target, GLuint name))                                                    \
  X(void, ActiveTexture, (GLenum unit))                                                                 \
  X(void, TexParameteri, (GLenum target, GLenum name, GLint value))                                     \
  X(void, TexImage2D,                                                                                   \
    (GLenum target, GLint level, GLint internal_format, GLsizei w, GLsizei h, GLint border,             \
     GLenum format, GLenum type, const void* pixels))                                                   \
  X(void, GetIntegerv, (GLenum name, GLint * values))                                                   \
  X(GLuint, CreateShader, (GLenum type))                                                                \
  X(void, ShaderSource,                                                                                 \
    (GLuint shader, GLsizei count, const GLchar* const* strings, const GLint* lengths))                 \
  X(void, CompileShader, (GLuint shader))                                                               \
  X(void, GetShaderiv, (GLuint shader, GLenum name, GLint * value))                                     \
  X(void, GetShaderInfoLog, (GLuint shader, GLsizei size, GLsizei * length, GLchar * log))              \
  X(void, DeleteShader, (GLuint shader))                                                                \
  X(GLuint, CreateProgram, ())                                                                          \
  X(void, AttachShader, (GLuint program, GLuint shader))                                                \
  X(void, BindAttribLocation, (GLuint program, GLuint index, const GLchar* name))                       \
  X(void, LinkProgram, (GLuint program))                                                                \
  X(void, GetProgramiv, (GLuint program, GLenum name, GLint * value))                                   \
  X(void, GetProgramInfoLog, (GLuint program, GLsizei size, GLsizei * length, GLchar * log))            \
  X(void, DeleteProgram, (GLuint program))                                                              \
  X(void, UseProgram, (GLuint program))                                                                 \
  X(GLint, GetUniformLocation, (GLuint program, const GLchar* name))                                    \
  X(void, Uniform1i, (GLint location, GLint value))                                                     \
  X(void, Uniform1f, (GLint location, GLfloat value))                                                   \
  X(void, Uniform4f, (GLint location, GLfloat x, GLfloat y, GLfloat z, GLfloat w))                      \
  X(void, UniformMatrix4fv, (GLint location, GLsizei count, GLboolean transpose, const GLfloat* value)) \
  X(void, VertexAttribPointer,                                                                          \
    (GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride, const void* pointer)) \
  X(void, EnableVertexAttribArray, (GLuint index))                                                      \
  X(void, GenFramebuffers, (GLsizei n, GLuint * names))                                                 \
  X(void, DeleteFramebuffers, (GLsizei n, const GLuint* names))                                         \
  X(void, BindFramebuffer, (GLenum target, GLuint name))                                                \
  X(GLenum, CheckFramebufferStatus, (GLenum target))                                                    \
  X(void, GenRenderbuffers, (GLsizei n, GLuint * names))                                                \
  X(void, DeleteRenderbuffers, (GLsizei n, const GLuint* names))                                        \
  X(void, BindRenderbuffer, (GLenum target, GLuint name))                                               \
  X(void, RenderbufferStorage, (GLenum target, GLenum format, GLsizei width, GLsizei height))           \
  X(void, FramebufferRenderbuffer, (GLenum target, GLenum attachment, GLenum rb_target, GLuint rb))         \
  X(void, CullFace, (GLenum mode))                                                                      \
  X(void, DepthFunc, (GLenum func))                                                                     \
  X(void, DepthMask, (GLboolean flag))                                                                  \
  X(void, BlendFunc, (GLenum source, GLenum destination))                                               \
  X(void, LineWidth, (GLfloat width))                                                                   \
  X(void, DrawArrays, (GLenum mode, GLint first, GLsizei count))

// Functions only one kind of context has: the table holds null for the other kind.
#define QN_GL_OPTIONAL_FUNCTIONS(X)                       \
  X(void, DepthRangef, (GLfloat near_z, GLfloat far_z))   \
  X(void, DepthRange, (GLdouble near_z, GLdouble far_z))

// Used for the table's members, so a name added to either list gets a pointer. Which list it is in
// decides whether its absence fails the load.
#define QN_GL_ALL_FUNCTIONS(X) QN_GL_FUNCTIONS(X) QN_GL_OPTIONAL_FUNCTIONS(X)

// Each pointer starts null, so assigning a fresh value empties the table.
struct VideoGl {
// For Clear this expands to void(QN_GL_API* Clear)(GLbitfield mask) = nullptr. The member has no
// "gl" prefix; the loader adds it when it looks the name up.
#define QN_GL_MEMBER(ret, name, params) ret(QN_GL_API* name) params = nullptr;
  QN_GL_ALL_FUNCTIONS(QN_GL_MEMBER)
#undef QN_GL_MEMBER
};

// The loaded table; empty until video_gl_load succeeds.
extern VideoGl gl;

// Fills `gl` through `get_proc`. False when any function is missing: the table is then emptied and
// `missing` (when given) names the first function not found.
bool video_gl_load(void* (*get_proc)(const char* name), std::string* missing = nullptr);
// Empties the table (the context is gone).
void video_gl_unload();
