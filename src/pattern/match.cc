#include "pattern/search.h"
