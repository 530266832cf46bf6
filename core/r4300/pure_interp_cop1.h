// The pure interpreter's COP1 bodies: moves, FPU loads and stores and the S, D, W and L tables
// (indexed by bits 0-5). The COP1 usability test of the main table runs before any of them but the
// loads and stores, which test it themselves.
#pragma once

#include "core/r4300/pure_interp.h"

void pure_MFC1();
void pure_DMFC1();
void pure_CFC1();
void pure_MTC1();
void pure_DMTC1();
void pure_CTC1();
void pure_LWC1();
void pure_LDC1();
void pure_SWC1();
void pure_SDC1();
extern const PureBody pure_cop1_s_table[64];
extern const PureBody pure_cop1_d_table[64];
extern const PureBody pure_cop1_w_table[64];
extern const PureBody pure_cop1_l_table[64];
