#include "Handler/CHandlerCtx.h"
