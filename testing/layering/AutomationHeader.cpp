#include "automation/AutomaticFactory.h"
