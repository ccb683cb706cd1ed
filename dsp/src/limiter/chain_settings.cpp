#include "sorn/dsp/chain_settings.h"
