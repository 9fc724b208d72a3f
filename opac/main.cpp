// shelvox-opac: the web catalog. No screen and no keyboard: the headless
// presentation stands behind the platform, and the server talks through
// standard error.
#include "opac.h"

int main(int argc, char** argv) { return OpacMain(argc, argv); }
