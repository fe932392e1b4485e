// A host whose dialogue answers every prompt of the module from settings
// given up front and prints on stdout what it would show: the stand-in host
// on Windows and the host of the module's load tests. Its services of the
// host executable are in answering_executable.cpp, those of the host's core
// library in answering_core.cpp.
#pragma once

#if defined(_WIN32) && defined(TQX_ANSWERING_CORE_BUILD)
#define TQX_ANSWERING_API __declspec(dllexport)
#elif defined(_WIN32) && defined(TQX_ANSWERING_CORE_IMPORT)
#define TQX_ANSWERING_API __declspec(dllimport)
#else
#define TQX_ANSWERING_API
#endif

extern "C" {

// The answers of the next run: the file prompt chooses `input` (null
// cancels it), the size prompt answers `size_kb` (0 keeps the offered
// value), every overwrite question is answered yes. Clears the outcome.
TQX_ANSWERING_API void answering_set_answers(const char* input, double size_kb);

// Nonzero once the module has reported a completed run.
TQX_ANSWERING_API int answering_run_completed(void);

// The resource instance handle the module passed to the last file prompt.
TQX_ANSWERING_API void* answering_offered_resource_instance(void);

}  // extern "C"

// Makes KeyPress report Escape from now on (safe in a signal handler).
void answering_request_escape();
