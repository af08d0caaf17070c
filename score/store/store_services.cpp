/*
 * Holds the hooks through which the store calls upward, and the page geometry and active score it
 * works with. Hooks are process-wide pointers, and the last one set wins; geometry, resolution and
 * active score exist once per thread. With no editor or shell installed, the forwarding calls do
 * nothing and those with a result return 0.
 */
#include "score/store/store_services.h"

namespace qv {

namespace {
PerformanceLink* g_link = nullptr;
StoreShell* g_shell = nullptr;
AttributeLayout* g_attributeLayout = nullptr;
MeasureFollower* g_follower = nullptr;
StoreEditorLink* g_editor = nullptr;
// Per thread: a recognition job on another thread sizes its own pages.
thread_local RecImageGeometry g_geometry;
thread_local RecResolution g_resolution;
// Per thread: see ObjSetActiveHeaderBuffer.
thread_local ScoreHeaderBuffer* g_active = nullptr;
}  // namespace

void StoSetPerformanceLink(PerformanceLink* link) { g_link = link; }
PerformanceLink* StoPerformanceLink() { return g_link; }
void StoSetShell(StoreShell* shell) { g_shell = shell; }
void StoSetAttributeLayout(AttributeLayout* layout) { g_attributeLayout = layout; }
AttributeLayout* StoAttributeLayout() { return g_attributeLayout; }
void StoSetMeasureFollower(MeasureFollower* follower) { g_follower = follower; }
MeasureFollower* StoMeasureFollower() { return g_follower; }
void StoSetEditorLink(StoreEditorLink* link) { g_editor = link; }
// A 0 can mean no editor or no partner; the caller cannot tell which.
int StoClearStemGlissando(ScoreStore* store, int cursor, int stemOffset) {
  return g_editor ? g_editor->ClearStemGlissando(store, cursor, stemOffset) : 0;
}
int StoDeleteTie(ScoreStore* store, int id) { return g_editor ? g_editor->DeleteTie(store, id) : 0; }
int StoSplitCrossStaffArpeggio(ScoreStore* store, int cursor) {
  return g_editor ? g_editor->SplitCrossStaffArpeggio(store, cursor) : 0;
}

void StoReportOutOfMemory() {
  if (g_shell) g_shell->ShowOutOfMemory(24578, 24579);
}

// The reference is to the calling thread's own copy, so fetch it on the thread that uses it.
RecImageGeometry& RecGetImageGeometry() { return g_geometry; }
RecResolution& RecGetResolution() { return g_resolution; }

ScoreHeaderBuffer* ObjGetActiveHeaderBuffer() { return g_active; }
void ObjSetActiveHeaderBuffer(ScoreHeaderBuffer* header) { g_active = header; }

}  // namespace qv
