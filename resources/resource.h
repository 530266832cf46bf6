// Resource identifiers of the program's own windows (shared by the resource scripts and the code).
#pragma once

// The toast window.
#define IDD_TOAST 10185
#define IDC_TOAST_ICON 10186
#define IDC_TOAST_TITLE 10187
#define IDC_TOAST_CONTENT 10188
#define IDC_TOAST_CLOSE 10189
#define IDC_TOAST_SUBTITLE 10192

// The program's icons: the main window's large and small icon.
#define IDI_QUILLON 10018
#define IDI_QUILLON_SMALL 10035
