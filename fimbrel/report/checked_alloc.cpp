/*
 * Allocation helpers that end the program with an out-of-memory report naming the request, instead
 * of returning null; memory comes zeroed from calloc.
 */
#include "report/report.h"

#include <cstdlib>
#include <cstring>

#include "report/messages.h"

void* checked_alloc(std::size_t size, const char* name)
{
    // A zero-size request asks for one byte, so a null result only ever means failure.
    void* p = std::calloc(1, size ? size : 1);
    if (p == nullptr)
        err_msg_flags(EXIT_ERROR, MSG_OUT_OF_MEMORY, name);
    return p;
}

char* checked_strdup(const char* text, const char* name)
{
    std::size_t n = std::strlen(text) + 1;
    char* p = static_cast<char*>(checked_alloc(n, name));
    std::memcpy(p, text, n);
    return p;
}
