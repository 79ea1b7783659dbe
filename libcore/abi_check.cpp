// Compiled (syntax only) after every build of the library: the header that
// go build writes for the exports must agree with the hand-written libcore.h,
// or the redeclarations below conflict and the build stops.
#include "libcore.h"
#include "libcore_exports.h"
