// A tool reaches into any layer and into the other tools.
#pragma once
#include "orders/o.h"
#include "host/h.h"
#include "soak/r.h"
