/*
 * Holds the one services pointer callers share, null until set, so they test it first.
 */
#include "score/objects/object_services.h"

namespace qv {

namespace {
IObjectServices* g_services = nullptr;
}

void ObjSetServices(IObjectServices* services) { g_services = services; }
IObjectServices* ObjServices() { return g_services; }

}  // namespace qv
