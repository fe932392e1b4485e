// The parts of the plug-in module that exist only in the loadable library:
// everything else comes from the engine.
#include "shell/module_exports.h"
