// Placeholder until the CSP dispatcher lands: consumes nothing after 0x2B.
#include "filter/scs_filter.h"

uint16_t ScsFilter::ProcessEscape() { return 1; }
