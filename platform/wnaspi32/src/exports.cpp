// The entry points of the manager library, resolved by name with GetProcAddress.
#include "aspi_manager.h"

extern "C" {

DWORD GetASPI32SupportInfo() { return wnaspi::AspiManager::instance().supportInfo(); }

DWORD SendASPI32Command(void* srb) { return wnaspi::AspiManager::instance().send(srb); }

BOOL GetASPI32Buffer(ASPI32BUFF* buffer) { return wnaspi::AspiManager::instance().getBuffer(buffer); }

BOOL FreeASPI32Buffer(ASPI32BUFF* buffer) { return wnaspi::AspiManager::instance().freeBuffer(buffer); }

// Plug-and-play device nodes do not exist here.
BOOL TranslateASPI32Address(DWORD*, DWORD*) { return FALSE; }

}  // extern "C"
