#include "Core/App.h"

App* App::instance = nullptr;
