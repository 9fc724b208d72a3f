// Menu functions not built yet: each returns straight to the menu.
#include <catalog/catalog.h>

void RunChanging() {}
