// A tool that reaches into the tests' helpers.
#include "host/h.h"
#include "support/helper.h"
