// Downward, beside, and system headers.
#include "orders/b.h"
#include "journal/j.h"
#include "config/c.h"
#include <vector>
#include "b.h"
