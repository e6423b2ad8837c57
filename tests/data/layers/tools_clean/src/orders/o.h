#pragma once
#include "host/h.h"
