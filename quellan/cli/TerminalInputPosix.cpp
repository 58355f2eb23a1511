/*
 * Polls the stream's descriptor once. An interrupted poll counts as a timeout, so the caller can
 * retry.
 */
#include "cli/TerminalInput.h"

#include <poll.h>

#include <cerrno>

InputWait WaitForInput(std::FILE* in, int timeoutMs)
{
    pollfd input{fileno(in), POLLIN, 0};
    const int ready = poll(&input, 1, timeoutMs);
    if (ready > 0) {
        return InputWait::Ready;
    }
    return ready < 0 && errno != EINTR ? InputWait::Failed : InputWait::TimedOut;
}
