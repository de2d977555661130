// Gives the test doubles of ShellFakes.h their meta-object code.
#include "ShellFakes.h"
