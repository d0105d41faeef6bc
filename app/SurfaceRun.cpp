#include "app/SurfaceRun.h"
