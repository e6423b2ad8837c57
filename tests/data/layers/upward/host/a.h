// A bottom layer that reaches up.
#pragma once
#include "orders/b.h"
