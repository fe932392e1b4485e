// What the module exports to its host, under plain names.
#pragma once

#if defined(_WIN32)
#define TQX_MODULE_API __declspec(dllexport)
#else
#define TQX_MODULE_API __attribute__((visibility("default")))
#endif

// The interface version that m_version answers.
inline constexpr int k_interface_version = 1000;

extern "C" {
// Runs the sectioning command; returns 1 on every path.
TQX_MODULE_API int m_main(void);
// Answers the interface version, 1000.
TQX_MODULE_API int m_version(void);
}
