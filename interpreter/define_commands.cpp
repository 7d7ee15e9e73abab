// Placeholder until the define commands land.
#include "filter/scs_filter.h"

uint16_t ScsFilter::ProcessDefine() { return 1; }
