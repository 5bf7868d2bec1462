#pragma once
#include <hs/hs.h>
#include "low/low.h"
