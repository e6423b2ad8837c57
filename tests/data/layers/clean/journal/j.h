#pragma once
#include "config/c.h"
