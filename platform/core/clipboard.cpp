/*
 * Hands out the installed clipboard through an atomic pointer, or the in-memory one while that
 * pointer is null.
 */
#include "platform/core/clipboard.h"

#include <atomic>

namespace qv {

namespace {
MemoryClipboard g_memory;
std::atomic<Clipboard*> g_installed{nullptr};
}  // namespace

Clipboard& AppClipboard() {
  Clipboard* c = g_installed.load();
  return c ? *c : g_memory;
}

void SetAppClipboard(Clipboard* clipboard) { g_installed.store(clipboard); }

}  // namespace qv
