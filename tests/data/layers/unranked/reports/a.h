// A folder without a rank.
#pragma once
#include <string>
