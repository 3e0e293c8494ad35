#include "HostLink/CMesInfc.h"
