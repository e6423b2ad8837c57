#include "tws/protocol_version.h"
