#pragma once
// Names for the program's enumerations in test failures, instead of their bytes.

#include <ostream>

#include "choice_input.h"
#include "menu_loop.h"

void PrintTo(read_status status, std::ostream* os);
void PrintTo(menu_outcome outcome, std::ostream* os);
