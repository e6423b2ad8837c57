// Two folders of one rank.
#pragma once
#include "broker/b.h"
