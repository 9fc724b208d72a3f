// Stand-ins for alter mode's S and D until the change function brings its
// own: both simply end the form.
#include <catalog/catalog.h>

void SaveChangedItem() { LoopState = 'Y'; }

bool DeleteFormItem() {
  LoopState = 'Y';
  return true;
}
