#include "devlink/SiteModels.h"
