#include "app/Resources.h"

#include <QtGlobal>

// The resource initialiser has to be named outside any namespace.
static void InitKalnorResources() { Q_INIT_RESOURCE(kalnor); }

namespace kalnor::app {

void InitResources() {
    static const bool done = [] {
        InitKalnorResources();
        return true;
    }();
    (void)done;
}

}  // namespace kalnor::app
