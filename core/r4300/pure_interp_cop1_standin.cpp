// Stand-in until the FPU semantics are built: every COP1 instruction but the branches stops the
// emulation as unimplemented.
#include "core/r4300/pure_interp_cop1.h"

void pure_MFC1() { pure_interp_ni(); }
void pure_DMFC1() { pure_interp_ni(); }
void pure_CFC1() { pure_interp_ni(); }
void pure_MTC1() { pure_interp_ni(); }
void pure_DMTC1() { pure_interp_ni(); }
void pure_CTC1() { pure_interp_ni(); }
void pure_LWC1() { pure_interp_ni(); }
void pure_LDC1() { pure_interp_ni(); }
void pure_SWC1() { pure_interp_ni(); }
void pure_SDC1() { pure_interp_ni(); }

#define N pure_interp_ni
#define N8 N, N, N, N, N, N, N, N
#define N64 N8, N8, N8, N8, N8, N8, N8, N8
const PureBody pure_cop1_s_table[64] = {N64};
const PureBody pure_cop1_d_table[64] = {N64};
const PureBody pure_cop1_w_table[64] = {N64};
const PureBody pure_cop1_l_table[64] = {N64};
