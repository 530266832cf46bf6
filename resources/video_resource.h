// Resource identifiers of the video plugin's settings dialog (shared by its resource script and code).
#pragma once

#define IDD_VIDEO_CONFIG 12500
#define IDC_VIDEO_RESOLUTION 12000
#define IDC_VIDEO_WIDTH 12001
#define IDC_VIDEO_HEIGHT 12002
#define IDC_VIDEO_NO_BORDER 12003
#define IDC_VIDEO_DITHERED_ALPHA 12005
#define IDC_VIDEO_FOG 12006
#define IDC_VIDEO_MSAA 12007
#define IDC_VIDEO_CLEAR 12008
#define IDC_VIDEO_FILTER 12009
#define IDC_VIDEO_FILTER_SCALE 12010
#define IDC_VIDEO_CACHE_SIZE 12011
#define IDC_VIDEO_SMOOTHING 12014
#define IDC_VIDEO_ASPECT 12015
