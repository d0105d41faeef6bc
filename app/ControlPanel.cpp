#include "app/ControlPanel.h"
