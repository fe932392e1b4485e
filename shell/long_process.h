// CLongProcess, a class of the host's programming interface. The module
// exports its copy constructor and copy assignment and uses it nowhere.
#pragma once

#include <cstdint>
#include <string>

#if defined(_WIN32)
// Exported by name through the module's .def file.
#define TQX_HOST_CLASS_API
#else
#define TQX_HOST_CLASS_API __attribute__((visibility("default")))
#endif

class CLongProcess {
public:
    CLongProcess() = default;
    ~CLongProcess() = default;
    // Both copy member by member, the text by its own copy.
    TQX_HOST_CLASS_API CLongProcess(const CLongProcess& other);
    TQX_HOST_CLASS_API CLongProcess& operator=(const CLongProcess& other);

    // The host's layout: a 32-bit member, a text, then nine 32-bit members.
    std::int32_t code = 0;
    std::string text;
    std::int32_t values[9] = {};
};
