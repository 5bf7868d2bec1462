#include "pattern/compile.h"
