// Placeholder until the set-class commands land.
#include "filter/scs_filter.h"

uint16_t ScsFilter::ProcessSet() { return 1; }
