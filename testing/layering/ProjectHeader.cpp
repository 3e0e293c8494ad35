#include "project/ModelTable.h"
