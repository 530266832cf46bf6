// Resource identifiers of the input plugin's controller window (shared by its resource script and
// code). The fourteen controller buttons' ids are listed with their bits in the plugin's rules.
#pragma once

#define IDD_INPUT_CONTROLLER 14001
#define IDC_INPUT_X_SCALE 13126
#define IDC_INPUT_Y_SCALE 13127
#define IDC_INPUT_Y_SCALE_LABEL 14108
#define IDC_INPUT_X_LABEL 14104
#define IDC_INPUT_Y_LABEL 14105
#define IDC_INPUT_X 13067
#define IDC_INPUT_Y 13068
#define IDC_INPUT_NUDGE_LEFT 14100
#define IDC_INPUT_NUDGE_RIGHT 14101
#define IDC_INPUT_NUDGE_DOWN 14102
#define IDC_INPUT_NUDGE_UP 14103
#define IDC_INPUT_CENTRE 14107
#define IDC_INPUT_CLEAR 13122
#define IDC_INPUT_MORE 14106

#define IDC_INPUT_D_RIGHT 13102
#define IDC_INPUT_D_LEFT 13101
#define IDC_INPUT_D_DOWN 13103
#define IDC_INPUT_D_UP 13100
#define IDC_INPUT_START 13104
#define IDC_INPUT_Z 13089
#define IDC_INPUT_B 13086
#define IDC_INPUT_A 13087
#define IDC_INPUT_C_RIGHT 13093
#define IDC_INPUT_C_LEFT 13092
#define IDC_INPUT_C_DOWN 13094
#define IDC_INPUT_C_UP 13091
#define IDC_INPUT_R 13088
#define IDC_INPUT_L 13090
