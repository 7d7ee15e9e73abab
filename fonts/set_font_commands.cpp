// Placeholder until the set-font commands land.
#include "filter/scs_filter.h"

uint16_t ScsFilter::ProcessSetFont() { return 1; }
