// Configuration of the test build of Dear ImGui (with its test-engine hooks).
// Assertions stay live here, while the program's release build compiles them
// out: a misuse of the library aborts the test that made it.
#pragma once

void UiHarnessAssertFailed(const char* expr, const char* file, int line);
#define IM_ASSERT(_EXPR) ((_EXPR) ? (void)0 : UiHarnessAssertFailed(#_EXPR, __FILE__, __LINE__))
