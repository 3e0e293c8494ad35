#include "RmtServer/ServerMode.h"
