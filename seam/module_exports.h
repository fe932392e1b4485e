// What the module exports to its host, under plain names.
#pragma once

#include "seam/record_format.h"

#if defined(_WIN32)
#define TQX_MODULE_API __declspec(dllexport)
#else
#define TQX_MODULE_API __attribute__((visibility("default")))
#endif

extern "C" {
// Runs the sectioning command; returns 1 on every path.
TQX_MODULE_API int m_main(void);
// Answers the interface version, k_interface_version.
TQX_MODULE_API int m_version(void);
}
