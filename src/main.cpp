#include "menu_loop.h"

// Command-line arguments are ignored.
int main() { return run_menu(); }
