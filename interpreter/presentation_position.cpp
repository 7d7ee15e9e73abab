// Placeholder until presentation position lands: consumes nothing after 0x34.
#include "filter/scs_filter.h"

uint16_t ScsFilter::ProcessPP() { return 1; }
