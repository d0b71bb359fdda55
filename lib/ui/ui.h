#pragma once
// What a screen includes: the window layer's declarations.
#include "ui/window.h"
