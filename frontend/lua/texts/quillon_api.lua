---@meta
-- The Quillon Lua scripting API, written for the Lua language server: editors read the annotations,
-- and every script runs this text before its own code. Run, it sets empty module tables and
-- placeholders (the host then puts the real functions in), the Quillon table, and the shims that
-- keep older scripts working.

--#region Modules

emu = {}
memory = {}
debugger = {}
wgui = {}
painter = {}
input = {}
joypad = {}
movie = {}
savestate = {}
iohelper = {}
avi = {}
hotkey = {}
action = {}
clipboard = {}
dialogs = {}

--#endregion

--#region Quillon

---The program's constants.
Quillon = {
    _VERSION = "1.5.0-8",
    _URL = "https://quillon.example",
    _DESCRIPTION = "Quillon Lua Scripting API",
    _LICENSE = "GPL-2.0-or-later",
    ---SDL 3 key codes, as key events and hotkeys give them.
    ---@enum Keycode
    keycode = {
        SDLK_UNKNOWN = 0x00000000,
        SDLK_RETURN = 0x0000000D,
        SDLK_ESCAPE = 0x0000001B,
        SDLK_BACKSPACE = 0x00000008,
        SDLK_TAB = 0x00000009,
        SDLK_SPACE = 0x00000020,
        SDLK_EXCLAIM = 0x00000021,
        SDLK_DBLAPOSTROPHE = 0x00000022,
        SDLK_HASH = 0x00000023,
        SDLK_DOLLAR = 0x00000024,
        SDLK_PERCENT = 0x00000025,
        SDLK_AMPERSAND = 0x00000026,
        SDLK_APOSTROPHE = 0x00000027,
        SDLK_LEFTPAREN = 0x00000028,
        SDLK_RIGHTPAREN = 0x00000029,
        SDLK_ASTERISK = 0x0000002A,
        SDLK_PLUS = 0x0000002B,
        SDLK_COMMA = 0x0000002C,
        SDLK_MINUS = 0x0000002D,
        SDLK_PERIOD = 0x0000002E,
        SDLK_SLASH = 0x0000002F,
        SDLK_0 = 0x00000030,
        SDLK_1 = 0x00000031,
        SDLK_2 = 0x00000032,
        SDLK_3 = 0x00000033,
        SDLK_4 = 0x00000034,
        SDLK_5 = 0x00000035,
        SDLK_6 = 0x00000036,
        SDLK_7 = 0x00000037,
        SDLK_8 = 0x00000038,
        SDLK_9 = 0x00000039,
        SDLK_COLON = 0x0000003A,
        SDLK_SEMICOLON = 0x0000003B,
        SDLK_LESS = 0x0000003C,
        SDLK_EQUALS = 0x0000003D,
        SDLK_GREATER = 0x0000003E,
        SDLK_QUESTION = 0x0000003F,
        SDLK_AT = 0x00000040,
        SDLK_LEFTBRACKET = 0x0000005B,
        SDLK_BACKSLASH = 0x0000005C,
        SDLK_RIGHTBRACKET = 0x0000005D,
        SDLK_CARET = 0x0000005E,
        SDLK_UNDERSCORE = 0x0000005F,
        SDLK_GRAVE = 0x00000060,
        SDLK_A = 0x00000061,
        SDLK_B = 0x00000062,
        SDLK_C = 0x00000063,
        SDLK_D = 0x00000064,
        SDLK_E = 0x00000065,
        SDLK_F = 0x00000066,
        SDLK_G = 0x00000067,
        SDLK_H = 0x00000068,
        SDLK_I = 0x00000069,
        SDLK_J = 0x0000006A,
        SDLK_K = 0x0000006B,
        SDLK_L = 0x0000006C,
        SDLK_M = 0x0000006D,
        SDLK_N = 0x0000006E,
        SDLK_O = 0x0000006F,
        SDLK_P = 0x00000070,
        SDLK_Q = 0x00000071,
        SDLK_R = 0x00000072,
        SDLK_S = 0x00000073,
        SDLK_T = 0x00000074,
        SDLK_U = 0x00000075,
        SDLK_V = 0x00000076,
        SDLK_W = 0x00000077,
        SDLK_X = 0x00000078,
        SDLK_Y = 0x00000079,
        SDLK_Z = 0x0000007A,
        SDLK_LEFTBRACE = 0x0000007B,
        SDLK_PIPE = 0x0000007C,
        SDLK_RIGHTBRACE = 0x0000007D,
        SDLK_TILDE = 0x0000007E,
        SDLK_DELETE = 0x0000007F,
        SDLK_PLUSMINUS = 0x000000B1,
        SDLK_CAPSLOCK = 0x40000039,
        SDLK_F1 = 0x4000003A,
        SDLK_F2 = 0x4000003B,
        SDLK_F3 = 0x4000003C,
        SDLK_F4 = 0x4000003D,
        SDLK_F5 = 0x4000003E,
        SDLK_F6 = 0x4000003F,
        SDLK_F7 = 0x40000040,
        SDLK_F8 = 0x40000041,
        SDLK_F9 = 0x40000042,
        SDLK_F10 = 0x40000043,
        SDLK_F11 = 0x40000044,
        SDLK_F12 = 0x40000045,
        SDLK_PRINTSCREEN = 0x40000046,
        SDLK_SCROLLLOCK = 0x40000047,
        SDLK_PAUSE = 0x40000048,
        SDLK_INSERT = 0x40000049,
        SDLK_HOME = 0x4000004A,
        SDLK_PAGEUP = 0x4000004B,
        SDLK_END = 0x4000004D,
        SDLK_PAGEDOWN = 0x4000004E,
        SDLK_RIGHT = 0x4000004F,
        SDLK_LEFT = 0x40000050,
        SDLK_DOWN = 0x40000051,
        SDLK_UP = 0x40000052,
        SDLK_NUMLOCKCLEAR = 0x40000053,
        SDLK_KP_DIVIDE = 0x40000054,
        SDLK_KP_MULTIPLY = 0x40000055,
        SDLK_KP_MINUS = 0x40000056,
        SDLK_KP_PLUS = 0x40000057,
        SDLK_KP_ENTER = 0x40000058,
        SDLK_KP_1 = 0x40000059,
        SDLK_KP_2 = 0x4000005A,
        SDLK_KP_3 = 0x4000005B,
        SDLK_KP_4 = 0x4000005C,
        SDLK_KP_5 = 0x4000005D,
        SDLK_KP_6 = 0x4000005E,
        SDLK_KP_7 = 0x4000005F,
        SDLK_KP_8 = 0x40000060,
        SDLK_KP_9 = 0x40000061,
        SDLK_KP_0 = 0x40000062,
        SDLK_KP_PERIOD = 0x40000063,
        SDLK_APPLICATION = 0x40000065,
        SDLK_POWER = 0x40000066,
        SDLK_KP_EQUALS = 0x40000067,
        SDLK_F13 = 0x40000068,
        SDLK_F14 = 0x40000069,
        SDLK_F15 = 0x4000006A,
        SDLK_F16 = 0x4000006B,
        SDLK_F17 = 0x4000006C,
        SDLK_F18 = 0x4000006D,
        SDLK_F19 = 0x4000006E,
        SDLK_F20 = 0x4000006F,
        SDLK_F21 = 0x40000070,
        SDLK_F22 = 0x40000071,
        SDLK_F23 = 0x40000072,
        SDLK_F24 = 0x40000073,
        SDLK_EXECUTE = 0x40000074,
        SDLK_HELP = 0x40000075,
        SDLK_MENU = 0x40000076,
        SDLK_SELECT = 0x40000077,
        SDLK_STOP = 0x40000078,
        SDLK_AGAIN = 0x40000079,
        SDLK_UNDO = 0x4000007A,
        SDLK_CUT = 0x4000007B,
        SDLK_COPY = 0x4000007C,
        SDLK_PASTE = 0x4000007D,
        SDLK_FIND = 0x4000007E,
        SDLK_MUTE = 0x4000007F,
        SDLK_VOLUMEUP = 0x40000080,
        SDLK_VOLUMEDOWN = 0x40000081,
        SDLK_KP_COMMA = 0x40000085,
        SDLK_KP_EQUALSAS400 = 0x40000086,
        SDLK_ALTERASE = 0x40000099,
        SDLK_SYSREQ = 0x4000009A,
        SDLK_CANCEL = 0x4000009B,
        SDLK_CLEAR = 0x4000009C,
        SDLK_PRIOR = 0x4000009D,
        SDLK_RETURN2 = 0x4000009E,
        SDLK_SEPARATOR = 0x4000009F,
        SDLK_OUT = 0x400000A0,
        SDLK_OPER = 0x400000A1,
        SDLK_CLEARAGAIN = 0x400000A2,
        SDLK_CRSEL = 0x400000A3,
        SDLK_EXSEL = 0x400000A4,
        SDLK_KP_00 = 0x400000B0,
        SDLK_KP_000 = 0x400000B1,
        SDLK_THOUSANDSSEPARATOR = 0x400000B2,
        SDLK_DECIMALSEPARATOR = 0x400000B3,
        SDLK_CURRENCYUNIT = 0x400000B4,
        SDLK_CURRENCYSUBUNIT = 0x400000B5,
        SDLK_KP_LEFTPAREN = 0x400000B6,
        SDLK_KP_RIGHTPAREN = 0x400000B7,
        SDLK_KP_LEFTBRACE = 0x400000B8,
        SDLK_KP_RIGHTBRACE = 0x400000B9,
        SDLK_KP_TAB = 0x400000BA,
        SDLK_KP_BACKSPACE = 0x400000BB,
        SDLK_KP_A = 0x400000BC,
        SDLK_KP_B = 0x400000BD,
        SDLK_KP_C = 0x400000BE,
        SDLK_KP_D = 0x400000BF,
        SDLK_KP_E = 0x400000C0,
        SDLK_KP_F = 0x400000C1,
        SDLK_KP_XOR = 0x400000C2,
        SDLK_KP_POWER = 0x400000C3,
        SDLK_KP_PERCENT = 0x400000C4,
        SDLK_KP_LESS = 0x400000C5,
        SDLK_KP_GREATER = 0x400000C6,
        SDLK_KP_AMPERSAND = 0x400000C7,
        SDLK_KP_DBLAMPERSAND = 0x400000C8,
        SDLK_KP_VERTICALBAR = 0x400000C9,
        SDLK_KP_DBLVERTICALBAR = 0x400000CA,
        SDLK_KP_COLON = 0x400000CB,
        SDLK_KP_HASH = 0x400000CC,
        SDLK_KP_SPACE = 0x400000CD,
        SDLK_KP_AT = 0x400000CE,
        SDLK_KP_EXCLAM = 0x400000CF,
        SDLK_KP_MEMSTORE = 0x400000D0,
        SDLK_KP_MEMRECALL = 0x400000D1,
        SDLK_KP_MEMCLEAR = 0x400000D2,
        SDLK_KP_MEMADD = 0x400000D3,
        SDLK_KP_MEMSUBTRACT = 0x400000D4,
        SDLK_KP_MEMMULTIPLY = 0x400000D5,
        SDLK_KP_MEMDIVIDE = 0x400000D6,
        SDLK_KP_PLUSMINUS = 0x400000D7,
        SDLK_KP_CLEAR = 0x400000D8,
        SDLK_KP_CLEARENTRY = 0x400000D9,
        SDLK_KP_BINARY = 0x400000DA,
        SDLK_KP_OCTAL = 0x400000DB,
        SDLK_KP_DECIMAL = 0x400000DC,
        SDLK_KP_HEXADECIMAL = 0x400000DD,
        SDLK_LCTRL = 0x400000E0,
        SDLK_LSHIFT = 0x400000E1,
        SDLK_LALT = 0x400000E2,
        SDLK_LGUI = 0x400000E3,
        SDLK_RCTRL = 0x400000E4,
        SDLK_RSHIFT = 0x400000E5,
        SDLK_RALT = 0x400000E6,
        SDLK_RGUI = 0x400000E7,
        SDLK_MODE = 0x40000101,
        SDLK_SLEEP = 0x40000102,
        SDLK_WAKE = 0x40000103,
        SDLK_CHANNEL_INCREMENT = 0x40000104,
        SDLK_CHANNEL_DECREMENT = 0x40000105,
        SDLK_MEDIA_PLAY = 0x40000106,
        SDLK_MEDIA_PAUSE = 0x40000107,
        SDLK_MEDIA_RECORD = 0x40000108,
        SDLK_MEDIA_FAST_FORWARD = 0x40000109,
        SDLK_MEDIA_REWIND = 0x4000010A,
        SDLK_MEDIA_NEXT_TRACK = 0x4000010B,
        SDLK_MEDIA_PREVIOUS_TRACK = 0x4000010C,
        SDLK_MEDIA_STOP = 0x4000010D,
        SDLK_MEDIA_EJECT = 0x4000010E,
        SDLK_MEDIA_PLAY_PAUSE = 0x4000010F,
        SDLK_MEDIA_SELECT = 0x40000110,
        SDLK_AC_NEW = 0x40000111,
        SDLK_AC_OPEN = 0x40000112,
        SDLK_AC_CLOSE = 0x40000113,
        SDLK_AC_EXIT = 0x40000114,
        SDLK_AC_SAVE = 0x40000115,
        SDLK_AC_PRINT = 0x40000116,
        SDLK_AC_PROPERTIES = 0x40000117,
        SDLK_AC_SEARCH = 0x40000118,
        SDLK_AC_HOME = 0x40000119,
        SDLK_AC_BACK = 0x4000011A,
        SDLK_AC_FORWARD = 0x4000011B,
        SDLK_AC_STOP = 0x4000011C,
        SDLK_AC_REFRESH = 0x4000011D,
        SDLK_AC_BOOKMARKS = 0x4000011E,
        SDLK_SOFTLEFT = 0x4000011F,
        SDLK_SOFTRIGHT = 0x40000120,
        SDLK_CALL = 0x40000121,
        SDLK_ENDCALL = 0x40000122,
        SDLK_LEFT_TAB = 0x20000001,
        SDLK_LEVEL5_SHIFT = 0x20000002,
        SDLK_MULTI_KEY_COMPOSE = 0x20000003,
        SDLK_LMETA = 0x20000004,
        SDLK_RMETA = 0x20000005,
        SDLK_LHYPER = 0x20000006,
        SDLK_RHYPER = 0x20000007,
    },
    ---@enum MouseButton
    mousebutton = {
        SDL_BUTTON_LMASK = 1,
        SDL_BUTTON_MMASK = 2,
        SDL_BUTTON_RMASK = 4,
        SDL_BUTTON_X1MASK = 8,
        SDL_BUTTON_X2MASK = 16,
    },
    ---The result codes of the emulator's operations.
    ---@enum CoreResult
    result = {
        res_ok = 0,
        res_cancelled = 1,
        vcr_invalid_format = 2,
        vcr_bad_file = 3,
        vcr_cheat_write_failed = 4,
        vcr_invalid_controllers = 5,
        vcr_invalid_savestate = 6,
        vcr_invalid_frame = 7,
        vcr_no_matching_rom = 8,
        vcr_idle = 9,
        vcr_not_from_this_movie = 10,
        vcr_invalid_version = 11,
        vcr_needs_playback_or_recording = 12,
        vcr_needs_playback = 13,
        vcr_invalid_start_type = 14,
        vcr_warp_modify_already_running = 15,
        vcr_warp_modify_needs_recording_task = 16,
        vcr_warp_modify_empty_input_buffer = 17,
        vcr_seek_savestate_load_failed = 18,
        vcr_seek_savestate_interval_zero = 19,
        vcr_seek_string_malformed = 20,
        vr_no_matching_rom = 21,
        vr_plugin_error = 22,
        vr_rom_invalid = 23,
        vr_not_running = 24,
        vr_file_open_failed = 25,
        st_core_not_launched = 26,
        st_not_found = 27,
        st_file_write_error = 28,
        st_decompression_error = 29,
        st_event_queue_too_long = 30,
        st_invalid_registers = 31,
        pl_load_library_failed = 32,
        pl_no_get_dll_info = 33,
        in_missing_component = 34,
    },
    ---Windows virtual-key codes, kept for older scripts.
    ---@enum VKeycode
    VKeycodes = {
        VK_LBUTTON = 0x01,
        VK_RBUTTON = 0x02,
        VK_CANCEL = 0x03,
        VK_MBUTTON = 0x04,
        VK_XBUTTON1 = 0x05,
        VK_XBUTTON2 = 0x06,
        VK_BACK = 0x08,
        VK_TAB = 0x09,
        VK_CLEAR = 0x0C,
        VK_RETURN = 0x0D,
        VK_SHIFT = 0x10,
        VK_CONTROL = 0x11,
        VK_MENU = 0x12,
        VK_PAUSE = 0x13,
        VK_CAPITAL = 0x14,
        VK_KANA = 0x15,
        VK_HANGUL = 0x15,
        VK_IME_ON = 0x16,
        VK_JUNJA = 0x17,
        VK_FINAL = 0x18,
        VK_HANJA = 0x19,
        VK_KANJI = 0x19,
        VK_IME_OFF = 0x1A,
        VK_ESCAPE = 0x1B,
        VK_CONVERT = 0x1C,
        VK_NONCONVERT = 0x1D,
        VK_ACCEPT = 0x1E,
        VK_MODECHANGE = 0x1F,
        VK_SPACE = 0x20,
        VK_PRIOR = 0x21,
        VK_NEXT = 0x22,
        VK_END = 0x23,
        VK_HOME = 0x24,
        VK_LEFT = 0x25,
        VK_UP = 0x26,
        VK_RIGHT = 0x27,
        VK_DOWN = 0x28,
        VK_SELECT = 0x29,
        VK_PRINT = 0x2A,
        VK_EXECUTE = 0x2B,
        VK_SNAPSHOT = 0x2C,
        VK_INSERT = 0x2D,
        VK_DELETE = 0x2E,
        VK_HELP = 0x2F,
        VK_0 = 0x30,
        VK_1 = 0x31,
        VK_2 = 0x32,
        VK_3 = 0x33,
        VK_4 = 0x34,
        VK_5 = 0x35,
        VK_6 = 0x36,
        VK_7 = 0x37,
        VK_8 = 0x38,
        VK_9 = 0x39,
        VK_A = 0x41,
        VK_B = 0x42,
        VK_C = 0x43,
        VK_D = 0x44,
        VK_E = 0x45,
        VK_F = 0x46,
        VK_G = 0x47,
        VK_H = 0x48,
        VK_I = 0x49,
        VK_J = 0x4A,
        VK_K = 0x4B,
        VK_L = 0x4C,
        VK_M = 0x4D,
        VK_N = 0x4E,
        VK_O = 0x4F,
        VK_P = 0x50,
        VK_Q = 0x51,
        VK_R = 0x52,
        VK_S = 0x53,
        VK_T = 0x54,
        VK_U = 0x55,
        VK_V = 0x56,
        VK_W = 0x57,
        VK_X = 0x58,
        VK_Y = 0x59,
        VK_Z = 0x5A,
        VK_LWIN = 0x5B,
        VK_RWIN = 0x5C,
        VK_APPS = 0x5D,
        VK_SLEEP = 0x5F,
        VK_NUMPAD0 = 0x60,
        VK_NUMPAD1 = 0x61,
        VK_NUMPAD2 = 0x62,
        VK_NUMPAD3 = 0x63,
        VK_NUMPAD4 = 0x64,
        VK_NUMPAD5 = 0x65,
        VK_NUMPAD6 = 0x66,
        VK_NUMPAD7 = 0x67,
        VK_NUMPAD8 = 0x68,
        VK_NUMPAD9 = 0x69,
        VK_MULTIPLY = 0x6A,
        VK_ADD = 0x6B,
        VK_SEPARATOR = 0x6C,
        VK_SUBTRACT = 0x6D,
        VK_DECIMAL = 0x6E,
        VK_DIVIDE = 0x6F,
        VK_F1 = 0x70,
        VK_F2 = 0x71,
        VK_F3 = 0x72,
        VK_F4 = 0x73,
        VK_F5 = 0x74,
        VK_F6 = 0x75,
        VK_F7 = 0x76,
        VK_F8 = 0x77,
        VK_F9 = 0x78,
        VK_F10 = 0x79,
        VK_F11 = 0x7A,
        VK_F12 = 0x7B,
        VK_F13 = 0x7C,
        VK_F14 = 0x7D,
        VK_F15 = 0x7E,
        VK_F16 = 0x7F,
        VK_F17 = 0x80,
        VK_F18 = 0x81,
        VK_F19 = 0x82,
        VK_F20 = 0x83,
        VK_F21 = 0x84,
        VK_F22 = 0x85,
        VK_F23 = 0x86,
        VK_F24 = 0x87,
        VK_NUMLOCK = 0x90,
        VK_SCROLL = 0x91,
        VK_LSHIFT = 0xA0,
        VK_RSHIFT = 0xA1,
        VK_LCONTROL = 0xA2,
        VK_RCONTROL = 0xA3,
        VK_LMENU = 0xA4,
        VK_RMENU = 0xA5,
        VK_BROWSER_BACK = 0xA6,
        VK_BROWSER_FORWARD = 0xA7,
        VK_BROWSER_REFRESH = 0xA8,
        VK_BROWSER_STOP = 0xA9,
        VK_BROWSER_SEARCH = 0xAA,
        VK_BROWSER_FAVORITES = 0xAB,
        VK_BROWSER_HOME = 0xAC,
        VK_VOLUME_MUTE = 0xAD,
        VK_VOLUME_DOWN = 0xAE,
        VK_VOLUME_UP = 0xAF,
        VK_MEDIA_NEXT_TRACK = 0xB0,
        VK_MEDIA_PREV_TRACK = 0xB1,
        VK_MEDIA_STOP = 0xB2,
        VK_MEDIA_PLAY_PAUSE = 0xB3,
        VK_LAUNCH_MAIL = 0xB4,
        VK_LAUNCH_MEDIA_SELECT = 0xB5,
        VK_LAUNCH_APP1 = 0xB6,
        VK_LAUNCH_APP2 = 0xB7,
        VK_OEM_1 = 0xBA,
        VK_OEM_PLUS = 0xBB,
        VK_OEM_COMMA = 0xBC,
        VK_OEM_MINUS = 0xBD,
        VK_OEM_PERIOD = 0xBE,
        VK_OEM_2 = 0xBF,
        VK_OEM_3 = 0xC0,
        VK_OEM_4 = 0xDB,
        VK_OEM_5 = 0xDC,
        VK_OEM_6 = 0xDD,
        VK_OEM_7 = 0xDE,
        VK_OEM_8 = 0xDF,
        VK_OEM_102 = 0xE2,
        VK_PROCESSKEY = 0xE5,
        VK_PACKET = 0xE7,
        VK_ATTN = 0xF6,
        VK_CRSEL = 0xF7,
        VK_EXSEL = 0xF8,
        VK_EREOF = 0xF9,
        VK_PLAY = 0xFA,
        VK_ZOOM = 0xFB,
        VK_NONAME = 0xFC,
        VK_PA1 = 0xFD,
        VK_OEM_CLEAR = 0xFE,
    },
    ---@enum CoreSpeedMode
    CoreSpeedMode = {
        Normal = 0,
        FastForward = 1,
        UltraFastForward = 2,
    },
}

--#endregion

--#region emu

---Writes the message and a line break to the script's console.
---@param message string|number
function emu.console(message) end

---Shows the message in the status bar's notification section.
---@param message string|number
function emu.statusbar(message) end

---The script's value of a hint (its default when unset).
---@param hint string
---@return string
function emu.get_hint(hint) end

---@param hint string
---@param value string
function emu.set_hint(hint, value) end

---A desktop preference: "theme", "accent_color", "lang", "reduced_motion", "high_contrast" or
---"caret_blink_time".
---@param pref string
---@return any
function emu.get_pref(pref) end

---Calls f at each vertical interrupt; unregister removes it again.
---@param f function
---@param unregister? boolean
function emu.atvi(f, unregister) end

---Calls f after each overlay repaint, for GDI drawing; unregister removes it again.
---@param f function
---@param unregister? boolean
function emu.atupdatescreen(f, unregister) end

---Calls f at each overlay repaint, inside a painter scope; unregister removes it again.
---@param f function
---@param unregister? boolean
function emu.atpaint(f, unregister) end

---Calls f at each controller-input event, with the 0-based port; unregister removes it again.
---@param f function
---@param unregister? boolean
function emu.atinput(f, unregister) end

---Calls f when the script stops; unregister removes it again.
---@param f function
---@param unregister? boolean
function emu.atstop(f, unregister) end

---Calls f for WM_MOUSEWHEEL of the main window (window, message, wParam, lParam); unregister removes it again.
---@param f function
---@param unregister? boolean
function emu.atwindowmessage(f, unregister) end

---Calls f at the interval event (also while paused) and at each vertical interrupt; unregister removes it again.
---@param f function
---@param unregister? boolean
function emu.atinterval(f, unregister) end

---Calls f when movie playback starts; unregister removes it again.
---@param f function
---@param unregister? boolean
function emu.atplaymovie(f, unregister) end

---Calls f when the movie stops; unregister removes it again.
---@param f function
---@param unregister? boolean
function emu.atstopmovie(f, unregister) end

---Calls f after a savestate was loaded; unregister removes it again.
---@param f function
---@param unregister? boolean
function emu.atloadstate(f, unregister) end

---Calls f after a savestate was saved; unregister removes it again.
---@param f function
---@param unregister? boolean
function emu.atsavestate(f, unregister) end

---Calls f after a reset; unregister removes it again.
---@param f function
---@param unregister? boolean
function emu.atreset(f, unregister) end

---Calls f when a seek completes; unregister removes it again.
---@param f function
---@param unregister? boolean
function emu.atseekcompleted(f, unregister) end

---Calls f when the warp-modify status changes, with the status; unregister removes it again.
---@param f function
---@param unregister? boolean
function emu.atwarpmodifystatuschanged(f, unregister) end

---Calls f for a keyboard event of the main window, with a key event table; unregister removes it again.
---@param f function
---@param unregister? boolean
function emu.atkey(f, unregister) end

---Calls f for a mouse event of the main window, with a mouse event table; unregister removes it again.
---@param f function
---@param unregister? boolean
function emu.atmouse(f, unregister) end

---The movie's current VI; -1 without a movie.
---@return integer
function emu.framecount() end

---The movie's current sample.
---@return integer
function emu.samplecount() end

---The number of input polls at which some script had an atinput function.
---@return integer
function emu.inputcount() end

---The program's name and version ("Quillon 1.5.0-8"); the version alone when type is above 0.
---@param type? number
---@return string
function emu.getversion(type) end

---Pauses emulation; true resumes it.
---@param pause? boolean
function emu.pause(pause) end

---@return boolean
function emu.getpause() end

---The speed limit in percent.
---@return integer
function emu.getspeed() end

---@return CoreSpeedMode
function emu.get_speed_mode() end

---@param mode CoreSpeedMode
function emu.set_speed_mode(mode) end

---Sets the speed limit in percent (at least 1) and applies it at once.
---@param speed_limit integer
function emu.speed(speed_limit) end

---"normal" stores a speed limit of 100 %, anything else 10000 %, applied at the next recomputation.
---@param mode string
function emu.speedmode(mode) end

---The host address of a memory block ("rdram", "SP_DMEM", "PIF_RAM", a register block...).
---@param address string
---@return integer
function emu.getaddress(address) end

---Saves a screenshot into the folder.
---@param dir string
function emu.screenshot(dir) end

---Starts playing a sound file.
---@param file_path string
function emu.play_sound(file_path) end

---@return boolean
function emu.ismainwindowinforeground() end

--#endregion

--#region debugger

---@class CPUState
---@field address integer
---@field opcode integer

---Calls callback(state) before the CPU executes the instruction at address (Pure Interpreter
---only; the address as the program counter, zero-extended). Returns the breakpoint's id.
---@param address integer
---@param callback fun(state: CPUState)
---@return integer
function debugger.add_breakpoint(address, callback) end

---Removes one of this script's breakpoints; other ids change nothing.
---@param id integer
function debugger.remove_breakpoint(id) end

---The instruction as text: the mnemonic, a blank and the operands.
---@param state CPUState
---@return string
function debugger.disassemble(state) end

--#endregion

--#region wgui

---Colours are strings: "#RGB", "#RRGGBB", "#RGBA", "#RRGGBBAA" (the forms with alpha only for the
---functions ending in "a") or one of the names white, black, clear, gray, red, orange, yellow,
---chartreuse, green, teal, cyan, blue, purple. Unknown forms give black. Drawing in the colour
---#FF00FF (255, 0, 255) erases: that colour is transparent on screen.
---@alias color string

---@class WguiSize
---@field width integer
---@field height integer

---@class WguiTextRect
---@field l integer?
---@field t integer?
---@field r integer?
---@field b integer?
---@field w integer?
---@field h integer?

---Sets the fill brush; "null" fills nothing.
---@param color color
function wgui.setbrush(color) end

---Sets the outline pen; "null" draws no outline.
---@param color color
---@param width number?
function wgui.setpen(color, width) end

---Sets the text colour.
---@param color color
function wgui.setcolor(color) end

---Sets the text background colour; "null" makes the background transparent.
---@param color color
function wgui.setbk(color) end

---Sets the text font; style letters: "a" antialiased, "b" bold, "i" italic, "s" strike-out,
---"u" underline.
---@param size number
---@param font string?
---@param style string?
function wgui.setfont(size, font, style) end

---Draws the text in one line at (x, y).
---@param x number
---@param y number
---@param text string
function wgui.text(x, y, text) end

---Draws the text in the rectangle {l, t} (unclipped), {l, t, r, b} or {l, t, w, h} (clipped).
---Format letters: "b" bottom, "c" centre, "e" ellipsis, "n" no wrapping, "r" right, "s" single
---line, "v" vertical centre.
---@param text string
---@param rect WguiTextRect
---@param format string?
function wgui.drawtext(text, rect, format) end

---Draws the text in the rectangle with the system's text-format flags.
---@param text string
---@param format integer
---@param left integer
---@param top integer
---@param right integer
---@param bottom integer
function wgui.drawtextalt(text, format, left, top, right, bottom) end

---The size of the text in one line in the current font.
---@param text string
---@return WguiSize
function wgui.gettextextent(text) end

---Draws a rectangle with the brush and pen, with rounded corners when given.
---@param left number
---@param top number
---@param right number
---@param bottom number
---@param rounded_width number?
---@param rounded_height number?
function wgui.rect(left, top, right, bottom, rounded_width, rounded_height) end

---Fills the rectangle with the colour (each component's low 8 bits).
---@param left number
---@param top number
---@param right number
---@param bottom number
---@param red number
---@param green number
---@param blue number
function wgui.fillrect(left, top, right, bottom, red, green, blue) end

---Fills the rectangle with a colour that may be translucent.
---@param x number
---@param y number
---@param w number
---@param h number
---@param color color
function wgui.fillrecta(x, y, w, h, color) end

---Fills the ellipse in the rectangle with a colour that may be translucent.
---@param x number
---@param y number
---@param w number
---@param h number
---@param color color
function wgui.fillellipsea(x, y, w, h, color) end

---Fills the polygon of up to 255 points {{x, y}, ...} with the colour.
---@param points integer[][]
---@param alpha integer
---@param red integer
---@param green integer
---@param blue integer
function wgui.fillpolygona(points, alpha, red, green, blue) end

---Loads an image file; returns its index.
---@param path string
---@return integer
function wgui.loadimage(path) end

---Deletes the image; 0 deletes every image.
---@param idx integer
function wgui.deleteimage(idx) end

---Saves the image in the format of the path's extension; true on success.
---@param idx integer
---@param path string
---@return boolean
function wgui.saveimage(idx, path) end

---Draws the image at its size at (x, y).
---@param idx integer
---@param x number
---@param y number
function wgui.drawimage(idx, x, y) end

---Draws the image scaled by s at (x, y).
---@param idx integer
---@param x number
---@param y number
---@param s number
function wgui.drawimage(idx, x, y, s) end

---Draws the image stretched to w × h at (x, y).
---@param idx integer
---@param x number
---@param y number
---@param w number
---@param h number
function wgui.drawimage(idx, x, y, w, h) end

---Draws the source rectangle of the image into (x, y, w, h), rotated by rotate degrees about its
---centre.
---@param idx integer
---@param x number
---@param y number
---@param w number
---@param h number
---@param srcx number
---@param srcy number
---@param srcw number
---@param srch number
---@param rotate number
function wgui.drawimage(idx, x, y, w, h, srcx, srcy, srcw, srch, rotate) end

---Copies the main window's picture into a new image; returns its index.
---@return integer
function wgui.loadscreen() end

---Forgets the picture wgui.loadscreen copied.
function wgui.loadscreenreset() end

---The image's size in pixels.
---@param idx integer
---@return WguiSize
function wgui.getimageinfo(idx) end

---Draws the ellipse in the rectangle with the brush and pen.
---@param left number
---@param top number
---@param right number
---@param bottom number
function wgui.ellipse(left, top, right, bottom) end

---Draws the polygon of up to 255 points {{x, y}, ...} with the brush and pen.
---@param points integer[][]
function wgui.polygon(points) end

---Draws a line with the pen.
---@param x1 number
---@param y1 number
---@param x2 number
---@param y2 number
function wgui.line(x1, y1, x2, y2) end

---The main window's client size.
---@return WguiSize
function wgui.info() end

---Resizes the main window so that its client area is w × h.
---@param w integer
---@param h integer
function wgui.resize(w, h) end

---Clips drawing to the rectangle.
---@param x integer
---@param y integer
---@param w integer
---@param h integer
function wgui.setclip(x, y, w, h) end

---Removes the clip rectangle.
function wgui.resetclip() end

--#endregion

--#region input

---The keys held (lock keys: on) as name = true, and xmouse, ymouse (client coordinates) and ywmouse
---(the sign of the last wheel turn).
---@return table
function input.get() end

---The keys of t1 that t2 lacks, each = true.
---@param t1 table?
---@param t2 table
---@return table
function input.diff(t1, t2) end

---Asks the user for a text; nil when cancelled.
---@param title? string
---@param placeholder? string
---@return string?
function input.prompt(title, placeholder) end

---The keyboard's name of a virtual-key code, or nil.
---@param key integer
---@return string?
function input.get_key_name_text(key) end

--#endregion

--#region joypad

---@class JoypadInputs
---@field right boolean
---@field left boolean
---@field down boolean
---@field up boolean
---@field start boolean
---@field Z boolean
---@field B boolean
---@field A boolean
---@field Cright boolean
---@field Cleft boolean
---@field Cdown boolean
---@field Cup boolean
---@field R boolean
---@field L boolean
---@field X integer
---@field Y integer

---The last input of a controller (port 1 to 4, default 1).
---@param port? integer
---@return JoypadInputs
function joypad.get(port) end

---Replaces the whole input of the port's next poll (port 1 to 4, default 1); fields left out are
---released and centred.
---@param port integer|JoypadInputs
---@param inputs? JoypadInputs
---@return JoypadInputs
function joypad.set(port, inputs) end

---The same as emu.inputcount.
---@return integer
function joypad.count() end

--#endregion

--#region savestate

---Saves ("save") or loads ("load") the file; callback(result, data) runs once the core is done
---(result 0: success).
---@param path string
---@param job "save"|"load"
---@param callback fun(result: integer, data: string)
---@param ignore_warnings? boolean
function savestate.do_file(path, job, callback, ignore_warnings) end

---Saves or loads the running ROM's slot 1 to 10.
---@param slot integer
---@param job "save"|"load"
---@param callback fun(result: integer, data: string)
---@param ignore_warnings? boolean
function savestate.do_slot(slot, job, callback, ignore_warnings) end

---Saves to memory (the state arrives as the callback's data) or loads from buffer.
---@param buffer string?
---@param job "save"|"load"
---@param callback fun(result: integer, data: string)
---@param ignore_warnings? boolean
function savestate.do_memory(buffer, job, callback, ignore_warnings) end

--#endregion

--#region painter

---The painter of the innermost running painter scope: the screen's in an emu.atpaint callback, the
---image's in a PainterImage:paint callback.
---@return Painter
function painter.current() end

---A transparent image; each size is rounded up and must be a positive 32-bit integer.
---@param width number
---@param height number
---@return PainterImage
function painter.new_image(width, height) end

---Decodes an image file (its first frame); nil and a message when it cannot be decoded.
---@param path string
---@return PainterImage?
---@return string?
function painter.load_image(path) end

---Decodes image bytes (the format is found from the data); nil and a message when they cannot be decoded.
---@param data string
---@return PainterImage?
---@return string?
function painter.decode_image(data) end

---The decodable image formats: "bmp", "png", "ico", "jpeg", "gif", "tiff", "wdp".
---@return string[]
function painter.image_formats() end

---The script's target painting rate, or nil when it paints at the display's rate.
---@return number?
function painter.get_target_fps() end

---Sets the target painting rate (a finite number above 0; others are ignored), or clears it with nil.
---@param target_fps number?
function painter.set_target_fps(target_fps) end

---Measures text as Painter:text lays it out: {w, h, line_count, baseline, truncated}. Constraints:
---w, h (numbers), wrap ("word" when w is given, else "none"; or "character"), max_lines (integer).
---@param text string
---@param style table
---@param constraints? table
---@return table
function painter.measure_text(text, style, constraints) end

---The 1-based byte index of the text at a point of its layout box: {index, line, inside}. Options:
---w, h, wrap, overflow, clip (default true), fit, align_x, align_y.
---@param text string
---@param x number
---@param y number
---@param style table
---@param options? table
---@return table
function painter.hittest_text_position(text, x, y, style, options) end

---The point of a 1-based byte index of the text in its layout box: {x, y, line}. Options as for
---painter.hittest_text_position.
---@param text string
---@param index integer
---@param style table
---@param options? table
---@return table
function painter.hittest_text_index(text, index, style, options) end

---The same function as painter.hittest_text_index.
---@param text string
---@param index integer
---@param style table
---@param options? table
---@return table
function painter.hitest_text_index(text, index, style, options) end

--#endregion

--#region movie

---Turns read-only on and starts playing the movie; returns 0 at once (3 without a path). A start
---that fails is reported to the user; emu.atplaymovie tells when playback began.
---@param path string
---@return integer
function movie.play(path) end

---Ends the movie task.
---@return integer
function movie.stop() end

---The movie's path; an error without a movie.
---@return string
function movie.get_filename() end

---@return boolean
function movie.get_readonly() end

---@param readonly boolean
function movie.set_readonly(readonly) end

---Seeks to a sample: "+n"/"-n" relative, "^n" from the end, "n" absolute.
---@param str string
---@param pause_at_end boolean
---@return integer
function movie.begin_seek(str, pause_at_end) end

function movie.stop_seek() end

---@return boolean
function movie.is_seeking() end

---{current sample, seek target sample} (-1 while no seek runs).
---@return integer[]
function movie.get_seek_completion() end

---Rewrites the recording's input from a list of inputs tables. Kept for compatibility: X fills the
---sample's byte 3 and Y its byte 2, crossed over from joypad.set.
---@param inputs JoypadInputs[]
---@return integer
function movie.begin_warp_modify(inputs) end

--#endregion

--#region memory

---A 64-bit value as two 32-bit halves: [1] the high half, [2] the low half.
---@alias qword integer[]

---Addresses keep their low 23 bits (KSEG0, KSEG1 and physical addresses reach the same byte);
---accesses that would run past the end of RDRAM raise "address out of bounds".

---The low 32 bits of n as a single-precision float.
---@param n number
---@return number
function memory.inttofloat(n) end

---The 64 bits of the qword as a double.
---@param n qword
---@return number
function memory.inttodouble(n) end

---The 32 bits of n rounded to single precision.
---@param n number
---@return integer
function memory.floattoint(n) end

---The 64 bits of the double n.
---@param n number
---@return qword
function memory.doubletoint(n) end

---The unsigned 64-bit value of the qword as a number.
---@param n qword
---@return number
function memory.qwordtonumber(n) end

---@param address integer
---@return integer
function memory.readbyte(address) end

---@param address integer
---@return integer
function memory.readbytesigned(address) end

---Reads a 16-bit halfword.
---@param address integer
---@return integer
function memory.readword(address) end

---@param address integer
---@return integer
function memory.readwordsigned(address) end

---Reads a 32-bit word.
---@param address integer
---@return integer
function memory.readdword(address) end

---@param address integer
---@return integer
function memory.readdwordsigned(address) end

---Reads 8 bytes: [1] the word at address + 4, [2] the word at address.
---@param address integer
---@return qword
function memory.readqword(address) end

---The same function as readqword (both halves unsigned).
---@param address integer
---@return qword
function memory.readqwordsigned(address) end

---@param address integer
---@return number
function memory.readfloat(address) end

---@param address integer
---@return number
function memory.readdouble(address) end

---Reads 1, 2, 4 or 8 bytes; a negative size reads the signed form (8 and -8 alike).
---@param address integer
---@param size integer
---@return integer|qword
function memory.readsize(address, size) end

---@param address integer
---@param data integer
function memory.writebyte(address, data) end

---@param address integer
---@param data integer
function memory.writeword(address, data) end

---@param address integer
---@param data integer
function memory.writedword(address, data) end

---@param address integer
---@param data qword
function memory.writeqword(address, data) end

---@param address integer
---@param data number
function memory.writefloat(address, data) end

---@param address integer
---@param data number
function memory.writedouble(address, data) end

---Writes 1, 2, 4 or 8 bytes (the sign of size makes no difference); data is a qword for 8.
---@param address integer
---@param size integer
---@param data integer|qword
function memory.writesize(address, size, data) end

---Rebuilds the precompiled block holding addr from the current memory.
---@param addr integer
function memory.recompile(addr) end

---Marks every precompiled block for rebuilding when it next runs.
function memory.recompilenextall() end

--#endregion

--#region iohelper

---Shows a modal open (type 0) or save (any other type) dialog with the filter; the chosen path, or
---the empty string when cancelled. Emulation is paused while the dialog is up.
---@param filter string
---@param type integer
---@return string
function iohelper.filediag(filter, type) end

--#endregion

--#region avi

---Starts a capture to the file with the configured encoder.
---@param filename string
function avi.startcapture(filename) end

---Stops the running capture.
function avi.stopcapture() end

--#endregion

--#region hotkey

---Asks the user for a hotkey: its legacy table ({key, ctrl, shift, alt}) and its hotkey table, or
---nil, nil when cancelled.
---@param caption string
---@return table?, table?
function hotkey.prompt(caption) end

--#endregion

--#region action

---Adds an action of the script's own: {path, params?, on_press?, on_release?, get_display_name?,
---get_enabled?, get_active?}. Stopping the script removes it.
---@param params table
---@return boolean
function action.add(params) end

---Removes the actions the filter selects; their paths.
---@param filter string
---@return string[]
function action.remove(filter) end

---@param path string
---@param hotkey table
---@param overwrite_existing? boolean
---@return boolean
function action.associate_hotkey(path, hotkey, overwrite_existing) end

function action.begin_batch_work() end

function action.end_batch_work() end

---@param filter string
function action.notify_display_name_changed(filter) end

---@param filter string
function action.notify_enabled_changed(filter) end

---@param filter string
function action.notify_active_changed(filter) end

---@param filter string
---@param ignore_override? boolean
---@return string
function action.get_display_name(filter, ignore_override) end

---@param path string
---@return boolean
function action.get_enabled(path) end

---@param path string
---@return boolean
function action.get_active(path) end

---@param path string
---@return boolean
function action.get_activatability(path) end

---The action's parameters: {key, name}, and the functions of the script's own actions.
---@param path string
---@return table[]
function action.get_params(path) end

---@param filter string
---@return string[]
function action.get_actions_matching_filter(filter) end

---Presses (or with `up` releases) the action, with its parameters' values.
---@param path string
---@param up? boolean
---@param release_on_repress? boolean
---@param params? table<string, string>
function action.invoke(path, up, release_on_repress, params) end

---Locks the listed hotkeys (all for none), or unlocks every hotkey.
---@param lock boolean
---@param hotkeys? table[]
function action.lock_hotkeys(lock, hotkeys) end

---@return boolean
function action.get_hotkeys_locked() end

---@return table[]?
function action.get_locked_hotkeys() end

--#endregion

--#region clipboard

---@param type "text"
---@return string?
function clipboard.get(type) end

---@return string?
function clipboard.get_content_type() end

---@param type "text"
---@param value string
---@return boolean
function clipboard.set(type, value) end

---@return boolean
function clipboard.clear() end

--#endregion

--#region dialogs

---Shows a notification.
---@param content string
---@param title? string
---@param type? "error"|"warn"|"info"
function dialogs.show_notification(content, title, type) end

--#endregion

--#region Global functions

---Prints its arguments to the script's console, separated by tabs, each rendered by the inspect
---library (strings without their quotes).
---@param ... any
function print(...) end

---Renders its arguments like print, on one line each, separated by tabs.
---@param ... any
---@return string
---@nodiscard
function tostringex(...) end

---Stops the script, as an error "Stop requested" does.
function stop() end

---Closes the program as if the user closed its main window; the script runs on until then.
---@param code? any ignored
function os.exit(code) end

--#endregion

--#region Shims

function __quillon_apply_shims()
    printx = print
    table.getn = table.getn or function(t) return #t end
    unpack = unpack or table.unpack
    math.atan2 = math.atan2 or function(y, x)
        if x > 0 then
            return math.atan(y / x)
        elseif x < 0 then
            if y >= 0 then
                return math.atan(y / x) + math.pi
            end
            return math.atan(y / x) - math.pi
        elseif y > 0 then
            return math.pi / 2
        elseif y < 0 then
            return -math.pi / 2
        end
        return 0
    end
    math.pow = math.pow or function(x, y) return x ^ y end

    local function deprecated(text)
        return function() print(text) end
    end

    emu.debugview = print
    emu.setgfx = function(_) end
    emu.isreadonly = movie.get_readonly
    emu.getsystemmetrics = deprecated("emu.getsystemmetrics has been deprecated")
    movie.playmovie = movie.play
    movie.stopmovie = movie.stop
    movie.getmoviefilename = movie.get_filename
    movie.isreadonly = movie.get_readonly
    movie.begin_seek_to = deprecated("movie.begin_seek_to has been deprecated, use movie.begin_seek instead")
    movie.get_seek_info = deprecated("movie.get_seek_info has been deprecated, use movie.begin_seek instead")
    input.map_virtual_key_ex = deprecated("input.map_virtual_key_ex has been deprecated")
    memory.recompilenow = memory.recompile
    memory.recompilenext = memory.recompile
    emu.get_ff = function()
        return emu.get_speed_mode() ~= Quillon.CoreSpeedMode.Normal
    end
    emu.set_ff = function(fast)
        emu.set_speed_mode(fast and Quillon.CoreSpeedMode.FastForward or Quillon.CoreSpeedMode.Normal)
    end
    savestate.savefile = function(name)
        savestate.do_file(name, "save", function() end)
    end
    savestate.loadfile = function(name)
        savestate.do_file(name, "load", function() end)
    end

    -- emu.atdrawd2d and the d2d module: drawing through the painter of the current atpaint.
    local draw_functions = {}
    local dispatcher_registered = false
    local active_painter = nil

    emu.atdrawd2d = function(f, unregister)
        if type(f) ~= "function" then
            error("emu.atdrawd2d expects a function", 2)
        end
        if unregister then
            for i, g in ipairs(draw_functions) do
                if g == f then
                    table.remove(draw_functions, i)
                    return
                end
            end
            error("attempt to unregister an unregistered emu.atdrawd2d callback", 2)
        end
        if not dispatcher_registered then
            emu.atpaint(function()
                active_painter = painter.current()
                local copy = { table.unpack(draw_functions) }
                local ok, err = pcall(function()
                    for _, g in ipairs(copy) do
                        g()
                    end
                end)
                active_painter = nil
                if not ok then
                    error(err, 0)
                end
            end)
            dispatcher_registered = true
        end
        draw_functions[#draw_functions + 1] = f
    end

    local brushes = { [0] = { r = 1, g = 1, b = 1, a = 1 } }
    local next_brush = 1
    local images = {}
    local next_image = 1

    -- An emu.atdrawd2d function or a d2d.draw_to_image callback draws on the painter the shim set; a
    -- plain emu.atpaint function draws on the painter of its own scope.
    local function current()
        local p = active_painter
        if not p then
            local ok, scope_painter = pcall(painter.current)
            if ok then
                p = scope_painter
            end
        end
        if not p then
            error("d2d drawing functions must be called from an emu.atpaint callback", 3)
        end
        return p
    end
    local function brush(handle)
        local colour = brushes[handle or 0]
        if not colour then
            error("invalid d2d brush handle", 3)
        end
        return colour
    end
    local function image(identifier)
        local img = images[identifier]
        if not img then
            error("invalid d2d image identifier", 3)
        end
        return img
    end
    local function rect(x1, y1, x2, y2)
        return { x = x1, y = y1, w = x2 - x1, h = y2 - y1 }
    end
    local function fill_shape(p, colour)
        p:fill(colour)
    end
    local function stroke_shape(p, colour, thickness)
        p:stroke(colour, { width = thickness })
    end

    d2d = {}
    d2d.get_target_fps = function() return painter.get_target_fps() end
    d2d.set_target_fps = function(fps) return painter.set_target_fps(fps) end
    d2d.create_brush = function(r, g, b, a)
        local handle = next_brush
        next_brush = next_brush + 1
        brushes[handle] = { r = r, g = g, b = b, a = a }
        return handle
    end
    d2d.free_brush = function(handle)
        if handle == 0 then
            return
        end
        if not brushes[handle] then
            error("invalid d2d brush handle", 2)
        end
        brushes[handle] = nil
    end
    d2d.clear = function(r, g, b, a)
        current():clear({ r = r, g = g, b = b, a = a })
    end
    d2d.fill_rectangle = function(x1, y1, x2, y2, b)
        local p = current()
        local colour = brush(b)
        p:begin_path()
        p:rect(rect(x1, y1, x2, y2))
        fill_shape(p, colour)
    end
    d2d.draw_rectangle = function(x1, y1, x2, y2, thickness, b)
        local p = current()
        local colour = brush(b)
        p:begin_path()
        p:rect(rect(x1, y1, x2, y2))
        stroke_shape(p, colour, thickness)
    end
    d2d.fill_ellipse = function(x, y, rx, ry, b)
        local p = current()
        local colour = brush(b)
        p:begin_path()
        p:circle({ x = x - rx, y = y - ry, w = 2 * rx, h = 2 * ry })
        fill_shape(p, colour)
    end
    d2d.draw_ellipse = function(x, y, rx, ry, thickness, b)
        local p = current()
        local colour = brush(b)
        p:begin_path()
        p:circle({ x = x - rx, y = y - ry, w = 2 * rx, h = 2 * ry })
        stroke_shape(p, colour, thickness)
    end
    d2d.draw_line = function(x1, y1, x2, y2, thickness, b)
        local p = current()
        local colour = brush(b)
        p:begin_path()
        p:line(x1, y1, x2, y2)
        stroke_shape(p, colour, thickness)
    end
    d2d.draw_text = function(x1, y1, x2, y2, text, fontname, fontsize, fontweight, fontstyle, horizalign,
                             vertalign, options, b)
        local p = current()
        local colour = brush(b)
        local slant = fontstyle == 2 and "italic" or fontstyle == 1 and "oblique" or "normal"
        local align_x = ({ [1] = "right", [2] = "center", [3] = "justify" })[horizalign] or "left"
        local align_y = ({ [1] = "bottom", [2] = "center" })[vertalign] or "top"
        local clip = ((options or 0) & 2) ~= 0
        p:begin_path()
        p:text(text, rect(x1, y1, x2, y2), {
            family = fontname,
            size = fontsize,
            weight = fontweight,
            slant = slant,
            align_x = align_x,
            align_y = align_y,
            overflow = clip and "clip" or "visible",
            clip = clip,
        })
        fill_shape(p, colour)
    end
    d2d.get_text_size = function(text, fontname, fontsize, max_width, max_height)
        local size = painter.measure_text(text, { family = fontname, size = fontsize },
            { w = max_width, h = max_height, wrap = "word" })
        return { width = math.ceil(size.w), height = math.ceil(size.h) }
    end
    d2d.push_clip = function(x1, y1, x2, y2)
        local p = current()
        p:save()
        p:clip(rect(x1, y1, x2, y2))
    end
    d2d.pop_clip = function()
        current():restore()
    end
    d2d.fill_rounded_rectangle = function(x1, y1, x2, y2, rx, ry, b)
        local p = current()
        local colour = brush(b)
        p:begin_path()
        p:round_rect(rect(x1, y1, x2, y2), math.min(rx, ry))
        fill_shape(p, colour)
    end
    d2d.draw_rounded_rectangle = function(x1, y1, x2, y2, rx, ry, thickness, b)
        local p = current()
        local colour = brush(b)
        p:begin_path()
        p:round_rect(rect(x1, y1, x2, y2), math.min(rx, ry))
        stroke_shape(p, colour, thickness)
    end
    d2d.set_antialias_mode = function(_) end
    d2d.set_text_antialias_mode = function(_) end
    d2d.load_image = function(path)
        local img, err = painter.load_image(path)
        if not img then
            return nil, err
        end
        local identifier = next_image
        next_image = next_image + 1
        images[identifier] = img
        return identifier
    end
    d2d.free_image = function(identifier)
        local img = image(identifier)
        img:close()
        images[identifier] = nil
    end
    d2d.draw_to_image = function(width, height, callback)
        local img = painter.new_image(math.max(width, 1), math.max(height, 1))
        img:paint(function(p)
            local previous = active_painter
            active_painter = p
            local ok, err = pcall(callback)
            active_painter = previous
            if not ok then
                error(err, 0)
            end
        end)
        local identifier = next_image
        next_image = next_image + 1
        images[identifier] = img
        return identifier
    end
    d2d.draw_image2 = function(params)
        local p = current()
        local img = image(params.identifier)
        local dx1, dy1 = params.destx1, params.desty1
        local dx2 = params.destx2 or dx1 + img.w
        local dy2 = params.desty2 or dy1 + img.h
        local sx1, sy1 = params.srcx1 or 0, params.srcy1 or 0
        local sx2 = params.srcx2 or sx1 + img.w
        local sy2 = params.srcy2 or sy1 + img.h
        local options = {
            source = rect(sx1, sy1, sx2, sy2),
            sampling = params.interpolation == 0 and "nearest" or "linear",
        }
        if params.color then
            options.tint = { r = params.color.r, g = params.color.g, b = params.color.b, a = 1 }
            options.opacity = params.color.a
        end
        p:image(img, rect(dx1, dy1, dx2, dy2), options)
    end
    d2d.draw_image = function(destx1, desty1, destx2, desty2, srcx1, srcy1, srcx2, srcy2, opacity,
                              interpolation, identifier)
        d2d.draw_image2({
            destx1 = destx1, desty1 = desty1, destx2 = destx2, desty2 = desty2,
            srcx1 = srcx1, srcy1 = srcy1, srcx2 = srcx2, srcy2 = srcy2,
            interpolation = interpolation,
            identifier = identifier,
            color = opacity ~= 1 and { r = 1, g = 1, b = 1, a = opacity } or nil,
        })
    end
    d2d.get_image_info = function(identifier)
        local img = image(identifier)
        return { width = img.w, height = img.h }
    end
end

--#endregion
