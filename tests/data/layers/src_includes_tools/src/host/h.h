// A layer that reaches up into a tool.
#pragma once
#include "sim/s.h"
