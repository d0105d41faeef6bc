#include "app/RunParameters.h"
