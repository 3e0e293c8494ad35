#include "security/CSecuritySolution.h"
