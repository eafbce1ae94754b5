#pragma once

namespace zr7
{
/** Makes every signal that would end the process (a closed terminal, a broken pipe, a
    timer, the user signals, SIGINT, SIGTERM, SIGQUIT, an abort…) remove the temporary
    files registered here first, and then end the process with that signal, as it would
    have without a handler: an interrupted render leaves nothing half-written behind. The
    handler only unlinks paths stored ahead of time. On Windows: Ctrl-C, Ctrl-Break, SIGTERM
    and a console that is closed, logged off or shut down. */
void removeTemporariesOnInterrupt();

/** Remembers a path to remove on interrupt; returns its slot, or -1 when the path is too
    long to store or all slots are taken (the caller refuses to go on then). */
int rememberTemporary (const char* path) noexcept;

/** Stops removing the path in `slot` (from rememberTemporary) on interrupt. */
void forgetTemporary (int slot) noexcept;

/** While one exists, the signals above wait: the outputs take their names all together,
    and a signal arriving meanwhile ends the process once they have. */
class DeferredInterrupts
{
public:
    DeferredInterrupts();
    ~DeferredInterrupts();

    DeferredInterrupts (const DeferredInterrupts&) = delete;
    DeferredInterrupts& operator= (const DeferredInterrupts&) = delete;
};
} // namespace zr7
