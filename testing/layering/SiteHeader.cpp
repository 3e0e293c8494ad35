#include "site/SitePorts.h"
